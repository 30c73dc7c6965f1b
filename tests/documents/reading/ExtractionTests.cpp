/*
 * Exercises the program's text extraction end to end: spreadsheets become one block per sheet of
 * tab-separated rows under a German header, Word documents become paragraph and table lines, HTML
 * pages become the text a browser would show, text files are decoded after their encoding is
 * guessed, and XML character references are decoded exactly once. The fixture's Package and Write
 * helpers put a package of named entries or a raw file under its folder and return the path, which
 * the tests hand to XlsxToText, DocxToText or a TAttachment whose Load fills Error, Text and
 * Truncated. Many cases feed hostile, cut or damaged input and check the truncation flag, the
 * error text, the output size or that the result stays valid UTF-8.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "AttachmentTestKit.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "common/Utf8.h"
#include "documents/XmlTextDecoder.h"
#include "documents/ZipWriter.h"
#include "documents/reading/Attachment.h"
#include "documents/reading/TextExtraction.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

using ExtractionTest = testkit::TFileFolderTest;

// Relationships shared by the workbook tests: rId1 has a target relative to xl/, rId2 an absolute
// one starting with "/", and rId3 points to an entry no test writes. In
// WorkbookCellsFormatsAndSheets the sheet bound to rId3 and the one with no r:id at all add
// nothing to the text, while sheet2 is still found through its absolute path.
const std::string kWorkbookRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="ws" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="ws" Target="/xl/worksheets/sheet2.xml"/>)"
    R"(<Relationship Id="rId3" Type="ws" Target="worksheets/fehlt.xml"/>)"
    R"(</Relationships>)";

// Wraps sheet elements in a workbook part and declares the r prefix that their r:id attributes
// use.
std::string Workbook(const std::string& sheets) {
    return R"(<?xml version="1.0"?><workbook xmlns:r="r"><sheets>)" + sheets + "</sheets></workbook>";
}

std::string Sheet(const std::string& cells) {
    return R"(<?xml version="1.0"?><worksheet><sheetData>)" + cells + "</sheetData></worksheet>";
}

// Builds the rows from and to, both included, each with one cell in column A whose value is its
// own row number; Rows(1, 2) reads back as the lines "1" and "2".
std::string Rows(int from, int to) {
    std::string cells;
    for (int r = from; r <= to; ++r) cells += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                                              "\"><v>" + std::to_string(r) + "</v></c></row>";
    return cells;
}

// A cell's s attribute indexes cellXfs: 0 is general, 1 the built-in date format 14, 2 to 5 the
// custom formats 164 to 167, and 6 an entry with no number format. In the expected text only 1 and
// 2 turn 45306 into 2024-01-15, while 3, 4 and 5 leave 45306, so the "d" in [Red] and in the
// quoted "day " make no date. Style 6 prints 1.5 plainly although the cellStyleXfs entry names
// format 14.
const std::string kStyles =
    R"(<styleSheet><numFmts count="4">)"
    R"(<numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>)"
    R"(<numFmt numFmtId="165" formatCode="#,##0.00"/>)"
    R"(<numFmt numFmtId="166" formatCode="[Red]0.0"/>)"
    R"(<numFmt numFmtId="167" formatCode="&quot;day &quot;0"/>)"
    R"(</numFmts><cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs count="7">)"
    R"(<xf numFmtId="0" fontId="0"/><xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="164"/>)"
    R"(<xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="167"/><xf fontId="2"/>)"
    R"(</cellXfs></styleSheet>)";

}  // namespace

// ColumnIndex counts letters in base 26 without a zero digit and accepts lower case: XFD is 24 *
// 676 + 6 * 26 + 4 = 16384, the last column, and any other character or an empty string gives 0.
// XmlUnescape decodes &amp;lt; only as far as &lt;, drops the carriage return of &#13;, and leaves
// &euro;, which XML does not define.
TEST(ExtractionRoutines, ColumnIndexAndXmlUnescape) {
    const std::pair<const char*, std::int64_t> columns[] = {
        {"A", 1}, {"Z", 26}, {"AA", 27}, {"AB", 28}, {"XFD", 16384}, {"ab", 28}, {"A1", 0}, {"", 0}};
    for (const auto& [letters, value] : columns) EXPECT_EQ(ColumnIndex(letters), value) << letters;
    EXPECT_EQ(ColumnIndex(std::string(40, 'Z')), 0);  // would overflow
    EXPECT_EQ(XmlUnescape("a&amp;lt;b &quot;x&apos; &#10;&#13;&#9;&euro;&#228;"), "a&lt;b \"x' \n\t&euro;ä");
    EXPECT_EQ(StripTags("<p a=\"1\">Hallo</p> <b>Welt"), "Hallo Welt");
    EXPECT_EQ(StripTags("a < b und c"), "a < b und c");
    // RegexGroup lets "." match a line end too; a group number past the pattern's groups, or a
    // failed match, gives an empty string.
    EXPECT_EQ(RegexGroup("<x id=\"7\">\n</x>", "id=\"(\\d+)\".(.)", 1), "7");
    EXPECT_EQ(RegexGroup("<x id=\"7\">\n</x>", "id=\"(\\d+)\">(.)", 2), "\n");  // dot-all
    EXPECT_EQ(RegexGroup("abc", "(b)", 2), "");
    EXPECT_EQ(RegexGroup("abc", "(x)", 0), "");
}

// One sheet covers every kind of cell. In row 1, shared string 0 joins its two runs into "Hallo &
// ", index 7 lies beyond the three shared strings and prints as the number 7, and booleans print
// as false and true. In row 2, serial 45306 with a date style is 2024-01-15, .75 of a day adds
// 18:00, 45306.4166666666 rounds to 10:00, and 1e20 is written out in full. Rows 3 and 5 show that
// a missing cell leaves an empty column, while the missing row 4 leaves no line and is not counted
// in the header's 4 Zeilen.
TEST_F(ExtractionTest, WorkbookCellsFormatsAndSheets) {
    const std::string sheet1 = Sheet(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>7</v></c><c r="C1" t="inlineStr"><is><t>in</t><t>line</t></is></c>)"
        R"(<c r="D1" t="b"><v>0</v></c><c r="E1" t="b"><v>1</v></c><c r="F1" t="e"><v>#DIV/0!</v></c><c r="G1" t="str"><v>a&amp;b</v></c></row>)"
        R"(<row r="2"><c r="A2" s="1"><v>45306</v></c><c r="B2" s="1"><v>45306.75</v></c><c r="C2" s="1"><v>250000</v></c>)"
        R"(<c r="D2" s="2"><v>45306</v></c><c r="E2" s="3"><v>45306</v></c><c r="F2" s="4"><v>45306</v></c><c r="G2" s="5"><v>45306</v></c>)"
        R"(<c r="H2" s="1"><v>45306.4166666666</v></c><c r="I2" s="6"><v>1.5</v></c><c r="J2"><v>-3</v></c><c r="K2"><v>1e20</v></c><c r="L2"><v>abc</v></c></row>)"
        R"(<row r="3"><c r="B3"><v>b</v></c><c r="D3" t="s"><v>1</v></c><c r="C3"/></row>)"
        R"(<row r="5"><c r="A5" t="s"><v>2</v></c></row>)");
    // Three shared strings: rich-text runs with formatting, a literal line break and tab that come
    // out as spaces in D3, and an overlong UTF-8 form in the last.
    const std::string shared =
        R"(<sst count="3"><si><r><rPr><b/></rPr><t>Hal</t></r><r><t xml:space="preserve">lo &amp; </t></r></si>)"
        R"(<si><t>Zwei
Zeilen	mit Tab</t></si><si><t>Ä&lt;Ö)" "\xC0\xAF" R"(</t></si></sst>)";
    const std::string path = Package("mappe.xlsx", {
        {"xl/workbook.xml", Workbook(R"(<sheet name="Daten &amp; Zahlen" sheetId="1" r:id="rId1"/>)"
                                     R"(<sheet name="Zwei" sheetId="2" r:id="rId2"/><sheet name="Fehlt" sheetId="3" r:id="rId3"/>)"
                                     R"(<sheet name="Ohne" sheetId="4"/>)")},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/sharedStrings.xml", shared},
        {"xl/styles.xml", kStyles},
        {"xl/worksheets/sheet1.xml", sheet1},
        {"xl/worksheets/sheet2.xml", Sheet(Rows(1, 2))},
    });
    // Starts as true so the check below proves that XlsxToText clears the flag instead of leaving
    // it untouched.
    bool truncated = true;
    const std::string text = XlsxToText(path, 5000, truncated);
    EXPECT_FALSE(truncated);
    // Each sheet opens with its quoted name and row count, its rows end with CRLF, and an empty
    // line closes it; only the two sheets whose relationships lead to an existing part appear.
    EXPECT_EQ(text,
              "=== Tabellenblatt \"Daten & Zahlen\" (4 Zeilen, Spalten durch Tabulator getrennt) ===\r\n"
              "Hallo & \t7\tinline\tfalse\ttrue\t#DIV/0!\ta&b\r\n"
              "2024-01-15\t2024-01-15 18:00\t250000\t2024-01-15\t45306\t45306\t45306\t2024-01-15 10:00\t1.5\t-3\t100000000000000000000\tabc\r\n"
              "\tb\t\tZwei Zeilen mit Tab\r\n"
              "Ä<Ö\xEF\xBF\xBD\xEF\xBF\xBD\r\n"  // an overlong form reaches nobody as such
              "\r\n"
              "=== Tabellenblatt \"Zwei\" (2 Zeilen, Spalten durch Tabulator getrennt) ===\r\n"
              "1\r\n2\r\n\r\n");
}

// Phonetic readings, which Japanese input sets above a cell's text, are no
// text of the cell (openpyxl reads the text only); dates of a workbook of the
// 1904 system count from 1904-01-01, 1462 days after the other system's day 0.
TEST_F(ExtractionTest, PhoneticReadingsAndThe1904DateSystem) {
    // The third item opens a phonetic run whose text is never closed, yet it still ends at the
    // item's end tag, so the fourth item reads as "danach".
    const std::string shared =
        R"(<sst><si><t>東京都</t><rPh sb="0" eb="3"><t>トウキョウト</t></rPh><phoneticPr fontId="1"/></si>)"
        R"(<si><r><t>大阪</t></r><rPh sb="0" eb="2"><t>オオサカ</t></rPh><r><t>市</t></r><rPh sb="2" eb="3"/></si>)"
        R"(<si><t>x</t><rPh sb="0" eb="1"><t>offen</si><si><t>danach</t></si></sst>)";
    // E1 and F1 show the same skipping for inline strings; F1 has one reading before its runs and
    // one between them, and gives "ac".
    const std::string sheet = Sheet(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c>)"
        R"(<c r="E1" t="inlineStr"><is><t>京都</t><rPh sb="0" eb="2"><t>キョウト</t></rPh></is></c>)"
        R"(<c r="F1" t="inlineStr"><is><rPh sb="0" eb="1"/><r><t>a</t></r><rPh><t>b</t></rPh><r><t>c</t></r></is></c></row>)"
        R"(<row r="2"><c r="A2" s="1"><v>45306</v></c><c r="B2" s="1"><v>45306.75</v></c><c r="C2" s="1"><v>1</v></c></row>)");
    // Builds the same workbook with the given workbookPr inserted before the sheets, so only the
    // date system differs from call to call.
    const auto book = [&](const std::string& name, const std::string& properties) {
        return Package(name, {
            {"xl/workbook.xml", R"(<?xml version="1.0"?><workbook xmlns:r="r">)" + properties +
                                    R"(<sheets><sheet name="T" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
            {"xl/_rels/workbook.xml.rels", kWorkbookRels},
            {"xl/sharedStrings.xml", shared},
            {"xl/styles.xml", kStyles},
            {"xl/worksheets/sheet1.xml", sheet},
        });
    };
    const std::string strings = "東京都\t大阪市\tx\tdanach\t京都\tac\r\n";
    const std::string head = "=== Tabellenblatt \"T\" (2 Zeilen, Spalten durch Tabulator getrennt) ===\r\n";
    bool truncated = true;
    // date1904 set to 1 or to true selects the 1904 system, also when another attribute comes
    // first. 45306 then means 45306 + 1462 days in the other system, 2024-01-15 plus four years
    // and one day, which is 2028-01-16, and serial 1 is 1904-01-02.
    for (const char* properties : {R"(<workbookPr date1904="1"/>)", R"(<workbookPr defaultThemeVersion="1" date1904="true"/>)"}) {
        EXPECT_EQ(XlsxToText(book("mac.xlsx", properties), 5000, truncated),
                  head + strings + "2028-01-16\t2028-01-16 18:00\t1904-01-02\r\n\r\n") << properties;
        EXPECT_FALSE(truncated);
    }
    // An absent workbookPr, 0 and false all keep the 1900 system, where serial 1 reads as
    // 1899-12-31.
    for (const char* properties : {"", R"(<workbookPr date1904="0"/>)", R"(<workbookPr date1904="false"/>)"})
        EXPECT_EQ(XlsxToText(book("win.xlsx", properties), 5000, truncated),
                  head + strings + "2024-01-15\t2024-01-15 18:00\t1899-12-31\r\n\r\n") << properties;
}

// The limit is 5000 rows per sheet: "Lang" has 5001 rows, one too many, and "Genau" has exactly
// 5000.
TEST_F(ExtractionTest, RowLimitPerSheet) {
    const std::string path = Package("lang.xlsx", {
        {"xl/workbook.xml", Workbook(R"(<sheet name="Lang" r:id="rId1"/><sheet name="Genau" r:id="rId2"/>)")},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/worksheets/sheet1.xml", Sheet(Rows(1, 5001))},
        {"xl/worksheets/sheet2.xml", Sheet(Rows(1, 5000))},
    });
    bool truncated = false;
    const std::string text = XlsxToText(path, 5000, truncated);
    EXPECT_TRUE(truncated);
    // The cut sheet's header still counts the 5000 rows it prints, and the omission line follows
    // its last printed row.
    const std::string omission = "... (weitere Zeilen weggelassen, höchstens 5000 Zeilen je Blatt)\r\n";
    const std::size_t second = text.find("=== Tabellenblatt \"Genau\" (5000 Zeilen");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.find("=== Tabellenblatt \"Lang\" (5000 Zeilen"), std::string::npos);
    // The omission line ends omission.size() + 2 bytes before the second header, the 2 being the
    // closing empty line of "Lang". It appears nowhere after that header, so a sheet of exactly
    // the limit is not marked.
    EXPECT_EQ(text.substr(second - omission.size() - 2, omission.size()), omission);
    EXPECT_EQ(text.find(omission, second), std::string::npos);
    EXPECT_TRUE(text.ends_with("4999\r\n5000\r\n\r\n"));

    // On its own, the sheet of exactly 5000 rows must not set truncated; the flag is still true
    // from the call above, so this also checks that it gets cleared.
    const std::string exact = Package("genau.xlsx", {
        {"xl/workbook.xml", Workbook(R"(<sheet name="Genau" r:id="rId2"/>)")},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/worksheets/sheet2.xml", Sheet(Rows(1, 5000))},
    });
    XlsxToText(exact, 5000, truncated);
    EXPECT_FALSE(truncated);

    // The attachment marks a cut sheet even though its text is short.
    TAttachment a(path);
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
    EXPECT_LT(Utf16Length(a.Text()), 300000u);
}

// Ids are matched as literal text. Read as regular expressions, "rId(1)" would match "rId1" and
// pick falsch.xml, and "rId.*" would match any id. Only sheet S appears, read from richtig.xml,
// whose relationship puts Target before Id; T finds no relationship and adds nothing.
TEST_F(ExtractionTest, RelationshipIdIsComparedAsText) {
    const std::string rels =
        R"x(<Relationships><Relationship Id="rId1" Target="worksheets/falsch.xml"/>)x"
        R"x(<Relationship Target="worksheets/richtig.xml" Id="rId(1)"/></Relationships>)x";
    const std::string path = Package("ids.xlsx", {
        {"xl/workbook.xml", Workbook(R"x(<sheet name="S" r:id="rId(1)"/><sheet name="T" r:id="rId.*"/>)x")},
        {"xl/_rels/workbook.xml.rels", rels},
        {"xl/worksheets/falsch.xml", Sheet(R"(<row><c r="A1" t="str"><v>falsch</v></c></row>)")},
        {"xl/worksheets/richtig.xml", Sheet(R"(<row><c r="A1" t="str"><v>richtig</v></c></row>)")},
    });
    bool truncated = false;
    EXPECT_EQ(XlsxToText(path, 5000, truncated),
              "=== Tabellenblatt \"S\" (1 Zeilen, Spalten durch Tabulator getrennt) ===\r\nrichtig\r\n\r\n");
}

TEST_F(ExtractionTest, HostileCellReferencesStayCheap) {
    // Every row has a cell at the last column and one far beyond the sheet; a
    // reader that pads rows densely would write 80 MB, one that trusts the
    // reference gigabytes.
    std::string cells;
    // In each row XFD is column 16384, the last, XFE is 16385 and ZZZZZZ lies further out, and
    // A99999999999 is a row past 1048576. Padded densely, each row is 16383 tabs and "1\r\n",
    // 16386 bytes, so 5000 rows would make about 82 MB.
    for (int r = 1; r <= 5000; ++r) {
        const std::string n = std::to_string(r);
        cells += "<row><c r=\"XFD" + n + "\"><v>1</v></c><c r=\"XFE" + n + "\"><v>2</v></c><c r=\"ZZZZZZ" + n +
                 "\"><v>3</v></c><c r=\"A99999999999\"><v>4</v></c></row>";
    }
    const std::string path = Package("feindlich.xlsx", {
        {"xl/workbook.xml", Workbook(R"(<sheet name="X" r:id="rId1"/>)")},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/worksheets/sheet1.xml", Sheet(cells)},
    });
    bool truncated = false;
    // With 1 << 20 as the fourth argument, the text must stop after about 1 MiB, some 64 rows of
    // 16386 bytes, and set truncated; the bound below allows one more row of up to 16384 columns
    // and a few bytes past that size.
    const std::string text = XlsxToText(path, 5000, truncated, 1 << 20);
    EXPECT_TRUE(truncated);
    EXPECT_LE(text.size(), (1u << 20) + 16384 + 64);
    EXPECT_EQ(text.find('2'), std::string::npos);  // beyond XFD: skipped
    EXPECT_EQ(text.find('4'), std::string::npos);  // beyond row 1048576: skipped
    // XFD's value lands after 16383 tabs, in column 16384, and the cells beyond the sheet leave no
    // column behind it.
    const std::string firstRow = std::string(16383, '\t') + "1\r\n";
    EXPECT_NE(text.find(firstRow), std::string::npos);

    TAttachment a(path);
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
    EXPECT_TRUE(a.Text().ends_with("\r\n... (gekürzt)"));
}

// A sheet part of 200 MiB of the character 0 compresses to under 2 MiB. Loading it must fail with
// a size error and leave no content block.
TEST_F(ExtractionTest, ZipBombBecomesTheAttachmentsError) {
    const fs::path p = FDir / "bombe.xlsx";
    {
        TZipWriter zip(p, 1);
        zip.AddEntry("xl/workbook.xml", Workbook(R"(<sheet name="X" r:id="rId1"/>)"));
        zip.AddEntry("xl/_rels/workbook.xml.rels", kWorkbookRels);
        // The entry is streamed in 1 MiB pieces, so the test itself holds only one piece at a
        // time.
        zip.BeginEntry("xl/worksheets/sheet1.xml");
        const std::string zeros(1 << 20, '0');
        for (int i = 0; i < 200; ++i) zip.Write(zeros);  // 200 MiB of nothing
        zip.EndEntry();
        zip.Close();
    }
    // The archive is small on disk, so the size error expected below can only be about the
    // inflated entry.
    EXPECT_LT(fs::file_size(p), 2u << 20);
    TAttachment a(p.string());
    a.Load();
    EXPECT_NE(a.Error().find("ist größer als"), std::string::npos) << a.Error();
    EXPECT_TRUE(a.ContentBlock().is_null());
}

// Bytes that form no ZIP archive, and a Word package without word/document.xml, give two different
// German errors; the second is the exact text for a package with nothing to read.
TEST_F(ExtractionTest, DamagedPackagesReportTheirError) {
    TAttachment notZip(Write("kein.xlsx", "das ist kein zip"));
    notZip.Load();
    EXPECT_NE(notZip.Error().find("kein lesbares ZIP-Archiv"), std::string::npos) << notZip.Error();
    TAttachment empty(Package("leer.docx", {{"word/other.xml", "<x/>"}}));
    empty.Load();
    EXPECT_EQ(empty.Error(), "Kein Textinhalt gefunden");
}

// Paragraphs end with CRLF, and w:br gives a line break and w:tab a tab inside one; the four empty
// paragraphs yield a single empty line. In tables each cell is followed by a tab and each row ends
// the line, the paragraphs of one cell are joined with " / ", and cell properties or a newline
// between tags add nothing. An escaped "<w:p>" in the text stays text.
TEST_F(ExtractionTest, WordDocument) {
    const std::string body =
        R"(<?xml version="1.0"?><w:document><w:body>)"
        R"(<w:p><w:r><w:t>Titel &amp; mehr</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>Zeile</w:t><w:br/><w:t>Umbruch</w:t><w:tab/><w:t>Tab</w:t></w:r></w:p>)"
        R"(<w:p/><w:p></w:p><w:p></w:p><w:p></w:p>)"
        R"(<w:tbl><w:tr><w:tc><w:tcPr/><w:p><w:r><w:t>Kurs</w:t></w:r></w:p></w:tc>)"
        "<w:tc><w:p><w:r><w:t>Erster Absatz</w:t></w:r></w:p><w:p><w:r><w:t>Zweiter</w:t></w:r></w:p>\n</w:tc>"
        R"(</w:tr><w:tr><w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
        R"(<w:p><w:r><w:t>Ende &lt;w:p&gt;</w:t></w:r></w:p></w:body></w:document>)";
    const std::string path = Package("brief.docx", {{"word/document.xml", body}});
    EXPECT_EQ(DocxToText(path),
              "Titel & mehr\r\nZeile\r\nUmbruch\tTab\r\n\r\n"
              "Kurs\tErster Absatz / Zweiter\t\r\n"
              "A\tB\t\r\n"
              "Ende <w:p>\r\n");
}

// What a reader of the document does not see stays out of its text; a break or
// tab reads the same in each of its forms.
TEST_F(ExtractionTest, WordTextIsWhatAReaderSees) {
    const std::pair<const char*, const char*> cases[] = {
        // Deleted text of a tracked change, and text moved away from here.
        {R"(<w:p><w:r><w:t>a</w:t></w:r><w:del w:id="1" w:author="A"><w:r><w:delText>weg</w:delText></w:r></w:del>)"
         R"(<w:r><w:t>b</w:t></w:r></w:p>)", "ab\r\n"},
        {R"(<w:p><w:r><w:delText>weg</w:delText><w:t>da</w:t></w:r></w:p>)", "da\r\n"},
        {R"(<w:p><w:moveFrom w:id="2"><w:r><w:t>alt</w:t></w:r></w:moveFrom><w:moveTo w:id="3"><w:r><w:t>neu</w:t></w:r></w:moveTo></w:p>)",
         "neu\r\n"},
        // A deleted paragraph mark hides nothing.
        {R"(<w:p><w:pPr><w:rPr><w:del w:id="4" w:author="A"/></w:rPr></w:pPr><w:r><w:t>bleibt</w:t></w:r></w:p>)", "bleibt\r\n"},
        // Field codes: the result shows, the code does not.
        {R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> HYPERLINK "https://x.de/?a=1&amp;b=2" </w:instrText></w:r>)"
         R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>Link</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)",
         "Link\r\n"},
        {R"(<w:p><w:del><w:r><w:delInstrText>PAGE</w:delInstrText></w:r></w:del><w:r><w:t>1</w:t></w:r></w:p>)", "1\r\n"},
        // A text box once, not once more from the copy for older programs, on a
        // line of its own after the words before its anchor.
        {R"(<w:p><w:r><w:t>vor</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><w:txbxContent>)"
         R"(<w:p><w:r><w:t>Kasten</w:t></w:r></w:p></w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>)"
         R"(<w:p><w:r><w:t>Kasten</w:t></w:r></w:p><mc:Fallback>tief</mc:Fallback></w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r>)"
         R"(<w:r><w:t>nach</w:t></w:r></w:p>)",
         "vor\r\nKasten\r\nnach\r\n"},
        // Breaks and tabs, closing themselves or with an end tag.
        {R"(<w:p><w:r><w:t>a</w:t><w:cr/><w:t>b</w:t></w:r></w:p>)", "a\r\nb\r\n"},
        {R"(<w:p><w:r><w:t>a</w:t><w:cr></w:cr><w:t>b</w:t></w:r></w:p>)", "a\r\nb\r\n"},
        {R"(<w:p><w:r><w:t>a</w:t><w:br></w:br><w:t>b</w:t></w:r></w:p>)", "a\r\nb\r\n"},
        {R"(<w:p><w:r><w:t>a</w:t><w:br w:type="page"></w:br><w:t>b</w:t></w:r></w:p>)", "a\r\nb\r\n"},
        {R"(<w:p><w:r><w:t>a</w:t><w:tab></w:tab><w:t>b</w:t><w:tab /><w:t>c</w:t></w:r></w:p>)", "a\tb\tc\r\n"},
        // Tab stops of a paragraph are no tabs of its text.
        {R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/><w:tab w:val="right" w:pos="9000"></w:tab></w:tabs></w:pPr>)"
         R"(<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>)", "a\tb\r\n"},
    };
    // Each case's body is wrapped in a document that declares the w and mc prefixes it uses.
    for (const auto& [body, text] : cases) {
        const std::string path = Package("fall.docx", {{"word/document.xml",
            std::string(R"(<w:document xmlns:w="w" xmlns:mc="mc"><w:body>)") + body + "</w:body></w:document>"}});
        EXPECT_EQ(DocxToText(path), text) << body;
    }
}

// HtmlToText decodes &amp;lt; once, to &lt;. Script and style match in any case and take
// everything up to their end tag, including a "<b" and markup inside them. Four br tags in a row
// give only two line breaks. In a table th and td each end with a tab, the row with CRLF and the
// table end with one more, and &nbsp; becomes a space. &euro; stays while &#228; is decoded, and
// <scripts> is no script.
TEST(HtmlExtraction, ScriptsEntitiesAndBreaks) {
    EXPECT_EQ(HtmlToText("<p>a&amp;lt;b</p>"), "a&lt;b\r\n");
    EXPECT_EQ(HtmlToText("vor<SCRIPT type=x>if (a<b) { document.write('<p>x</p>') }</script>nach<style>p{}</STYLE>"),
              "vornach");
    EXPECT_EQ(HtmlToText("eins<br><br/><BR /><br>zwei"), "eins\r\n\r\nzwei");
    EXPECT_EQ(HtmlToText("<table><tr><th>K</th><td>W&nbsp;1</td></tr></table>"), "K\tW 1\t\r\n\r\n");
    EXPECT_EQ(HtmlToText("&euro; &#228; <scripts>bleibt</scripts>"), "&euro; ä bleibt");
    // A script without its end tag takes the rest of the page, as in a browser.
    EXPECT_EQ(HtmlToText("a<script>b"), "a");
}

TEST(HtmlExtraction, CommentsLeaveNoText) {
    // "<!-->" and "<!--->" close the comment at once. A ">" inside a comment does not end it, and
    // a comment that never closes hides the rest of the page, "> b" included.
    const std::pair<const char*, const char*> cases[] = {
        {"a<!-- versteckt -->b", "ab"},
        {"a<!-- x > versteckt -->b", "ab"},
        {"a<!-- <script> -->b<script>x</script>c", "abc"},
        {"a<!-- <p>gar nicht</p> --><p>b</p>", "a\r\nb\r\n"},
        {"a<!-->b", "ab"},
        {"a<!--->b", "ab"},
        {"a<!-- nie geschlossen > b", "a"},
        {"<script><!-- if (a > b) x(); //--></script>c", "c"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

// The page is read once from left to right, as a browser reads it: whatever
// starts first runs to its own end, and nothing inside it starts anything.
TEST(HtmlExtraction, TheConstructThatStartsFirstWins) {
    // In the second-to-last case the second p's quoted "b>" closes normally, but the lone quote
    // after id=c opens a value that never closes. That tag swallows the rest of the page, so only
    // "vor", the first p's break and "nach" remain.
    const std::pair<const char*, const char*> cases[] = {
        // A comment's opening inside a script, a style or a quoted value opens nothing.
        {"<p>Intro</p><script>var a = '<!--';</script><p>Body</p>", "Intro\r\nBody\r\n"},
        {"<style>/* <!-- */</style><p>Visible</p>", "Visible\r\n"},
        {"<a title=\"<!--\">Link</a> und <b>Rest</b>", "Link und Rest"},
        {"<a title='<!--'>Link</a> Rest", "Link Rest"},
        {"<a title = \"<script>\">Link</a> <p>Rest</p>", "Link Rest\r\n"},
        // A script's text with markup and end tags of other elements.
        {"<script>document.write(\"</p><p>\");</script>Text", "Text"},
        {"<script>if (a <b) c = '</td>';</SCRIPT >weiter", "weiter"},
        {"<style>p:after { content: \"</style\" }</style>x", "x"},
        // A script's opening inside a comment or a quoted value opens nothing.
        {"a<!-- <script> -->b<script>x</script>c", "abc"},
        {"<img alt=\"<script>\">Bild</p>da", "Bild\r\nda"},
        // A ">" inside a quoted value does not end the tag.
        {"<a href=\"x?a>b\" title='1>0'>Link</a>", "Link"},
        {"<td data-x=\"</td>\">Zelle</td>Rest", "Zelle\tRest"},
        // A quoted value that never closes takes the tag to the end of the page.
        {"<p class=\"x>Text", ""},
        {"<p class=\"a\" id=\"b>Text", ""},
        {"<p title=a\"b>Text\"</p>", "Text\"\r\n"},  // a quote inside an unquoted value opens nothing
        {"vor<p title=\"a\">nach<p title=\"b>\" id=c \"", "vor\r\nnach"},
        // Quotes outside a value and outside any tag are text and markup as before.
        {"<p don't>Text</p>", "Text\r\n"},
        {"\"a > b\" <b>fett</b>", "\"a > b\" fett"},
        {"a < b und c", "a < b und c"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

// Browsers read a title's and a text field's content as plain text up to their
// own end tag, with its references read: markup inside them is text.
TEST(HtmlExtraction, TitleAndTextareaHoldPlainText) {
    // Only "</title" followed by a space or ">" ends a title, so "</titles>" stays text. A title
    // ends with a line break and a textarea does not, and a title that is never closed keeps the
    // rest of the page as text.
    const std::pair<const char*, const char*> cases[] = {
        {"<title>Tipps zu <!-- Kommentaren</title><p>Rest der Seite</p>", "Tipps zu <!-- Kommentaren\r\nRest der Seite\r\n"},
        {"<TITLE>a <b>fett</b> &amp; M&#252;ller</Title >b", "a <b>fett</b> & Müller\r\nb"},
        {"<textarea name=\"t\">Notiz <!-- <b>fett</b> &lt;x&gt;</textarea> weiter <!-- weg -->", "Notiz <!-- <b>fett</b> <x> weiter "},
        {"<textarea><script>x</script></textarea>y", "<script>x</script>y"},
        {"<title>ohne Ende <p>bleibt", "ohne Ende <p>bleibt"},
        {"<title>a</titles></title >b</title>", "a</titles>\r\nb"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

// A comment ends at "-->" or "--!>", whichever comes first.
TEST(HtmlExtraction, CommentsEndWhereBrowsersEndThem) {
    // A single dash before "!>" ends nothing, even right after the opening, so the fourth and
    // fifth cases run on to "-->"; "<!---->" is an empty comment.
    const std::pair<const char*, const char*> cases[] = {
        {"a<!-- alt --!>b<p>c</p>", "ab\r\nc\r\n"},
        {"a<!-- x --!-->b", "ab"},
        {"a<!-- x --! y -->b", "ab"},
        {"a<!-- x -!> y --->b", "ab"},
        {"a<!---!> x -->b", "ab"},
        {"a<!---->b", "ab"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

// A "<" that no letter, "/", "!" or "?" follows is text, however many ">" come later.
TEST(HtmlExtraction, ALessThanThatOpensNoTagIsText) {
    // "<5", "<=", "<3", "<--" and "<ü" all stay as text, while "<?" and "<!" start markup that
    // vanishes up to the next ">".
    const std::pair<const char*, const char*> cases[] = {
        {"3 <5 und 7 > 2, Kosten <1000 EUR", "3 <5 und 7 > 2, Kosten <1000 EUR"},
        {"<p>x <= y, Herz <3 und <-- Pfeil</p>", "x <= y, Herz <3 und <-- Pfeil\r\n"},
        {"a <ü> b", "a <ü> b"},
        {"a </ 3> b </> c", "a  b  c"},  // "</" before another character starts a comment of its own
        {"a <?xml x?> b <!DOCTYPE html> c", "a  b  c"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

TEST(HtmlExtraction, TemplatesAreNeverShown) {
    // Template content is dropped with its nesting counted: in the second case the inner end tag
    // closes only the inner template, so x, y and z all go. A stray end tag vanishes, and a
    // template that is never closed hides the rest.
    const std::pair<const char*, const char*> cases[] = {
        {"<template><p>Vorlage</p></template><p>Sichtbar</p>", "Sichtbar\r\n"},
        {"a<TEMPLATE id=t>x<template>y</template>z</template>b", "ab"},
        {"a</template>b", "ab"},
        {"a<template>nie geschlossen", "a"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

TEST(HtmlExtraction, TheTitleIsALineOfItsOwn) {
    EXPECT_EQ(HtmlToText("<html><head><title>Seite</title></head><body><h1>Sichtbare Überschrift</h1></body></html>"),
              "Seite\r\nSichtbare Überschrift\r\n");
}

// A block that starts or ends between two words sets them on lines of their own,
// as a browser shows them; the first line break in a pre or a text field goes.
TEST(HtmlExtraction, BlocksKeepWordsApart) {
    // A div that opens after a space adds no break, only its end does. In pre the leading "\r\n"
    // counts as the one break that is dropped, and in the textarea the leading "\n" is.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>Absatz eins<p>Absatz zwei</p>", "Absatz eins\r\nAbsatz zwei\r\n"},
        {"Liste<ul><li>a</li></ul>Ende", "Liste\r\na\r\nEnde"},
        {"<blockquote>Zitat</blockquote>danach<hr>Fuß", "Zitat\r\ndanach\r\nFuß"},
        {"a <div>b</div>", "a b\r\n"},
        {"<pre>\r\n  eingerückt\n</pre><textarea>\nText</textarea>", "  eingerückt\nText"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

// A script's text ends at its end tag, but not at one inside a "<!--" section's
// own "<script>" ... "</script>", nor at another element's end tag.
TEST(HtmlExtraction, AScriptEndsWhereBrowsersEndIt) {
    // Inside a script, a "<!--" followed by its own "<script>" makes the next "</script>" part of
    // the script text, so the first case ends only at the second one. Where no inner "<script>"
    // follows a "<!--" that is still open, the first "</script>" ends the script, and "</scriptx>"
    // never does.
    const std::pair<const char*, const char*> cases[] = {
        {"<script><!-- document.write('<script>x</script>'); y --></script>z", "z"},
        {"<script><!-- a --> <script> </script>b", "b"},
        {"<script><!-- <SCRIPT>x</script>y--></script>z", "z"},
        {"<script><!--></script>a", "a"},
        {"<script>a <!-- b </script>c", "c"},
        {"<script><!-- <scripts> </script>c", "c"},
        {"<script>document.write(\"</scriptx>\")</script >d", "d"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

// References as browsers read them: a number needs no ";", nor do the four
// oldest names before anything but a letter or digit.
TEST(HtmlExtraction, ReferencesCutShortAreRead) {
    // &nbsp and the oldest names are read without a semicolon before a space, but "&ampel" and
    // "&ltimes;" stay, since a letter follows the name, and &apos without its semicolon stays too.
    // &#13; becomes a space, and &#0 or a number too large for any character becomes U+FFFD.
    const std::pair<const char*, const char*> cases[] = {
        {"Gr&#246sse &#252ber K&#xF6ln", "Grösse über Köln"},
        {"a&amp b &lt c &gt d &quot e &AMP; &nbsp f", "a& b < c > d \" e &   f"},
        {"&apos &# &#x; &#xg & ;", "&apos &# &#x; &#xg & ;"},
        {"a&#13;b &#0 &#99999999999999999999999", "a b \uFFFD \uFFFD"},
        {"&amp;nbsp; &amp;lt;", "&nbsp; &lt;"},  // read once, never twice
        {"&ampel &ltimes; &euro;", "&ampel &ltimes; &euro;"},
    };
    for (const auto& [page, text] : cases) EXPECT_EQ(HtmlToText(page), text) << page;
}

// A page at the read limit is 50 MiB: it goes through every step in the
// buffer it was read into, and a second buffer is needed only for decoding
// references.
TEST(HtmlExtraction, APageIsRewrittenInItsOwnBuffer) {
    // The page is moved in, and the result's data pointer must equal the original buffer, so every
    // step from dropping style and comment to laying out the table and breaks rewrites the page in
    // place.
    std::string page = "<html><head><style>p{}</style></head><body><!-- Stand -->\r\n<h1>Bericht</h1>"
                       "<table><tr><td>Anna</td><td>12</td></tr></table><br><br/>\r\n<br />Ende</body></html>";
    const char* buffer = page.data();
    const std::string text = HtmlToText(std::move(page));
    EXPECT_EQ(text, "\r\nBericht\r\nAnna\t12\t\r\n\r\nEnde");
    EXPECT_EQ(static_cast<const void*>(text.data()), static_cast<const void*>(buffer));
}

TEST(TextEncodings, BytesHandedOverAreKeptWhenTheyAreUtf8) {
    const std::string utf8 = "Grüße aus Köln, eine Zeile länger als der kleine Puffer";
    const std::string cp1252 = "Gr\xFC\xDF" "e aus K\xF6ln, Windows-1252 und l\xE4nger als der kleine Puffer";
    // A UTF-16LE text with its byte order mark; sizeof - 1 drops only the NUL that the literal
    // appends, keeping the zero high byte of the last "r".
    static constexpr char kUtf16[] = "\xFF\xFEH\0a\0l\0l\0o\0 \0W\0e\0l\0t\0 \0u\0n\0d\0 \0m\0e\0h\0r\0";
    const std::string utf16(kUtf16, sizeof kUtf16 - 1);
    // A lone lead byte 0xC3 at the end is taken as a sequence the read limit split only when cut
    // is true, and then the buffer is kept. Otherwise the bytes, like Windows-1252 and UTF-16, are
    // not UTF-8 and must come back in a new buffer. A UTF-8 byte order mark alone still keeps the
    // buffer.
    const std::tuple<std::string, bool, bool> cases[] = {
        // bytes, cut by the read limit, kept
        {utf8, false, true},          {utf8, true, true},
        {"\xEF\xBB\xBF" + utf8, false, true},
        {utf8 + "\xC3", true, true},  // a sequence the read limit split
        {utf8 + "\xC3", false, false}, {cp1252, false, false}, {cp1252, true, false}, {utf16, false, false},
    };
    for (const auto& [bytes, cut, kept] : cases) {
        std::string handed = bytes;
        const char* buffer = handed.data();
        const std::string text = DecodeTextAutoEncoding(std::move(handed), cut);
        // The string_view overload must give the same text, so moving the bytes in changes only
        // where the result lives.
        EXPECT_EQ(text, DecodeTextAutoEncoding(std::string_view(bytes), cut)) << bytes;
        EXPECT_EQ(text.data() == buffer, kept) << bytes << " " << cut;
    }
}

TEST(CharacterReferences, DecodedOnceAsXmlDefinesThem) {
    // XmlUnescape takes decimal and hex references with either case of x and with leading zeros,
    // and drops a carriage return however it is written. It turns 0, surrogates, values past
    // 0x10FFFF and overflowing numbers into U+FFFD, and leaves malformed forms, names XML lacks
    // and a reference without its semicolon untouched.
    const std::pair<const char*, const char*> cases[] = {
        {"M&#252;ller", "Müller"},
        {"M&#xFC;ller &#XFC; &#x1F600;", "Müller ü 😀"},
        {"&#0252;&#x000000FC;", "üü"},
        {"a&#10;b&#13;c&#9;d&#xD;e&#x0d;f", "a\nbc\tdef"},  // a carriage return is dropped, however written
        {"&#0; &#xD800; &#xDFFF; &#1114112; &#99999999999999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD \uFFFD"},
        {"&amp;#252; &amp;amp;", "&#252; &amp;"},  // decoded once, never twice
        {"&#; &#x; &#12a; &#-5; &# 65; &#65", "&#; &#x; &#12a; &#-5; &# 65; &#65"},
        {"&euro; &nbsp; &AMP;", "&euro; &nbsp; &AMP;"},
        {"&#150;", "\u0096"},  // a C1 control in XML; browsers read Windows-1252 in HTML
        {"&&lt;&", "&<&"},
    };
    for (const auto& [raw, text] : cases) EXPECT_EQ(XmlUnescape(raw), text) << raw;
    // HtmlToText reads the same numbers 150 and 128 as Windows-1252, an en dash and the euro sign,
    // where XmlUnescape keeps them as C1 controls.
    EXPECT_EQ(HtmlToText("Gedankenstrich &#150; &#x96; Euro &#128; M&#252;ller &#0;"),
              "Gedankenstrich – – Euro € Müller \uFFFD");
    // A reference longer than any real one stays as it is.
    const std::string longRef = "&#" + std::string(40, '0') + "65;";
    EXPECT_EQ(XmlUnescape(longRef), longRef);
}

TEST(CharacterReferences, AReferenceCutBetweenPiecesReadsAsWhole) {
    // The texts hold references of many lengths and shapes: ordinary ones, a run of 40 "#", long
    // zero-padded numbers of two nearly equal lengths, and stray "&" and ";".
    const std::string texts[] = {
        "M&#252;ller &amp;&lt;&#x1F600;&quot;x&apos; &#13;&#10;", "&" + std::string(40, '#') + ";&#65;",
        "&#" + std::string(28, '0') + "65;&#" + std::string(29, '0') + "65;", "&&&&;;&#;&#x41;"};
    for (const std::string& text : texts) {
        std::string whole;
        AppendXmlUnescaped(whole, text);
        // Every first cut combined with every seventh second cut splits the text into three
        // pieces, about n * n / 14 splits for a text of n bytes. Fed the pieces and then finished,
        // the decoder must give the same text as AppendXmlUnescaped on the whole.
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            for (std::size_t cut2 = cut; cut2 <= text.size(); cut2 += 7) {
                TXmlTextDecoder decoder;
                std::string pieces;
                decoder.Feed(std::string_view(text).substr(0, cut), pieces);
                decoder.Feed(std::string_view(text).substr(cut, cut2 - cut), pieces);
                decoder.Feed(std::string_view(text).substr(cut2), pieces);
                decoder.Finish(pieces);
                ASSERT_EQ(pieces, whole) << text << " cut at " << cut << ", " << cut2;
            }
    }
}

// References are decoded in sheet names, shared strings, inline strings and formula strings, and
// &#10; in a shared string becomes a space like a literal line break ("Schäfer "). In the Word
// text "&amp;#252;" is decoded once, to "&#252;".
TEST_F(ExtractionTest, CharacterReferencesInWorkbooksAndDocuments) {
    const std::string path = Package("refs.xlsx", {
        {"xl/workbook.xml", Workbook(R"(<sheet name="Gr&#246;&#223;e" r:id="rId1"/>)")},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/sharedStrings.xml", "<sst><si><t>M&#252;ller</t></si><si><r><t>Sch&#xE4;</t></r><r><t>fer&#10;</t></r></si></sst>"},
        {"xl/worksheets/sheet1.xml", Sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                                           R"(<c r="C1" t="inlineStr"><is><t>&#x4D;eier</t></is></c><c r="D1" t="str"><v>&#8364; 5</v></c></row>)")},
    });
    bool truncated = false;
    EXPECT_EQ(XlsxToText(path, 5000, truncated),
              "=== Tabellenblatt \"Größe\" (1 Zeilen, Spalten durch Tabulator getrennt) ===\r\n"
              "Müller\tSchäfer \tMeier\t€ 5\r\n\r\n");
    const std::string docx = Package("refs.docx", {{"word/document.xml",
        "<w:document><w:body><w:p><w:r><w:t>Gr&#252;&#xDF;e &amp;#252;</w:t></w:r></w:p></w:body></w:document>"}});
    EXPECT_EQ(DocxToText(docx), "Grüße &#252;\r\n");
}

TEST(HtmlExtraction, HostilePagesStayLinear) {
    // Many opening tags and no closing one: a backtracking scan would search the
    // rest of the page again for each of them.
    // To a browser it is one tag name that never ends: nothing to show.
    std::string page;
    // 200000 repeats of the 14-byte "<script<style<" make a page of 2.8 MB.
    for (int i = 0; i < 200000; ++i) page += "<script<style<";
    EXPECT_EQ(HtmlToText(page), "");
}

TEST_F(ExtractionTest, TextEncodings) {
    struct Case { const char* name; std::string bytes; std::string text; };
    // In le.txt the byte pairs after FF FE give G, ü and €, then the surrogate pair D83D DE00,
    // which joins to U+1F600 and its four UTF-8 bytes; be.txt holds the first three in big-endian
    // order. After a UTF-8 byte order mark only the bad byte FF is replaced, and a lone high
    // surrogate in UTF-16 becomes one U+FFFD.
    const Case cases[] = {
        {"utf8.txt", "Grüße €", "Grüße €"},
        {"bom.txt", "\xEF\xBB\xBFGrüße", "Grüße"},
        {"le.txt", std::string("\xFF\xFE" "G\0\xFC\0\xAC\x20=\xD8\x00\xDE", 12), "Gü€\xF0\x9F\x98\x80"},
        {"be.txt", std::string("\xFE\xFF\0G\0\xFC\x20\xAC", 8), "Gü€"},
        {"ansi.txt", "K\xE4se \x80 \x93x\x94", "Käse € “x”"},
        // Shaped like UTF-8 but overlong or a surrogate: each becomes U+FFFD.
        {"overlong.txt", "a\xC0\xAF" "b\xED\xA0\x80" "c", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "c"},
        {"bom-kaputt.txt", "\xEF\xBB\xBF" "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"le-einsam.txt", std::string("\xFF\xFE\x00\xD8x\0", 6), "\xEF\xBF\xBDx"},
        {"leer.txt", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadTextFileAutoEncoding(Write(c.name, c.bytes)), c.text) << c.name;
        EXPECT_TRUE(IsValidUtf8(ReadTextFileAutoEncoding(Write(c.name, c.bytes)))) << c.name;
    }
}

TEST_F(ExtractionTest, ReadLimitNeverSplitsASequence) {
    // "€" is three bytes; a limit inside one drops it instead of switching the
    // whole file to Windows-1252.
    const std::string euros = "€€€€";
    for (std::uint64_t limit = 1; limit <= 12; ++limit) {
        bool cut = false;
        const std::string text = ReadTextFileAutoEncoding(Write("euro.txt", euros), limit, &cut);
        EXPECT_EQ(cut, limit < 12) << limit;
        // Each € is 3 bytes, so a limit of 5 keeps 5 / 3 * 3 = 3 bytes, one €, and only a limit of
        // 12 reads the file uncut.
        EXPECT_EQ(text, euros.substr(0, limit / 3 * 3)) << limit;
    }
    // The bytes are FF FE, a surrogate pair and "x": a limit of 5 ends inside the pair and yields
    // nothing, while a limit of 6 ends right after it and yields U+1F600 without the x.
    const std::string le("\xFF\xFE\x3D\xD8\x00\xDEx\0", 8);
    bool cut = false;
    EXPECT_EQ(ReadTextFileAutoEncoding(Write("le.txt", le), 5, &cut), "");
    EXPECT_TRUE(cut);
    EXPECT_EQ(ReadTextFileAutoEncoding(Write("le.txt", le), 6, &cut), "\xF0\x9F\x98\x80");
}

TEST_F(ExtractionTest, PartsLargerThanOneReadPieceGiveTheSameText) {
    // Parts are scanned in pieces of 64 KiB: cells, tags, entities and UTF-8
    // sequences that straddle a piece boundary must read as if whole.
    std::string cells, expectedSheet, body, expectedDoc;
    // 3000 rows of well over 100 bytes each spread the sheet across many 64 KiB pieces. Column B
    // is left out, so each line has an empty column, "\t\t", between the text and the number.
    for (int r = 1; r <= 3000; ++r) {
        const std::string n = std::to_string(r);
        const std::string text = "Zeile " + n + " – Müller &amp; Söhne " + std::string(r % 97, 'x');
        cells += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c><c r=\"C" + n +
                 "\"><v>" + n + ".5</v></c></row>";
        expectedSheet += "Zeile " + n + " – Müller & Söhne " + std::string(r % 97, 'x') + "\t\t" + n + ".5\r\n";
        body += "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
        expectedDoc += "Zeile " + n + " – Müller & Söhne " + std::string(r % 97, 'x') + "\r\n";
        if (r % 10 == 0) {
            body += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a&lt;" + n + "</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>"
                    "</w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>";
            // Every tenth paragraph is followed by a one-row table whose first cell holds two
            // paragraphs, joined by " / ", and whose second cell is empty, which gives two tabs.
            expectedDoc += "a<" + n + " / b\t\t\r\n";
        }
    }
    // A shared string table of 300 KB, read in pieces too.
    std::string shared = "<sst>";
    for (int i = 0; i < 3000; ++i)
        shared += "<si><r><t>Teil " + std::to_string(i) + " &amp; </t></r><r><t>Straße " + std::string(i % 61, 'y') +
                  "</t></r></si>";
    shared += "</sst>";
    // Rows 3001 to 6000 carry no r attribute and point to shared string (r * 7) % 3000, so row
    // 3001 reads item 21007 % 3000 = 7.
    for (int r = 3001; r <= 6000; ++r) {
        const int i = (r * 7) % 3000;
        cells += "<row><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
        expectedSheet += "\tTeil " + std::to_string(i) + " & Straße " + std::string(i % 61, 'y') + "\r\n";
    }
    const std::string path = Package("gross.xlsx", {
        {"xl/workbook.xml", Workbook(R"(<sheet name="G" r:id="rId1"/>)")},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/sharedStrings.xml", shared},
        {"xl/worksheets/sheet1.xml", Sheet(cells)},
    });
    bool truncated = false;
    // The limit of 6000 rows covers every row, so the sheet must come out whole.
    EXPECT_EQ(XlsxToText(path, 6000, truncated),
              "=== Tabellenblatt \"G\" (6000 Zeilen, Spalten durch Tabulator getrennt) ===\r\n" + expectedSheet + "\r\n");
    const std::string docx = Package("gross.docx", {{"word/document.xml", "<w:document><w:body>" + body + "</w:body></w:document>"}});
    EXPECT_EQ(DocxToText(docx), expectedDoc);
}

TEST_F(ExtractionTest, DamagedMarkupNeverCrashesOrHangs) {
    // Pieces of markup cut and spliced at random (with a fixed seed): whatever
    // comes out, the readers end with text or a German error, never a crash.
    const std::string sheet = Sheet(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45306.5</v></c><c r="C1" t="inlineStr"><is><t>x&amp;y</t></is></c></row>)"
        R"(<row r="2"><c r="XFD2"/><c r="B2" t="b"><v>1</v></c><c r="A2" t="str"><v>a</v></c></row>)");
    const std::string doc =
        R"(<w:document><w:body><w:p><w:r><w:t>a&lt;b</w:t><w:br/></w:r></w:p><w:tbl><w:tr><w:tc><w:p>x</w:p><w:p/>)"
        R"(</w:tc><w:tc><w:tbl><w:tr><w:tc><w:p>y</w:p></w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl></w:body></w:document>)";
    const std::string html = "<p>a<br/><script>x</script><td>b</td>&nbsp;</p>";
    // A fixed seed and a 64-bit linear congruential step make every run mutate the same way; each
    // call returns the upper bits, state >> 33.
    std::uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(state >> 33);
    };
    // Applies one to four edits at random places: erasing up to seven bytes, inserting one of the
    // 16 fragments (tags, quotes, references, a lone lead byte, an encoded surrogate, an opening
    // script), or cutting off the rest.
    auto mutate = [&](std::string s) {
        static const char* const kBits[] = {"<", ">", "/>", "</c>", "<c ", "\"", "&", "&amp", "</w:p>", "<w:p>",
                                            "</w:tc>", "<w:tc>", "r=\"", "\xC3", "\xED\xA0\x80", "<script"};
        for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n; ++k) {
            const std::size_t at = s.empty() ? 0 : next() % s.size();
            switch (next() % 3) {
            case 0: s.erase(at, next() % 8); break;
            case 1: s.insert(at, kBits[next() % 16]); break;
            default: s = s.substr(0, at); break;
            }
        }
        return s;
    };
    // In each of the 150 rounds the workbook, shared strings, styles, sheet, Word body and HTML
    // are damaged while the relationships stay whole. Whatever comes out must be valid UTF-8, and
    // no reader may throw.
    for (int i = 0; i < 150; ++i) {
        const std::string xlsx = Package("m.xlsx", {
            {"xl/workbook.xml", mutate(Workbook(R"(<sheet name="A" r:id="rId1"/>)"))},
            {"xl/_rels/workbook.xml.rels", kWorkbookRels},
            {"xl/sharedStrings.xml", mutate("<sst><si><t>s</t></si><si><r><t>r</t></r></si></sst>")},
            {"xl/styles.xml", mutate(kStyles)},
            {"xl/worksheets/sheet1.xml", mutate(sheet)},
        });
        const std::string docx = Package("m.docx", {{"word/document.xml", mutate(doc)}});
        bool truncated = false;
        EXPECT_NO_THROW({
            EXPECT_TRUE(IsValidUtf8(XlsxToText(xlsx, 5000, truncated)));
            EXPECT_TRUE(IsValidUtf8(DocxToText(docx)));
            EXPECT_TRUE(IsValidUtf8(HtmlToText(DecodeTextAutoEncoding(mutate(html)))));
        }) << "round " << i;
    }
}
