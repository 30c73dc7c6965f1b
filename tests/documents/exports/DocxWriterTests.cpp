/*
 * Tests the Word builder by saving into a temporary folder and inspecting the package. DocumentXml
 * saves the file and unzips it, checks the part count and that each part is well-formed XML and
 * that the archive passes unzip -t, then returns word/document.xml for the test to examine.
 * Further checks compare parts with golden files, count grid widths, and read the file back
 * through a python-docx helper script.
 */
#include <gtest/gtest.h>

#include "documents/exports/WordDocumentBuilder.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

// It uses EXPECT rather than ASSERT, so a wrong part count or malformed part is reported while the
// test goes on; parts.at throws if the document part is absent.
std::string DocumentXml(TWordDocumentBuilder& builder, const std::filesystem::path& path) {
    builder.SaveToFile(path);
    const auto parts = testkit::UnzipAll(path);
    EXPECT_EQ(parts.size(), 3u);
    for (const auto& [name, bytes] : parts) EXPECT_EQ(testkit::XmlProblems(bytes), "") << name;
    EXPECT_EQ(testkit::RunProgram({"unzip", "-tq", path.string()}).ExitCode, 0);
    return parts.at("word/document.xml");
}

TEST(DocxWriter, DocumentMatchesTheGoldenParts) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "bericht.docx";
    TWordDocumentBuilder builder;
    // Levels 0 and 7 probe heading levels at and beyond the usual range, and the CRLF text, empty
    // paragraph and empty bullet list are edge cases the golden file fixes.
    builder.AddHeading("Bericht & Zahlen", 0);
    builder.AddHeading("Abschnitt", 2);
    builder.AddHeading("Tief", 7);
    builder.AddParagraph("Zeile 1\r\nZeile 2\r\n");
    builder.AddParagraph("");
    builder.AddBullets({"eins", "<zwei>"});
    builder.AddBullets({});
    auto& table = builder.AddTable("Kurse");
    table.AddColumn("Name");
    table.AddColumn("Betrag");
    table.AddColumn("Datum");
    // The vertical tab is a control character the XML must not carry raw, and the row has two
    // cells for three columns.
    table.AddRow({TExportCell::FromText("A\x0B" "B"), TExportCell::FromNumber(2.5)});
    auto& noColumns = builder.AddTable("");
    noColumns.AddRow({TExportCell::FromText("nur"), TExportCell::FromText("erste")});
    builder.AddTable("Leer");  // no columns, no rows: the caption only
    const std::string xml = DocumentXml(builder, path);
    // The package is unzipped a second time because DocumentXml hands back only the document part.
    const auto parts = testkit::UnzipAll(path);
    testkit::ExpectGolden("docx_sample/document.xml", xml);
    testkit::ExpectGolden("docx_sample/content_types.xml", parts.at("[Content_Types].xml"));
    testkit::ExpectGolden("docx_sample/rels.xml", parts.at("_rels/.rels"));
    // Ten is one block per Add call: three headings, two paragraphs, two bullet lists and three
    // tables, empty ones included.
    EXPECT_EQ(builder.BlockCount(), 10);
}

TEST(DocxWriter, EmptyDocumentHasOnlySectionProperties) {
    fakes::TTempFolder temp;
    TWordDocumentBuilder builder;
    const std::string xml = DocumentXml(builder, temp.Path() / "leer.docx");
    // With no blocks added, the section properties follow the body's opening tag directly.
    EXPECT_NE(xml.find("<w:body><w:sectPr>"), std::string::npos);
}

TEST(DocxWriter, GridColumnsShareNineThousandTwips) {
    // 9000 twips split evenly: 3 columns give 3000 each, and 7 give 1285, as 9000/7 is truncated.
    const std::pair<int, std::string> cases[] = {{3, "<w:gridCol w:w=\"3000\"/>"}, {7, "<w:gridCol w:w=\"1285\"/>"}};
    for (const auto& [columns, grid] : cases) {
        fakes::TTempFolder temp;
        TWordDocumentBuilder builder;
        auto& t = builder.AddTable("T");
        for (int i = 0; i < columns; ++i) t.AddColumn("c" + std::to_string(i));
        const std::string xml = DocumentXml(builder, temp.Path() / "t.docx");
        std::size_t count = 0;
        for (auto pos = xml.find(grid); pos != std::string::npos; pos = xml.find(grid, pos + 1)) ++count;
        EXPECT_EQ(count, static_cast<std::size_t>(columns));
    }
}

// The helper reports paragraph texts and run boldness, table cells and page size: a heading's
// first run is bold, bullets read with a leading "• ", the caption is its own paragraph, dates
// read as dd.mm.yyyy, true reads "Ja", and a short row is padded with an empty cell.
TEST(DocxWriter, PythonDocxReadsParagraphsAndTables) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "lesen.docx";
    TWordDocumentBuilder builder;
    builder.AddHeading("Titel", 1);
    builder.AddBullets({"Punkt"});
    auto& t = builder.AddTable("Liste");
    t.AddColumn("Name");
    t.AddColumn("Datum");
    t.AddRow({TExportCell::FromText("Müller"), TExportCell::FromDate(DateSerialFromYmd(2024, 1, 15))});
    t.AddRow({TExportCell::FromBool(true)});
    builder.SaveToFile(path);
    const Json doc = Json::parse(testkit::RunPythonCheck("read_docx.py", {path.string()}));
    EXPECT_EQ(doc["paragraphs"][0]["text"], "Titel");
    EXPECT_EQ(doc["paragraphs"][0]["bold"][0], true);
    EXPECT_EQ(doc["paragraphs"][1]["text"], "• Punkt");
    EXPECT_EQ(doc["paragraphs"][2]["text"], "Liste");
    EXPECT_EQ(doc["tables"][0], Json::parse(R"([["Name","Datum"],["Müller","15.01.2024"],["Ja",""]])"));
    EXPECT_EQ(doc["page"], Json::parse("[7560310, 10692130]"));
}

// Magnitudes up to 2^53 are written with every digit, 1e17 beyond that switches to exponent form,
// and a fraction keeps its decimals.
TEST(DocxWriter, WholeNumbersUpTo2Pow53KeepEveryDigit) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "zahlen.docx";
    TWordDocumentBuilder builder;
    auto& t = builder.AddTable("Zahlen");
    t.AddColumn("Wert");
    for (double v : {1234567890123456.0, -9007199254740992.0, 1e17, 2.5})
        t.AddRow({TExportCell::FromNumber(v)});
    builder.SaveToFile(path);
    const Json doc = Json::parse(testkit::RunPythonCheck("read_docx.py", {path.string()}));
    EXPECT_EQ(doc["tables"][0],
              Json::parse(R"([["Wert"],["1234567890123456"],["-9007199254740992"],["1e+17"],["2.5"]])"));
}

}  // namespace
}  // namespace quarvel
