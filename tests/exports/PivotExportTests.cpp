/*
 * Tests the pivot option of export_excel on a query over the Kurs class. KursExport builds the
 * request, and each test checks the answer's "pivot" object and log lines, then uses ReadExport to
 * see which sheets and charts the workbook holds. Sheet and PivotValue find the pivot sheet and
 * the value beside a row caption in its computed table. The cases cover loosely matched field
 * names, function names reported in German, an unresolved row field and an empty data table, each
 * of which must still yield a file that is opened.
 */
#include <gtest/gtest.h>

#include "common/Text.h"
#include "tests/exports/ExportRig.h"

namespace quarvel {
namespace {

using testing::ReadExport;
using testing::TExportRig;

Json KursExport(Json pivot, Json filters = Json()) {
    Json query{{"class_name", "Kurs"}, {"properties", {"Status", "Preis", "MaxTeilnehmer"}}, {"order_by", "Kuerzel"}};
    // The filters key is only sent when filters are given.
    if (!filters.is_null()) query["filters"] = std::move(filters);
    return Json{{"title", "Kurse"}, {"query", std::move(query)}, {"pivot", std::move(pivot)}};
}

const Json* Sheet(const Json& seen, const std::string& name) {
    for (const Json& sheet : seen["sheets"])
        if (sheet["name"] == name) return &sheet;
    // nullptr when no sheet carries the name.
    return nullptr;
}

// The value beside a row caption in the pivot sheet's computed table.
Json PivotValue(const Json& sheet, const std::string& rowCaption, std::size_t column = 1) {
    for (const Json& row : sheet["rows"])
        if (!row.empty() && row[0] == rowCaption && row.size() > column) return row[column];
    return Json();
}

TEST(PivotExport, RequestsAreResolvedAndReported) {
    const std::string skippedMessage =
        "Kein gültiges Zeilenfeld für die Pivot-Tabelle (pivot.rows muss Spalten der Tabelle nennen); die Datei "
        "wurde ohne Pivot-Tabelle erstellt.";
    const std::string emptyMessage = "Die Datentabelle ist leer; eine Pivot-Tabelle braucht mindestens eine Datenzeile.";
    const Json noMatch = Json::array({Json{{"property", "Status"}, {"operator", "Equal"}, {"value", "storniert"}}});
    struct Case {
        const char* Name;
        Json Input;
        Json Expected;                    // the pivot result without the message when created
        std::string Message;              // expected message unless created
        std::vector<std::string> Sheets;  // sheet names an independent reader sees
        int Charts;
        std::string LogLine;              // a log line that starts so
    } cases[] = {
        {"sum over a value field with a chart",
         KursExport({{"rows", {"status"}}, {"values", {" preis "}}, {"function", "SUM"}, {"chart", true}}),
         {{"sheet", "Kurse"}, {"rows", {"Status"}}, {"columns", Json::array()}, {"values", {"Preis"}},
          {"function", "Summe"}, {"status", "created"}},
         "", {"Kurse", "Pivot"}, 1, "Pivot-Tabelle"},
        {"display name and part of a caption, own sheet name",
         KursExport({{"rows", {"MaxTeilnehmer"}}, {"columns", {"stat"}}, {"sheet_name", "Auswertung"}}),
         {{"sheet", "Kurse"}, {"rows", {"Max. Teilnehmer"}}, {"columns", {"Status"}}, {"values", Json::array()},
          {"function", "Anzahl"}, {"status", "created"}},
         "", {"Kurse", "Auswertung"}, 0, "Pivot-Tabelle"},
        {"an empty sheet name is the automation's to replace",
         KursExport({{"rows", {"Status"}}, {"sheet_name", ""}, {"function", "avg"}}),
         {{"sheet", "Kurse"}, {"rows", {"Status"}}, {"columns", Json::array()}, {"values", Json::array()},
          {"function", "Durchschnitt"}, {"status", "created"}},
         "", {"Kurse", "Pivot"}, 0, "Pivot-Tabelle"},
        {"no row field resolved",
         KursExport({{"rows", {"Raumschiff", " "}}, {"values", {"Preis", "Farbe"}}, {"function", "max"}}),
         {{"sheet", "Kurse"}, {"rows", Json::array()}, {"columns", Json::array()}, {"values", {"Preis"}},
          {"function", "Maximum"}, {"status", "skipped"}, {"message", skippedMessage},
          {"unresolved_fields", {"Raumschiff", "Farbe"}}},
         skippedMessage, {"Kurse"}, 0, "Pivot übersprungen: kein Zeilenfeld aufgelöst"},
        {"no data rows",
         KursExport({{"rows", {"Status"}}}, noMatch),
         {{"sheet", "Kurse"}, {"rows", {"Status"}}, {"columns", Json::array()}, {"values", Json::array()},
          {"function", "Anzahl"}, {"status", "failed"},
          {"message", emptyMessage + " Die Datei wurde ohne Pivot-Tabelle erstellt."}},
         emptyMessage, {"Kurse"}, 0, "Pivot fehlgeschlagen: " + emptyMessage},
    };
    // Field names match ignoring case and padding, by display name ("MaxTeilnehmer" to "Max.
    // Teilnehmer") or by the start of a caption ("stat" to "Status"). Function names match
    // ignoring case ("SUM", "avg") and are reported in German.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExportRig rig;
        const Json result = rig.Export("export_excel", c.Input);
        ASSERT_TRUE(result.contains("pivot")) << result.dump();
        Json pivot = result["pivot"];
        // A created pivot's message only has to be non-empty, and it is removed before the exact
        // comparison; for other statuses the message is compared along with the rest.
        if (pivot["status"] == "created") {
            EXPECT_FALSE(pivot["message"].get<std::string>().empty());
            pivot.erase("message");
        }
        EXPECT_EQ(pivot, c.Expected);
        EXPECT_EQ(rig.LogLinesStartingWith(c.LogLine).size(), 1u) << c.LogLine;

        const Json seen = ReadExport(result["file"].get<std::string>());
        std::vector<std::string> sheets;
        int charts = 0;
        for (const Json& sheet : seen["sheets"]) {
            sheets.push_back(sheet["name"]);
            // Chart counts are summed over all sheets, giving the number of charts in the whole
            // workbook.
            charts += sheet["charts"].get<int>();
        }
        EXPECT_EQ(sheets, c.Sheets);
        EXPECT_EQ(charts, c.Charts);
        // The pivot never keeps the file from opening: this automation opens nothing itself.
        ASSERT_EQ(rig.Created.size(), 1u);
        EXPECT_TRUE(rig.Created[0].Open);
    }
}

TEST(PivotExport, ThePivotSheetShowsTheComputedTable) {
    TExportRig rig;
    const Json result = rig.Export(
        "export_excel", KursExport({{"rows", {"Status"}}, {"values", {"Preis"}}, {"function", "sum"}, {"chart", true}}));
    const Json seen = ReadExport(result["file"].get<std::string>());
    const Json* pivot = Sheet(seen, "Pivot");
    ASSERT_NE(pivot, nullptr) << seen.dump();
    EXPECT_EQ((*pivot)["rows"][0][0], "Pivot-Auswertung: Kurse");
    // Preis is summed per status: 2070.5 + 420 + 95 = 2585.5, the value in the Gesamtergebnis row.
    EXPECT_EQ(PivotValue(*pivot, "geplant"), 2070.5) << pivot->dump();
    EXPECT_EQ(PivotValue(*pivot, "laufend"), 420);
    EXPECT_EQ(PivotValue(*pivot, "abgeschlossen"), 95);
    EXPECT_EQ(PivotValue(*pivot, "Gesamtergebnis"), 2585.5);
    ASSERT_EQ((*pivot)["pivots"].size(), 1u);
    EXPECT_EQ((*pivot)["pivots"][0]["source"][0], "Kurse");
    // The created pivot's message is also logged as a line of its own.
    EXPECT_EQ(rig.LogLinesStartingWith(result["pivot"]["message"].get<std::string>()).size(), 1u);
}

}  // namespace
}  // namespace quarvel
