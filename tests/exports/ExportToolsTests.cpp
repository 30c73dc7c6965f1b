/*
 * Tests the four table export tools and export_word through TExportRig, building a fresh rig for
 * each case so the export folder starts out missing or empty. Data comes either from a query
 * answered by the fake worker or from given columns and rows. Results are judged three ways: the
 * tool's JSON answer, the file as ReadExport and SeenTables read it back, and the rig's Created
 * records and log lines. kFormats lets one check run over every table format. Other cases pin down
 * file naming, the clamping of max_results, sheet naming, size limits and the open flag.
 */
#include <gtest/gtest.h>

#include "common/Text.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/exports/ExportRig.h"

namespace quarvel {
namespace {

using testing::ReadExport;
using testing::SeenTables;
using testing::TExportRig;

// One table format: its tool name, its file extension, and the start of the log line written when
// an export succeeds.
struct TFormatCase {
    const char* Tool;
    const char* Format;
    const char* LogPrefix;
};

const TFormatCase kFormats[] = {
    {"export_excel", "xlsx", "XLSX-Datei erstellt: "},
    {"export_html", "html", "HTML-Datei erstellt: "},
    {"export_json", "json", "JSON-Datei erstellt: "},
    {"export_xml", "xml", "XML-Datei erstellt: "},
};

// The properties include a padded name and an empty one. The checks below show the padding trimmed
// and the empty entry dropped, while include_oid adds an OID column.
Json KursQuery() {
    return Json{{"class_name", "Kurs"},
                {"properties", Json::array({" Titel ", "", "Preis"})},
                {"order_by", "Kuerzel"},
                {"include_oid", true}};
}

TEST(ExportTools, QueryExportReachesEveryFormatAndOpensTheFile) {
    for (const auto& c : kFormats) {
        SCOPED_TRACE(c.Tool);
        TExportRig rig;
        const Json result = rig.Export(c.Tool, {{"title", "Kursliste"}, {"query", KursQuery()}});
        const auto expectedFile = rig.Folder() / (std::string("Kursliste.") + c.Format);

        EXPECT_EQ(result, (Json{{"file", expectedFile.string()},
                                {"format", c.Format},
                                {"total_rows", 6},
                                {"tables", Json::array({Json{{"table", "Kursliste"},
                                                             {"class_name", "Kurs"},
                                                             {"columns", 4},
                                                             {"rows", 6}}})}}));
        // The worker is asked for the names the columns are looked up by.
        const Json search = testing::LastSearchBody(rig.Host.Worker);
        // Only the two real property names reach the worker, trimmed, and without max_results the
        // search asks for 10000 rows.
        EXPECT_EQ(search["select"], Json::parse(R"(["Titel","Preis"])"));
        EXPECT_EQ(search["top"], 10000);

        const auto tables = SeenTables(ReadExport(expectedFile));
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0].Name, "Kursliste");
        // The file holds four columns: Bezeichnung, which was not requested, then Titel and Preis,
        // then OID from include_oid.
        EXPECT_EQ(tables[0].Columns, (std::vector<std::string>{"Bezeichnung", "Titel", "Preis", "OID"}));
        ASSERT_EQ(tables[0].Rows.size(), 6u);
        EXPECT_EQ(tables[0].Rows[0], (std::vector<std::string>{"Deutsch B1 Intensiv", "Deutsch B1 Intensiv", "890",
                                                               rig.Host.Oid("Kurs", "Deutsch B1 Intensiv")}));
        // The Preis of row 3 reads back as "640.5", with the fraction kept.
        EXPECT_EQ(tables[0].Rows[3][2], "640.5");

        ASSERT_EQ(rig.Created.size(), 1u);
        EXPECT_EQ(rig.Created[0].File, expectedFile.string());
        EXPECT_TRUE(rig.Created[0].Open);
        // Exactly one log line per export, naming the path and, in parentheses, the row count.
        EXPECT_EQ(rig.LogLinesStartingWith(c.LogPrefix),
                  std::vector<std::string>{c.LogPrefix + expectedFile.string() + " (6 Zeilen)"});
    }
}

TEST(ExportTools, GivenRowsAreFittedToTheColumns) {
    TExportRig rig;
    const Json rows = Json::parse(R"([
        ["Müller", 12.5, "2026-01-12", true, "überzählig"],
        ["Kurz"],
        {"Name": "Objekt", "Datum": "2026-02-01", "Fremd": 1},
        "nur Name",
        null
    ])");
    const Json result = rig.Export(
        "export_json", {{"title", "Liste"}, {"columns", {"Name", "Betrag", "Datum", "Aktiv"}}, {"rows", rows}});
    // total_rows counts all five inputs, the null one included.
    EXPECT_EQ(result["total_rows"], 5);
    const auto tables = SeenTables(ReadExport(result["file"].get<std::string>()));
    ASSERT_EQ(tables.size(), 1u);
    // Each row is fitted to the four columns. A longer array is cut, a shorter one is padded with
    // "", an object fills columns by name and drops unknown keys, a bare string fills the first
    // column, and null gives an empty row.
    EXPECT_EQ(tables[0].Rows, (std::vector<std::vector<std::string>>{{"Müller", "12.5", "2026-01-12", "true"},
                                                                    {"Kurz", "", "", ""},
                                                                    {"Objekt", "", "2026-02-01", ""},
                                                                    {"nur Name", "", "", ""},
                                                                    {"", "", "", ""}}));
}

TEST(ExportTools, TableEntriesAndTheirNames) {
    const Json rowsA = Json::parse(R"({"columns": ["A"], "rows": [[1]]})");
    // Tables are the names reported in the answer, Sheets the names a reader finds; they differ
    // wherever a name has to change to fit the workbook.
    struct Case {
        const char* Name;
        Json Input;
        std::vector<std::string> Tables;  // names as filled
        std::vector<std::string> Sheets;  // sheet names in the workbook
    } cases[] = {
        {"the input itself, named by the title", {{"title", "Liste"}, {"columns", {"A"}}, {"rows", {{1}}}},
         {"Liste"}, {"Liste"}},
        {"the input itself without a title", {{"file_name", "x"}, {"columns", {"A"}}}, {"Tabelle1"}, {"Tabelle1"}},
        {"an empty sheets array falls back to tables",
         {{"title", "T"}, {"sheets", Json::array()}, {"tables", Json::array({rowsA, rowsA})}},
         {"Tabelle1", "Tabelle2"}, {"Tabelle1", "Tabelle2"}},
        {"sheets wins over tables",
         {{"title", "T"}, {"sheets", Json::array({rowsA})}, {"tables", Json::array({rowsA, rowsA})}},
         {"Tabelle1"}, {"Tabelle1"}},
        {"entries that are no objects keep their positions",
         {{"title", "T"}, {"tables", Json::array({"Text", rowsA})}}, {"Tabelle2"}, {"Tabelle2"}},
        {"sheet_name wins over name, an empty name counts as given, clashes are numbered",
         {{"title", "T"},
          {"tables", Json::array({Json{{"name", "Kurse"}, {"sheet_name", "Blatt: 1"}},
                                  Json{{"name", ""}}, Json{{"name", "blatt  1"}}, Json{{"name", "Blatt  1"}}})}},
         {"Blatt: 1", "", "blatt  1", "Blatt  1"}, {"Blatt  1", "Tabelle2", "blatt  1 (2)", "Blatt  1 (3)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExportRig rig;
        const Json result = rig.Export("export_excel", c.Input);
        std::vector<std::string> tables;
        for (const Json& t : result["tables"]) tables.push_back(t["table"]);
        EXPECT_EQ(tables, c.Tables);
        std::vector<std::string> sheets;
        for (const auto& t : SeenTables(ReadExport(result["file"].get<std::string>()))) sheets.push_back(t.Name);
        // In the last case, "Blatt: 1" loses its colon and becomes "Blatt  1". The empty name
        // falls back to Tabelle2 by position. The two later names, which match "Blatt  1" ignoring
        // letter case, get " (2)" and " (3)".
        EXPECT_EQ(sheets, c.Sheets);
    }
}

TEST(ExportTools, AnXlsxWithoutAnyTableObjectFailsBeforeWritingWhileOtherFormatsWriteNoTable) {
    const Json input{{"title", "Leer"}, {"tables", Json::array({"Text", 3})}};
    TExportRig rig;
    // Every entry of "tables" is a non-object, so the workbook would hold no table, and the call
    // fails saying that nothing was written.
    EXPECT_EQ(rig.Fail("export_excel", input),
              "Fehler: Für die Excel-Datei fehlt eine Tabelle: \"sheets\" bzw. \"tables\" enthält kein "
              "Tabellenobjekt ({name, query} oder {name, columns, rows}). Es wurde keine Datei geschrieben.");
    EXPECT_TRUE(rig.FilesInFolder().empty());
    EXPECT_TRUE(rig.Created.empty());

    // The same input succeeds in HTML, with an empty table list and zero rows.
    const Json html = rig.Export("export_html", input);
    EXPECT_EQ(html["tables"], Json::array());
    EXPECT_EQ(html["total_rows"], 0);
    EXPECT_TRUE(SeenTables(ReadExport(html["file"].get<std::string>())).empty());
}

TEST(ExportTools, QueryLimitsAndFailures) {
    struct Case {
        Json MaxResults;
        int Top;
    } limits[] = {{Json(), 10000}, {0, 10000}, {-5, 10000}, {"viel", 10000}, {"25", 25}, {250000, 100000}};
    // A missing, zero, negative or non-numeric max_results falls back to 10000, a numeric string
    // is used as given, and 250000 is capped at 100000.
    for (const auto& c : limits) {
        TExportRig rig;
        Json query{{"class_name", "Kurs"}};
        if (!c.MaxResults.is_null()) query["max_results"] = c.MaxResults;
        rig.Export("export_html", {{"title", "K"}, {"query", query}});
        EXPECT_EQ(testing::LastSearchBody(rig.Host.Worker)["top"], c.Top) << c.MaxResults.dump();
    }

    struct Failure {
        Json Query;
        std::string Error;
    } failures[] = {
        {{{"properties", {"Titel"}}}, "Fehler: query.class_name fehlt."},
        {{{"class_name", "Raumschiff"}},
         "Fehler: Unbekannte Datenobjekt-Klasse \"Raumschiff\". Mit list_classes die gültigen Klassennamen ermitteln."},
        {{{"class_name", "Kurs"}, {"properties", {"Farbe"}}}, "Unbekannte Eigenschaft \"Farbe\""},
    };
    for (const auto& c : failures) {
        for (const auto& format : kFormats) {
            TExportRig rig;
            const std::string text = rig.Fail(format.Tool, {{"title", "K"}, {"query", c.Query}});
            EXPECT_TRUE(StartsWith(text, "Fehler: ")) << text;
            // The 8 characters of a leading "Fehler: " are cut off the expected text, so that
            // "query.class_name fehlt." is searched anywhere in the answer. The property error has
            // no prefix and is searched whole.
            EXPECT_NE(text.find(c.Error.substr(StartsWith(c.Error, "Fehler: ") ? 8 : 0)), std::string::npos)
                << format.Tool << ": " << text;
            // A failing format writes no file.
            EXPECT_TRUE(rig.FilesInFolder().empty()) << format.Tool;
            EXPECT_TRUE(rig.Created.empty());
        }
    }
}

TEST(ExportTools, FileNamesClashAndDefaults) {
    TExportRig rig;
    std::filesystem::create_directories(rig.Folder());
    // This existing Liste.html must be neither overwritten nor reused.
    std::ofstream(rig.Folder() / "Liste.html") << "alt";

    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(rig.Export("export_excel", {{"title", "Titel"}, {"file_name", "C:\\temp\\Liste.csv"},
                                                    {"columns", {"A"}}, {"rows", {{i}}}})["file"]);
    for (int i = 0; i < 2; ++i)
        files.push_back(rig.Export("export_html", {{"title", "Liste"}, {"columns", {"A"}}})["file"]);
    // With neither title nor file_name, both the file name and the title read back at the end come
    // from the rig's fixed clock.
    files.push_back(rig.Export("export_json", {{"columns", {"A"}}})["file"]);

    const auto folder = rig.Folder();
    EXPECT_EQ(files, (std::vector<std::string>{
                         (folder / "Liste.xlsx").string(), (folder / "Liste (2).xlsx").string(),
                         (folder / "Liste (3).xlsx").string(), (folder / "Liste (2).html").string(),
                         (folder / "Liste (3).html").string(), (folder / "Export_20251212_140000.json").string()}));
    EXPECT_EQ(testing::ReadWholeFile(folder / "Liste.html"), "alt");
    // Each numbered workbook holds its own row, so a counter never means an earlier file was
    // overwritten.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SeenTables(ReadExport(files[static_cast<std::size_t>(i)]))[0].Rows[0][0], std::to_string(i));
    EXPECT_EQ(ReadExport(files[5])["title"], "Export 12.12.2025 14:00");
}

TEST(ExportTools, RequestedNamesNeverLeaveTheExportFolder) {
    struct Case {
        const char* FileName;
        const char* Expected;
    } cases[] = {
        {"../../Geheim.xlsx", "Geheim.html"},
        {"/etc/passwd", "passwd.html"},
        {"..\\..\\Windows\\win.ini", "win.html"},
        {"Ordner/", "Export_20251212_140000.html"},
        {"a:b*c?.txt", "a_b_c_.html"},
    };
    // Only the last path part is kept, in either separator style, and its extension gives way to
    // .html. A name ending in a separator leaves nothing and falls back to the clock-based name,
    // while characters such as :, * and ? become underscores.
    for (const auto& c : cases) {
        TExportRig rig;
        const Json result = rig.Export("export_html", {{"file_name", c.FileName}, {"columns", {"A"}}});
        EXPECT_EQ(result["file"], (rig.Folder() / c.Expected).string()) << c.FileName;
        EXPECT_EQ(rig.FilesInFolder(), std::vector<std::string>{c.Expected}) << c.FileName;
        // The temporary home must still hold only its two entries, so no case wrote anywhere
        // outside the export folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.Home.Temp.Path()),
                                std::filesystem::directory_iterator()),
                  2)
            << "only the settings and the Documents folder";
    }
}

// A title names the file only when no file name is given, and it is no path:
// its slashes and dots stay part of the name.
TEST(ExportTools, ATitleIsNoPath) {
    struct Case {
        const char* Tool;
        Json Input;
        const char* Expected;
    } cases[] = {
        {"export_excel", {{"title", "Quartal 3/2024"}}, "Quartal 3_2024.xlsx"},
        {"export_excel", {{"title", "Bericht 2.5 Umsatz"}}, "Bericht 2.5 Umsatz.xlsx"},
        {"export_json", {{"title", "Umsatz: Q1/Q2"}}, "Umsatz_ Q1_Q2.json"},
        {"export_word", {{"title", "Quartal 3/2024"}}, "Quartal 3_2024.docx"},
        // a given file name keeps the file-name rules
        {"export_excel", {{"title", "T"}, {"file_name", "Bericht 2.5 Umsatz"}}, "Bericht 2.xlsx"},
        {"export_word", {{"title", "T"}, {"file_name", "ordner/Liste.csv"}}, "Liste.docx"},
    };
    // With file_name, "Bericht 2.5 Umsatz" splits into the stem "Bericht 2" and the extension ".5
    // Umsatz", which .xlsx replaces. In a title the dot stays, and a slash becomes an underscore.
    for (const auto& c : cases) {
        TExportRig rig;
        Json input = c.Input;
        // export_word needs no columns, so only the table tools get one.
        if (std::string(c.Tool) != "export_word") input["columns"] = {"A"};
        const Json result = rig.Export(c.Tool, input);
        EXPECT_EQ(result["file"], (rig.Folder() / c.Expected).string()) << input.dump();
        EXPECT_EQ(rig.FilesInFolder(), std::vector<std::string>{c.Expected});
    }
}

// The name may use the file system's 255 bytes: the temporary file written
// beside it must not need more.
TEST(ExportTools, LongNonLatinNamesAreWritten) {
    auto repeated = [](const char* piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    // In UTF-8 these titles take 236, 240 and 360 bytes, so the name plus its extension lies near
    // or past the 255-byte limit.
    const std::string titles[] = {repeated("Ж", 118), repeated("😀", 60), repeated("日", 120)};
    for (const auto& title : titles) {
        for (const char* tool : {"export_excel", "export_word", "export_html"}) {
            TExportRig rig;
            Json input{{"title", title}, {"columns", {"A"}}, {"rows", {{1}}}};
            const Json result = rig.Export(tool, input);
            // If no file is reported, a second call through Fail prints the tool's error text.
            ASSERT_TRUE(result.contains("file")) << tool << " " << title << ": " << rig.Fail(tool, input);
            const std::filesystem::path file = result["file"].get<std::string>();
            EXPECT_LE(file.filename().string().size(), 255u);
            // StartsWith compares bytes, so the 200-byte prefix may end inside a three-byte
            // character; the name only has to keep at least that much of the title.
            EXPECT_TRUE(StartsWith(file.filename().string(), title.substr(0, 200))) << file;
            EXPECT_EQ(rig.FilesInFolder().size(), 1u) << tool;
            EXPECT_FALSE(ReadExport(file).is_null());
        }
    }
}

// Whole numbers up to 2^53 keep every digit in every format, read back by
// each format's own reader; fractions keep 15 significant digits.
TEST(ExportTools, WholeNumbersKeepEveryDigit) {
    // Three 16-digit integers, the middle one 2^53, then a fraction.
    const Json rows = Json::parse("[[1234567890123456, 9007199254740992, -1000000000000001, 0.1]]");
    const std::vector<std::string> expected{"1234567890123456", "9007199254740992", "-1000000000000001", "0.1"};
    for (const auto& c : kFormats) {
        TExportRig rig;
        const Json result = rig.Export(c.Tool, {{"title", "Zahlen"}, {"columns", {"A", "B", "C", "D"}}, {"rows", rows}});
        const auto tables = SeenTables(ReadExport(result["file"].get<std::string>()));
        ASSERT_EQ(tables.size(), 1u) << c.Tool;
        ASSERT_EQ(tables[0].Rows.size(), 1u) << c.Tool;
        EXPECT_EQ(tables[0].Rows[0], expected) << c.Tool;
    }
    TExportRig rig;
    const Json word = rig.Export(
        "export_word",
        {{"title", "Zahlen"},
         {"content", Json::array({Json{{"type", "table"}, {"columns", {"A", "B", "C", "D"}}, {"rows", rows}}})}});
    const Json seen = ReadExport(word["file"].get<std::string>());
    // Index 1 skips the caption row of the first table in the document.
    EXPECT_EQ(seen["tables"][0][1], Json(expected));
}

// More columns than a worksheet holds: spreadsheet programs would drop the rest
// without a word, so the workbook is refused and the model can choose another format.
TEST(ExportTools, AnXlsxLargerThanASheetIsRefusedBeforeWriting) {
    Json columns = Json::array();
    // 16385 columns, one more than the 16.384 named in the error.
    for (int i = 1; i <= 16385; ++i) columns.push_back("S" + std::to_string(i));
    const Json input{{"title", "Breit"}, {"columns", columns}, {"rows", Json::array({Json::array({1})})}};
    TExportRig rig;
    const std::string text = rig.Fail("export_excel", input);
    EXPECT_TRUE(StartsWith(text, "Fehler: Die Tabelle „Breit“ hat 16.385 Spalten")) << text;
    EXPECT_NE(text.find("höchstens 16.384 Spalten"), std::string::npos) << text;
    EXPECT_TRUE(rig.FilesInFolder().empty());
    EXPECT_TRUE(rig.Created.empty());
    // export_json accepts the same input and reports all 16385 columns.
    const Json json = rig.Export("export_json", input);
    EXPECT_EQ(json["tables"][0]["columns"], 16385);
}

TEST(ExportTools, OpenFlagAndIgnoredPivotOutsideExcel) {
    TExportRig rig;
    const Json pivot{{"rows", {"A"}}};
    const Json html = rig.Export("export_html", {{"title", "H"}, {"columns", {"A"}}, {"rows", {{1}}},
                                                 {"pivot", pivot}, {"open", false}});
    // pivot is accepted but ignored outside export_excel, so the HTML answer has no pivot entry.
    EXPECT_FALSE(html.contains("pivot"));
    // The open flag also takes strings: "nein" counts as false here, and "Ja" in the next call as
    // true.
    rig.Export("export_excel", {{"title", "X"}, {"columns", {"A"}}, {"rows", {{1}}}, {"open", "nein"}});
    rig.Export("export_word", {{"title", "W"}, {"open", "Ja"}});
    ASSERT_EQ(rig.Created.size(), 3u);
    EXPECT_FALSE(rig.Created[0].Open);
    EXPECT_FALSE(rig.Created[1].Open);
    EXPECT_TRUE(rig.Created[2].Open);
}

TEST(ExportTools, TheDefaultExportFolderIsQuarvel3InTheDocumentsFolder) {
    TExportRig rig;
    EXPECT_EQ(rig.Host.Tools.ExportFolder(), rig.Folder());
    // The folder is not created when the tool layer is built, only by the first export.
    EXPECT_FALSE(std::filesystem::exists(rig.Folder()));
    const Json result = rig.Export("export_xml", {{"title", "Ordner"}, {"columns", {"A"}}});
    EXPECT_EQ(result["file"], (rig.Folder() / "Ordner.xml").string());
    // An empty result from XmlProblems means the written file parses as XML.
    EXPECT_EQ(testkit::XmlProblems(testing::ReadWholeFile(rig.Folder() / "Ordner.xml")), "");
}

}  // namespace
}  // namespace quarvel
