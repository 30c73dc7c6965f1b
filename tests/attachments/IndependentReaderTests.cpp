/*
 * Checks the program's own xlsx and docx writers against independent Python readers run as a
 * separate process. Each test builds a file with a builder and turns it into text with the
 * program's extractor. A helper script then prints the lines its library reads from the same file
 * as a JSON array. Every line the script reports must appear among the non-empty extracted lines;
 * order and extra lines on our side are not checked.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "AttachmentTestKit.h"
#include "../documents/DocumentTestKit.h"
#include "common/Json.h"
#include "common/Text.h"
#include "documents/ExcelWorkbookBuilder.h"
#include "documents/TextExtraction.h"
#include "documents/WordDocumentBuilder.h"

using namespace quarvel;

namespace {

class IndependentReaderTest : public testkit::TFileFolderTest {};

std::vector<std::string> ExpectedLines(const std::string& kind, const std::string& path) {
    // Runs the helper script with the kind and the file path. A non-zero exit fails the test and
    // prints the script's output.
    const auto r = testkit::RunProgram({"/usr/bin/python3",
                                        std::string(QUARVEL_TEST_DATA) + "/independent_text.py", kind, path});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::vector<std::string> lines;
    // The output is parsed without throwing. Anything that does not parse as a JSON array yields
    // an empty list, which the callers' ASSERT_FALSE then reports.
    const Json parsed = Json::parse(r.Output, nullptr, false);
    if (parsed.is_array())
        for (const auto& line : parsed) lines.push_back(line.get<std::string>());
    return lines;
}

// Turns CRLF into LF before splitting and drops empty lines, so blank separator lines in the
// extracted text never count as lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string& line : SplitText(ReplaceAll(text, "\r\n", "\n"), '\n'))
        if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

// Packages our own writers make, read by openpyxl and python-docx: every row and
// paragraph they see is a line of our text.
TEST_F(IndependentReaderTest, WorkbookRowsMatchOpenpyxl) {
    TExcelWorkbookBuilder book;
    TExportTable& t = book.AddSheet("Kurse");
    for (const char* c : {"Nr", "Name", "Preis", "Beginn", "Aktiv"}) t.AddColumn(c);
    // The rows mix markup characters, a newline and a tab inside one cell, empty default cells,
    // negative, fractional and large numbers, dates with and without a time fraction, and both
    // booleans. This way escaping and number formatting are compared too.
    t.AddRow({TExportCell::FromNumber(1), TExportCell::FromText("Müller & Söhne"), TExportCell::FromNumber(1234.5),
              TExportCell::FromDate(45306), TExportCell::FromBool(true)});
    t.AddRow({TExportCell::FromNumber(2), TExportCell::FromText("Zeile\nzwei\tmit Tab"), TExportCell::FromNumber(0.25),
              TExportCell::FromDate(45306.75), TExportCell::FromBool(false)});
    t.AddRow({TExportCell::FromNumber(-3), TExportCell(), TExportCell::FromNumber(1e6), TExportCell(),
              TExportCell::FromText("<b>&amp;</b>")});
    // A second sheet checks that rows are read from every sheet, not only the first.
    TExportTable& u = book.AddSheet("Zweites Blatt");
    u.AddColumn("Ort");
    u.AddRow({TExportCell::FromText("Köln")});
    const std::string path = (FDir / "export.xlsx").string();
    book.SaveToFile(path);

    bool truncated = false;
    // The 5000 passed to XlsxToText is a limit, and the truncated flag it sets is not checked
    // here.
    const std::vector<std::string> ours = Lines(XlsxToText(path, 5000, truncated));
    const std::vector<std::string> theirs = ExpectedLines("xlsx", path);
    ASSERT_FALSE(theirs.empty());
    for (const std::string& line : theirs)
        EXPECT_NE(std::find(ours.begin(), ours.end(), line), ours.end()) << "missing: " << line;
}

TEST_F(IndependentReaderTest, DocumentParagraphsAndTableRowsMatchPythonDocx) {
    TWordDocumentBuilder doc;
    // The heading, special characters, bullets, a table mixing text and a number, and a closing
    // paragraph each give lines that python-docx reports as paragraphs or table rows.
    doc.AddHeading("Bericht für März", 1);
    doc.AddParagraph("Erster Absatz mit <Zeichen> & Umlauten: äöü ß.");
    doc.AddBullets({"Punkt eins", "Punkt zwei"});
    TExportTable& t = doc.AddTable("Teilnehmer");
    for (const char* c : {"Name", "Ort"}) t.AddColumn(c);
    t.AddRow({TExportCell::FromText("Anna"), TExportCell::FromText("Köln")});
    t.AddRow({TExportCell::FromText("Jürgen"), TExportCell::FromNumber(3.5)});
    doc.AddParagraph("Schluss.");
    const std::string path = (FDir / "bericht.docx").string();
    doc.SaveToFile(path);

    const std::vector<std::string> ours = Lines(DocxToText(path));
    const std::vector<std::string> theirs = ExpectedLines("docx", path);
    ASSERT_FALSE(theirs.empty());
    for (const std::string& line : theirs)
        EXPECT_NE(std::find(ours.begin(), ours.end(), line), ours.end()) << "missing: " << line;
}
