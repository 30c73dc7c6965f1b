/*
 * Tests for the HTML, JSON and XML table exports and their helpers. WriteAll writes one table list
 * in all three formats with a fixed clock and reads the files back, so a test can check the three
 * texts side by side; cell conversion, element names and JSON keys are tested through tables of
 * cases.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/exports/TableExports.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

using testkit::FixedNow;

struct TExportFiles {
    fakes::TTempFolder temp;
    std::string html, json, xml;
};

void WriteAll(TExportFiles& files, const TExportTableList& tables, const std::string& title) {
    ExportTablesToHtml(tables, title, files.temp.Path() / "out" / "a.html", FixedNow());
    ExportTablesToJson(tables, title, files.temp.Path() / "out" / "a.json", FixedNow());
    ExportTablesToXml(tables, title, files.temp.Path() / "out" / "a.xml", FixedNow());
    files.html = ReadFileBytes(files.temp.Path() / "out" / "a.html");
    files.json = ReadFileBytes(files.temp.Path() / "out" / "a.json");
    files.xml = ReadFileBytes(files.temp.Path() / "out" / "a.xml");
}

TEST(TableExports, FilesMatchTheGoldenTexts) {
    const TExportTable sample = testkit::SampleTable();
    // The second table has no name, a repeated caption and captions that are no valid XML names,
    // plus numbers past fifteen digits and NaN; the third has a column but no rows.
    TExportTable second("");
    second.AddColumn("Name");
    second.AddColumn("Name");
    second.AddColumn("123");
    second.AddColumn("%&!");
    second.AddColumn("µ-Wert");
    second.AddRow({TExportCell::FromText("a"), TExportCell::FromText("b"), TExportCell::FromNumber(1234567890123456),
                   TExportCell::FromNumber(1e15), TExportCell::FromNumber(NAN)});
    TExportTable empty("Ohne Zeilen");
    empty.AddColumn("A");
    TExportFiles files;
    WriteAll(files, {&sample, &second, &empty}, "Bericht <2024>");
    testkit::ExpectGolden("exports/sample.html", files.html);
    testkit::ExpectGolden("exports/sample.json", files.json);
    testkit::ExpectGolden("exports/sample.xml", files.xml);
    // Every file begins with the UTF-8 byte order mark, so the XML check skips those three bytes.
    for (const std::string* text : {&files.html, &files.json, &files.xml}) EXPECT_TRUE(StartsWith(*text, kUtf8Bom));
    EXPECT_EQ(testkit::XmlProblems(files.xml.substr(3)), "");
    // Python's JSON reader keeps only the last of equal keys, so five entries in the second
    // table's first row prove the two Name columns got distinct keys.
    const auto check = testkit::RunProgram(
        {"/usr/bin/python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8-sig')); print(len(d['tables'][1]['rows'][0]))",
         (files.temp.Path() / "out" / "a.json").string()});
    EXPECT_EQ(check.Output, "5\n");
    const auto html = testkit::RunProgram({"xmllint", "--html", "--noout", (files.temp.Path() / "out" / "a.html").string()});
    EXPECT_EQ(html.Output, "");
}

TEST(TableExports, HeadingRuleForOneTable) {
    struct Case {
        std::string name, title;
        bool heading;
    };
    // A heading appears only for a named table whose name differs from the title beyond letter
    // case.
    const Case cases[] = {{"Kurse", "KURSE", false}, {"Kurse", "Bericht", true}, {"", "Bericht", false}};
    for (const auto& c : cases) {
        TExportTable t(c.name);
        TExportFiles files;
        WriteAll(files, {&t}, c.title);
        EXPECT_EQ(files.html.find("<h2>") != std::string::npos, c.heading) << c.name << "/" << c.title;
        // A table with no columns and no rows still gets its row count line, an empty rows array
        // and a closed XML table element.
        EXPECT_NE(files.html.find("<div class=\"meta\">0 Zeile(n)</div>"), std::string::npos);
        EXPECT_NE(files.json.find("\"rows\": []"), std::string::npos);
        EXPECT_NE(files.xml.find("rows=\"0\">\n  </table>"), std::string::npos);
    }
}

TEST(TableExports, CellConversions) {
    struct Case {
        TExportCell cell;
        Json json;
        std::string xml;
    };
    const Case cases[] = {
        {TExportCell::FromNumber(42.0), Json(42), "42"},
        {TExportCell::FromNumber(1e15), Json(1000000000000000), "1000000000000000"},
        {TExportCell::FromNumber(1e17), Json(1e17), "1e+17"},
        {TExportCell::FromNumber(0.5), Json(0.5), "0.5"},
        {TExportCell::FromNumber(NAN), Json(), "NaN"},
        {TExportCell::FromBool(true), Json(true), "true"},
        {TExportCell::FromDate(DateSerialFromYmd(2024, 1, 15) + 0.77), Json("2024-01-15"), "2024-01-15"},
        {TExportCell::FromText("x"), Json("x"), "x"},
        {TExportCell::FromText(""), Json(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CellToJSON(c.cell), c.json) << c.cell.Text;
        EXPECT_EQ(CellToXmlText(c.cell), c.xml) << c.cell.Text;
    }
}

TEST(TableExports, XmlElementNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"Straße & Nr.", "Straße__Nr."}, {"123", "_123"}, {"%&!", "Feld"}, {"Name", "Name"},
        {" Vor name ", "Vor_name"},     {"-x", "_-x"},    {"µ", "Feld"},     {"日付", "日付"}};
    for (const auto& [caption, name] : cases) EXPECT_EQ(XmlElementName(caption), name) << caption;
}

TEST(TableExports, RepeatedCaptionsGetDistinctKeys) {
    // Suffixes present anywhere among the captions are reserved: the second Name skips (2), which
    // a later caption holds, and gets (3).
    EXPECT_EQ(UniqueJsonKeys({"Name", "Name", "Name (2)", "Name"}),
              (std::vector<std::string>{"Name", "Name (3)", "Name (2)", "Name (4)"}));
    EXPECT_EQ(UniqueJsonKeys({"A", "B"}), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace quarvel
