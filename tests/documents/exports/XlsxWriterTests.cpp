/*
 * Builds workbooks with TExcelWorkbookBuilder, saves them and checks the resulting ZIP package in
 * several ways. Part bytes are compared with golden files, the archive and its XML are checked
 * through unzip and the test kit, and cell values, formats and layout are read back by openpyxl
 * through a Python helper. The cases cover sheet naming rules, column widths and cell references,
 * values a spreadsheet cannot hold, the row and column limits of a sheet, and what a failed save
 * leaves behind. Each test works in its own temporary folder.
 */
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/exports/ExcelWorkbookBuilder.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

using testkit::UnzipAll;

// Runs the read_xlsx.py helper on the package and parses its output; the tests read it as a list
// of sheets with name, freeze, filter, bold, widths and rows.
Json ReadWithOpenpyxl(const std::filesystem::path& path) {
    return Json::parse(testkit::RunPythonCheck("read_xlsx.py", {path.string()}));
}

// Checks every part, not just the sheet. unzip -tq must accept the archive, each part must show no
// XML problems and must not start with a UTF-8 byte order mark, and a failing part is named in the
// message.
void ExpectPackageSound(const std::filesystem::path& path) {
    EXPECT_EQ(testkit::RunProgram({"unzip", "-tq", path.string()}).ExitCode, 0);
    for (const auto& [name, bytes] : UnzipAll(path)) {
        EXPECT_EQ(testkit::XmlProblems(bytes), "") << name;
        EXPECT_FALSE(StartsWith(bytes, kUtf8Bom)) << name;
    }
}

// Flattens a part path into one golden file name, so "xl/worksheets/sheet1.xml" in folder
// "xlsx_sample" becomes "xlsx_sample/xl_worksheets_sheet1.xml".
std::string GoldenName(const std::string& folder, std::string part) {
    for (char& c : part)
        if (c == '/') c = '_';
    return folder + "/" + part;
}

TEST(XlsxWriter, PartsMatchTheGoldenPackage) {
    fakes::TTempFolder temp;
    // The sub/dir folders do not exist yet, so the save has to create them.
    const auto path = temp.Path() / "sub" / "dir" / "golden.xlsx";
    TExcelWorkbookBuilder builder;
    builder.AddTable(std::make_unique<TExportTable>(testkit::SampleTable()));
    // Besides the sample table, one sheet has columns but no rows and the next has neither.
    auto& columnsOnly = builder.AddSheet("Nur [Spalten]");
    columnsOnly.AddColumn("ID");
    columnsOnly.AddColumn("Wert");
    builder.AddSheet("???");
    builder.SaveToFile(path);
    const auto parts = UnzipAll(path);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : parts) {
        names.push_back(name);
        testkit::ExpectGolden(GoldenName("xlsx_sample", name), bytes);
    }
    // Eight parts in all, each of which the loop above has compared with its golden file.
    EXPECT_EQ(names.size(), 8u);
    ExpectPackageSound(path);

    // Saving again writes the same package again.
    builder.SaveToFile(path);
    // Equality of the whole package shows that a second save of the same builder writes the same
    // bytes.
    EXPECT_EQ(UnzipAll(path), parts);
}

TEST(XlsxWriter, EmptyWorkbookHasOneBareSheet) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "leer.xlsx";
    TExcelWorkbookBuilder builder;
    builder.SaveToFile(path);
    const auto parts = UnzipAll(path);
    // A builder without sheets still writes one sheet, named Tabelle1 with sheetId 1.
    testkit::ExpectGolden("xlsx_empty/sheet1.xml", parts.at("xl/worksheets/sheet1.xml"));
    EXPECT_NE(parts.at("xl/workbook.xml").find("<sheet name=\"Tabelle1\" sheetId=\"1\" r:id=\"rId1\"/>"),
              std::string::npos);
    ExpectPackageSound(path);
}

TEST(XlsxWriter, OpenpyxlSeesValuesFormatsAndLayout) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "sample.xlsx";
    TExcelWorkbookBuilder builder;
    builder.AddTable(std::make_unique<TExportTable>(testkit::SampleTable()));
    builder.SaveToFile(path);
    const Json book = ReadWithOpenpyxl(path);
    const Json& sheet = book["sheets"][0];
    EXPECT_EQ(sheet["name"], "Kurse");
    // The freeze at A2 keeps the header row in view, and the filter spans the header and three
    // data rows over six columns.
    EXPECT_EQ(sheet["freeze"], "A2");
    EXPECT_EQ(sheet["filter"], "A1:F4");
    EXPECT_EQ(sheet["bold"], Json::parse(R"(["A1","B1","C1","D1","E1","F1"])"));
    EXPECT_EQ(sheet["widths"], Json::parse(R"({"A":15,"B":8,"C":12,"D":8,"E":15,"F":18})"));
    // Dates come back as {"date": ...} objects and empty cells as null; the text cells hold XML
    // markup characters, quotes, a line break and a tab, which must survive escaping.
    const Json expected = Json::parse(R"([
        ["Name","Betrag","Beginn","Aktiv","Straße & Nr.","Notiz"],
        ["Müller <GmbH>",1234.5,{"date":"2024-01-15"},"Ja","Hauptstr. \"1\"","Zeile 1\nZeile\t2"],
        ["Kurz",42,null,null,null,null],
        [null,-0.1,null,"Nein","x","y"]])");
    EXPECT_EQ(sheet["rows"], expected);
}

TEST(XlsxWriter, WidthsAndReferences) {
    fakes::TTempFolder temp;
    TExcelWorkbookBuilder builder;
    auto& wide = builder.AddSheet("Breit");
    // With 28 columns the last one is AB (Z is 26, AA 27, AB 28). The 70-character header of
    // column 1 is capped at width 60, and the two-character "ID" still gets width 8.
    for (int i = 1; i <= 28; ++i) wide.AddColumn(i == 1 ? std::string(70, 'x') : i == 2 ? "ID" : "S" + std::to_string(i));
    wide.AddRow({TExportCell::FromText("a"), TExportCell::FromText("abc")});
    builder.SaveToFile(temp.Path() / "w.xlsx");
    const std::string sheet = UnzipAll(temp.Path() / "w.xlsx").at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"60\" customWidth=\"1\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("<col min=\"2\" max=\"2\" width=\"8\" customWidth=\"1\"/>"), std::string::npos);
    // The header cell of column 28 is inline text in style 1, and the filter reaches that last
    // column even though the data row fills only two cells.
    EXPECT_NE(sheet.find("<c r=\"AB1\" s=\"1\" t=\"inlineStr\">"), std::string::npos);
    EXPECT_NE(sheet.find("<autoFilter ref=\"A1:AB2\"/>"), std::string::npos);
}

TEST(XlsxWriter, ValuesNoSpreadsheetCanHoldAreMadeSafe) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "faults.xlsx";
    TExcelWorkbookBuilder builder;
    auto& t = builder.AddSheet("Daten");
    t.AddColumn("Wert");
    const std::string longText = std::string(32766, 'a') + "\xF0\x9F\x98\x80" + "bbb";  // emoji spans units 32767-32768
    // NaN and infinity must not reach the XML as text; rows 2 and 3 become empty row elements
    // instead.
    t.AddRow({TExportCell::FromNumber(NAN)});
    t.AddRow({TExportCell::FromNumber(INFINITY)});
    t.AddRow({TExportCell::FromDate(DateSerialFromYmd(1900, 2, 28))});
    t.AddRow({TExportCell::FromDate(DateSerialFromYmd(1900, 3, 1))});
    t.AddRow({TExportCell::FromText(longText)});
    t.AddRow({TExportCell::FromText("a\x01" "b\xEF\xBF\xBF" "c\xFF" "d")});
    builder.AddSheet("daten");   // same name without regard to case
    builder.AddSheet("DATEN");
    builder.SaveToFile(path);
    ExpectPackageSound(path);
    const std::string sheet = UnzipAll(path).at("xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheet.find("NaN"), std::string::npos);
    EXPECT_EQ(sheet.find("INF"), std::string::npos);
    EXPECT_NE(sheet.find("<row r=\"2\"></row><row r=\"3\"></row>"), std::string::npos);
    const Json book = ReadWithOpenpyxl(path);
    const Json& rows = book["sheets"][0]["rows"];
    // rows[0] is the header, so rows[3] is 28 February 1900, which comes back as the text
    // "28.02.1900", while 1 March 1900 stays a date.
    EXPECT_EQ(rows[3][0], "28.02.1900");
    EXPECT_EQ(rows[4][0], Json::parse(R"({"date":"1900-03-01"})"));
    // The text is cut before the emoji rather than inside it, so the cell holds only the 32766
    // a's, and the trailing bbb is gone as well.
    EXPECT_EQ(rows[5][0].get<std::string>(), std::string(32766, 'a'));
    // The control byte, the sequence EF BF BF and the lone byte FF are all removed, which leaves
    // abcd.
    EXPECT_EQ(rows[6][0], "abcd");
    // Names that clash without regard to case get a numbered suffix: the second becomes "daten
    // (2)" and the third "DATEN (3)".
    EXPECT_EQ(book["sheets"][1]["name"], "daten (2)");
    EXPECT_EQ(book["sheets"][2]["name"], "DATEN (3)");
}

// Readers show a tab or line break in a sheet name as a blank, so two names
// that differ only there would be one name to them.
TEST(XlsxWriter, ControlCharactersInSheetNamesAreBlanks) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "namen.xlsx";
    TExcelWorkbookBuilder builder;
    for (const char* name : {"Jan\nFeb", "Jan Feb", "Jan\tFeb", "\r\nMärz\r\n", "Apr\x01Mai"})
        builder.AddSheet(name).AddColumn("A");
    builder.SaveToFile(path);
    ExpectPackageSound(path);
    const Json book = ReadWithOpenpyxl(path);
    std::vector<std::string> names;
    for (const Json& sheet : book["sheets"]) names.push_back(sheet["name"]);
    // Line breaks and tabs become blanks, so the first three names collide and get (2) and (3).
    // The breaks around März are trimmed away, and \x01 is dropped rather than turned into a
    // blank.
    EXPECT_EQ(names, (std::vector<std::string>{"Jan Feb", "Jan Feb (2)", "Jan Feb (3)", "März", "AprMai"}));
}

// 16-digit whole numbers read back exactly; fractions keep 15 digits.
TEST(XlsxWriter, WholeNumbersUpTo2Pow53KeepEveryDigit) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "zahlen.xlsx";
    TExcelWorkbookBuilder builder;
    auto& t = builder.AddSheet("Zahlen");
    t.AddColumn("Wert");
    // 2^53 = 9007199254740992 is the largest whole number below which every integer is exact in a
    // double. 1e17 is only checked as a double, and 1/3 shows the cut to 15 digits.
    for (double v : {1234567890123456.0, 9007199254740992.0, -1000000000000001.0, 1e17, 1.0 / 3})
        t.AddRow({TExportCell::FromNumber(v)});
    builder.SaveToFile(path);
    const Json rows = ReadWithOpenpyxl(path)["sheets"][0]["rows"];
    EXPECT_EQ(rows[1][0].dump(), "1234567890123456");
    EXPECT_EQ(rows[2][0].dump(), "9007199254740992");
    EXPECT_EQ(rows[3][0].dump(), "-1000000000000001");
    EXPECT_EQ(rows[4][0].get<double>(), 1e17);
    EXPECT_EQ(rows[5][0].get<double>(), 0.333333333333333);
}

// A sheet holds 1,048,576 rows with the header and 16,384 columns; a table
// beyond that is refused before any file is written.
TEST(XlsxWriter, TablesLargerThanASheetAreRefused) {
    fakes::TTempFolder temp;
    struct Case {
        int Rows, Columns;
        const char* Error;  // empty: written
    } cases[] = {
        {1048575, 1, ""},
        {1048576, 1, "Die Tabelle „Daten“ hat 1.048.576 Datenzeilen; ein Excel-Arbeitsblatt fasst unter der "
                     "Überschriftenzeile höchstens 1.048.575 Zeilen."},
        {1, 16384, ""},
        {1, 16385, "Die Tabelle „Daten“ hat 16.385 Spalten; ein Excel-Arbeitsblatt fasst höchstens 16.384 Spalten."},
    };
    for (const auto& c : cases) {
        const auto path = temp.Path() / "gross.xlsx";
        // The previous written case left its file here; removing it lets the empty-folder check
        // below see only this case's result.
        std::filesystem::remove(path);
        TExcelWorkbookBuilder builder;
        builder.SetCompressionLevel(1);
        auto& t = builder.AddSheet("Daten");
        for (int i = 0; i < c.Columns; ++i) t.AddColumn("S");
        // Reserves room for all rows before up to a million AddRow calls.
        t.ReserveRows(static_cast<std::size_t>(c.Rows));
        // Empty rows suffice, because only their count matters to the limit.
        for (int i = 0; i < c.Rows; ++i) t.AddRow({});
        if (*c.Error == 0) {
            builder.SaveToFile(path);
            EXPECT_TRUE(std::filesystem::exists(path));
            continue;
        }
        try {
            builder.SaveToFile(path);
            ADD_FAILURE() << "written: " << c.Rows << " x " << c.Columns;
        } catch (const EExportError& e) {
            EXPECT_TRUE(StartsWith(e.what(), c.Error)) << e.what();
        }
        // A refused table leaves nothing in the folder, neither the package nor any other file.
        EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
    }
}

TEST(XlsxWriter, AFailedSaveLeavesNoPartialFile) {
    fakes::TTempFolder temp;
    const auto target = temp.Path() / "ordner.xlsx";  // a folder cannot be replaced by the package
    std::filesystem::create_directories(target / "inhalt");
    TExcelWorkbookBuilder builder;
    builder.AddSheet("A").AddColumn("x");
    EXPECT_THROW(builder.SaveToFile(target), EFileError);
    // The folder and its content survive the failed save.
    EXPECT_TRUE(std::filesystem::exists(target / "inhalt"));
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp.Path())) ++files;
    // Only the folder itself remains, so no partial or temporary file is left beside it.
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace quarvel
