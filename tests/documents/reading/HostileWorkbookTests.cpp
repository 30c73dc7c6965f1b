#include <gtest/gtest.h>

#include "AttachmentTestKit.h"
#include "HostileWorkbooks.h"

#include <filesystem>

#include "common/Utf8.h"
#include "documents/ZipWriter.h"
#include "documents/reading/Attachment.h"
#include "documents/reading/TextExtraction.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

using HostileWorkbookTest = testkit::TFileFolderTest;

const std::string kOneCellText =
    "=== Tabellenblatt \"Daten\" (1 Zeilen, Spalten durch Tabulator getrennt) ===\r\n42\r\n\r\n";

}  // namespace

// Each of the following workbooks is a few kilobytes; a reader that scans its
// parts again for every tag needs many minutes for them.

TEST_F(HostileWorkbookTest, NumberFormatTagsThatNeverCloseCostTheirLength) {
    const fs::path p = FDir / "formate.xlsx";
    testkit::WriteUnclosedNumberFormats(p, 250000);  // 6 MB of "<numFmt numFmtId="164" "
    EXPECT_LT(fs::file_size(p), 16u << 10);
    bool truncated = true;
    EXPECT_EQ(XlsxToText(p, 5000, truncated), kOneCellText);
    EXPECT_FALSE(truncated);
}

TEST_F(HostileWorkbookTest, ManySheetsAndManyRelationshipsCostTheirSum) {
    const fs::path p = FDir / "blaetter.xlsx";
    testkit::WriteSheetsTimesRelationships(p, 60000, 60000);
    EXPECT_LT(fs::file_size(p), 16u << 10);
    bool truncated = true;
    EXPECT_EQ(XlsxToText(p, 5000, truncated), "");  // no sheet names a relationship that exists
    EXPECT_FALSE(truncated);
}

TEST_F(HostileWorkbookTest, NumberFormatsReadAsTheirPatternReadsThem) {
    // The cell has style 1, whose format is 164; each styles part decides
    // whether the value 45306 reads as a date.
    struct Case {
        const char* formats;
        bool date;
    };
    const Case cases[] = {
        {R"(<numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>)", true},
        {R"(<numFmt numFmtId="164" formatCode="#,##0.00"/>)", false},
        // The pattern wants the identifier before the code.
        {R"(<numFmt formatCode="dd/mm/yyyy" numFmtId="164"/>)", false},
        // A ">" inside the code is part of it.
        {R"(<numFmt numFmtId="164" formatCode="[>100]dd.mm.yyyy"/>)", true},
        {R"(<numFmt numFmtId="164" formatCode="0.0"/><numFmt numFmtId="164" formatCode="yyyy"/>)", true},
        // An open tag reaches to the next ">": the last identifier before the last code there wins.
        {R"(<numFmt numFmtId="164" <numFmt numFmtId="165" formatCode="yyyy"/>)", false},
        {R"(<numFmt numFmtId="165" <numFmt numFmtId="164" formatCode="yyyy"/>)", true},
        {R"(<numFmt numFmtId="164" numFmtId="x" formatCode="yyyy"/>)", true},
        {R"(<numFmt numFmtId="164" formatCode="yyyy)", false},  // the code never closes
        {R"(<numFmt numFmtId="164" formatCode="yyyy" formatCode="0.0)", true},
        {R"(<numFmts><numFmt numFmtId="164" formatCode="&quot;Tag&quot; 0"/>)", false},
        {R"(<numFmt numFmtId="164" formatCode="d&quot;)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formats);
        const std::string styles = R"(<styleSheet><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs>)" +
                                   std::string(c.formats) + "</styleSheet>";
        const std::string path = Package("formate.xlsx", {
            {"xl/workbook.xml", testkit::HostileWorkbookXml(R"(<sheet name="Daten" r:id="rId1"/>)")},
            {"xl/_rels/workbook.xml.rels", testkit::kHostileRels},
            {"xl/styles.xml", styles},
            {"xl/worksheets/sheet1.xml", testkit::HostileSheetXml(R"(<row r="1"><c r="A1" s="1"><v>45306</v></c></row>)")},
        });
        bool truncated = false;
        const std::string text = XlsxToText(path, 5000, truncated);
        EXPECT_NE(text.find(c.date ? "\r\n2024-01-15\r\n" : "\r\n45306\r\n"), std::string::npos) << text;
    }
}

TEST_F(HostileWorkbookTest, OneSharedStringNamedByManyCellsIsKeptOnce) {
    // 4 MiB of text named by 400 cells: copied into each cell before the text's
    // bound is checked, that is 1.6 GB.
    const fs::path p = FDir / "verweise.xlsx";
    testkit::WriteSharedStringFanOut(p, 4u << 20, 400);
    EXPECT_LT(fs::file_size(p), 16u << 10);
    std::size_t size = 0;
    bool truncated = false;
    const long peakKb = testkit::PeakKbOfChild([&] {
        const std::string text = XlsxToText(p, 5000, truncated);
        if (!truncated || text.size() > kXlsxDefaultOutputBytes + 1) throw std::runtime_error("unbounded");
    });
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 400 * 1024);
    const std::string text = XlsxToText(p, 5000, truncated, 1 << 20);
    size = text.size();
    EXPECT_TRUE(truncated);
    EXPECT_LE(size, (1u << 20) + 1);
    EXPECT_TRUE(text.starts_with("=== Tabellenblatt \"Daten\" (400 Zeilen, Spalten durch Tabulator getrennt) ===\r\nxxxx"));

    TAttachment a(p.string());
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
    EXPECT_TRUE(a.Text().ends_with("xxx\r\n... (gekürzt)"));
}

TEST_F(HostileWorkbookTest, HeadingsCountAgainstTheBound) {
    const fs::path p = FDir / "koepfe.xlsx";
    testkit::WriteManySheetsOnOnePart(p, 200000);
    EXPECT_LT(fs::file_size(p), 32u << 10);
    bool truncated = false;
    const std::string text = XlsxToText(p, 5000, truncated, 1 << 20);
    EXPECT_TRUE(truncated);
    EXPECT_LE(text.size(), (1u << 20) + 128);
    const std::string block = "=== Tabellenblatt \"Blatt\" (0 Zeilen, Spalten durch Tabulator getrennt) ===\r\n\r\n";
    EXPECT_EQ(text.substr(0, 2 * block.size()), block + block);
}

TEST_F(HostileWorkbookTest, SheetsNamingOnePartShowItEachTime) {
    const std::string rels = R"(<Relationships><Relationship Id="a" Target="worksheets/a.xml"/>)"
                             R"(<Relationship Id="b" Target="worksheets/b.xml"/><Relationship Id="c" Target="leer.xml"/></Relationships>)";
    const std::string path = Package("wieder.xlsx", {
        {"xl/workbook.xml", testkit::HostileWorkbookXml(R"(<sheet name="A1" r:id="a"/><sheet name="A2" r:id="a"/>)"
                                                        R"(<sheet name="L" r:id="c"/><sheet name="B" r:id="b"/>)"
                                                        R"(<sheet name="A3" r:id="a"/><sheet name="L2" r:id="c"/>)")},
        {"xl/_rels/workbook.xml.rels", rels},
        {"xl/sharedStrings.xml", "<sst><si><t>eins</t></si><si><t>zwei</t></si></sst>"},
        {"xl/worksheets/a.xml", testkit::HostileSheetXml(R"(<row><c r="B2" t="s"><v>1</v></c><c r="A1" t="s"><v>0</v></c></row>)")},
        {"xl/worksheets/b.xml", testkit::HostileSheetXml(R"(<row><c r="A1"><v>7</v></c></row>)")},
        {"xl/leer.xml", ""},
    });
    auto block = [](const std::string& name, const std::string& rows, int count) {
        return "=== Tabellenblatt \"" + name + "\" (" + std::to_string(count) +
               " Zeilen, Spalten durch Tabulator getrennt) ===\r\n" + rows + "\r\n";
    };
    const std::string a = "eins\r\n\tzwei\r\n";
    bool truncated = true;
    EXPECT_EQ(XlsxToText(path, 5000, truncated),
              block("A1", a, 2) + block("A2", a, 2) + block("B", "7\r\n", 1) + block("A3", a, 2));
    EXPECT_FALSE(truncated);
    // With a row limit of one (the first row met is row 2), each copy is cut as the part was.
    const std::string cut = "\tzwei\r\n... (weitere Zeilen weggelassen, höchstens 1 Zeilen je Blatt)\r\n";
    EXPECT_EQ(XlsxToText(path, 1, truncated),
              block("A1", cut, 1) + block("A2", cut, 1) + block("B", "7\r\n", 1) + block("A3", cut, 1));
    EXPECT_TRUE(truncated);
}

TEST_F(HostileWorkbookTest, LongSheetNameIsCut) {
    const fs::path p = FDir / "name.xlsx";
    testkit::WriteLongSheetName(p, 1u << 20);
    bool truncated = true;
    EXPECT_EQ(XlsxToText(p, 5000, truncated),
              "=== Tabellenblatt \"" + std::string(99, 'N') +
                  "…\" (1 Zeilen, Spalten durch Tabulator getrennt) ===\r\n1\r\n\r\n");
    EXPECT_FALSE(truncated);

    // A name of exactly the length kept stays whole; one character is UTF-16 units.
    std::string name;
    for (int i = 0; i < 49; ++i) name += "\xF0\x9F\x98\x80";  // 98 units
    name += "&#228;&#xE4;";
    const std::string path = Package("genau.xlsx", {
        {"xl/workbook.xml", testkit::HostileWorkbookXml("<sheet name=\"" + name + R"(" r:id="rId1"/>)")},
        {"xl/_rels/workbook.xml.rels", testkit::kHostileRels},
        {"xl/worksheets/sheet1.xml", testkit::HostileSheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")},
    });
    const std::string text = XlsxToText(path, 5000, truncated);
    EXPECT_TRUE(text.starts_with("=== Tabellenblatt \"" + name.substr(0, 49 * 4) + "ää\" (1 Zeilen")) << text;
}

TEST_F(HostileWorkbookTest, SharedStringsBeyondThePartLimitAreReadAsFarAsTheRowsNeed) {
    // 2.3 million strings, 75 MB of shared-string part: more than one part may
    // hold when read whole. The first 5000 rows name the first 5000 strings.
    const fs::path p = FDir / "gross.xlsx";
    testkit::WriteLargeSharedStringTable(p, 2300000, 6000);
    bool truncated = false;
    const std::string text = XlsxToText(p, 5000, truncated);
    EXPECT_TRUE(truncated);
    EXPECT_TRUE(text.starts_with("=== Tabellenblatt \"Liste\" (5000 Zeilen, Spalten durch Tabulator getrennt) ===\r\n"
                                 "Eintrag 0\t1\r\nEintrag 1\t2\r\n"));
    EXPECT_TRUE(text.ends_with("Eintrag 4999\t5000\r\n"
                               "... (weitere Zeilen weggelassen, höchstens 5000 Zeilen je Blatt)\r\n\r\n"));

    // Strings named out of order, the last one near the part's end.
    const fs::path q = FDir / "verstreut.xlsx";
    testkit::WriteLargeSharedStringTable(q, 2300000, 3, 1149999);
    const std::string spread = XlsxToText(q, 5000, truncated);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(spread, "=== Tabellenblatt \"Liste\" (3 Zeilen, Spalten durch Tabulator getrennt) ===\r\n"
                      "Eintrag 0\t1\r\nEintrag 1149999\t2\r\nEintrag 2299998\t3\r\n\r\n");

    TAttachment a(p.string());
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
}
