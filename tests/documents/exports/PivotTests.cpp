/*
 * Tests for pivot layouts computed in memory and for pivot tables written into a saved workbook.
 * ComputePivot runs on an export table, and GridJson turns its grid into JSON so a whole layout
 * compares against one literal. The automation tests build a workbook with TExcelWorkbookBuilder,
 * fill a TPivotSpec and call CreateExcelPivot. They then read the file back through a Python
 * script, unzip and the package's XML parts. Failure cases check the exact message, that the
 * opened flag ends false and that the file bytes stay unchanged.
 */
#include <cmath>
#include <tuple>
#include <gtest/gtest.h>

#include "common/TextFile.h"
#include "documents/exports/ExcelAutomation.h"
#include "documents/exports/ExcelWorkbookBuilder.h"
#include "documents/exports/PivotLayout.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

using testkit::SalesTable;

// The grid as JSON: texts as strings, numbers as numbers, dates as ISO strings, empty as null.
Json GridJson(const TPivotLayout& layout) {
    Json grid = Json::array();
    for (const auto& row : layout.Grid) {
        Json line = Json::array();
        for (const auto& v : row) {
            switch (v.Kind) {
                case TPivotValueKind::pvEmpty: line.push_back(nullptr); break;
                case TPivotValueKind::pvNumber: line.push_back(v.Number); break;
                case TPivotValueKind::pvDate: line.push_back(FormatSerialDateIso(v.Number)); break;
                case TPivotValueKind::pvText: line.push_back(v.Text); break;
            }
        }
        grid.push_back(line);
    }
    return grid;
}

TEST(PivotLayout, AggregatesLikeASpreadsheet) {
    // rows and columns hold column indexes of the sales table; each data entry gives a source
    // column, its caption and the function; expected is the whole grid as JSON.
    struct Case {
        std::vector<int> rows, columns;
        std::vector<TPivotDataField> data;
        const char* expected;
    };
    // The header cells show column 0 as Kurs, 1 as Ort, 2 as Umsatz and 3 as Teilnehmer. Count
    // differs from the other functions: Excel counts 2, yet its average, minimum and maximum are
    // all 100. So one Excel value is counted without being a number, and the total average is
    // 170.5 / 5 = 34.1 although the count is 6. With two row fields the outer item repeats on
    // every line, and Excel/Hamburg still gets a line with an empty sum.
    const Case cases[] = {
        {{0}, {}, {{2, "Summe Umsatz", kXlSum}},
         R"j([["Kurs","Summe Umsatz"],["Access",25.5],["Excel",100],["Word",40],["(Leer)",5],["Gesamtergebnis",170.5]])j"},
        {{0}, {}, {{2, "Durchschnitt Umsatz", kXlAverage}},
         R"j([["Kurs","Durchschnitt Umsatz"],["Access",25.5],["Excel",100],["Word",20],["(Leer)",5],["Gesamtergebnis",34.1]])j"},
        {{0}, {}, {{2, "Minimum Umsatz", kXlMin}, {2, "Maximum Umsatz", kXlMax}},
         R"j([["Kurs","Minimum Umsatz","Maximum Umsatz"],["Access",25.5,25.5],["Excel",100,100],["Word",-10,50],["(Leer)",5,5],["Gesamtergebnis",-10,100]])j"},
        {{0}, {}, {{2, "Anzahl Umsatz", kXlCount}},
         R"j([["Kurs","Anzahl Umsatz"],["Access",1],["Excel",2],["Word",2],["(Leer)",1],["Gesamtergebnis",6]])j"},
        {{1}, {}, {{3, "Durchschnitt Teilnehmer", kXlAverage}, {2, "Minimum Umsatz", kXlMin}},
         R"j([["Ort","Durchschnitt Teilnehmer","Minimum Umsatz"],["Berlin",2.5,-10],["Hamburg",1.5,50],["Gesamtergebnis",2.1666666666666665,-10]])j"},
        {{0, 1}, {}, {{2, "Summe Umsatz", kXlSum}},
         R"j([["Kurs","Ort","Summe Umsatz"],["Access","Berlin",25.5],["Excel","Berlin",100],["Excel","Hamburg",null],["Word","Berlin",-10],["Word","Hamburg",50],["(Leer)","Berlin",5],["Gesamtergebnis",null,170.5]])j"},
        {{0}, {1}, {{2, "Summe Umsatz", kXlSum}},
         R"j([["Summe Umsatz","Ort",null,null],["Kurs","Berlin","Hamburg","Gesamtergebnis"],["Access",25.5,null,25.5],["Excel",100,null,100],["Word",-10,50,40],["(Leer)",5,null,5],["Gesamtergebnis",120.5,50,170.5]])j"},
        {{1}, {0}, {{2, "Durchschnitt Umsatz", kXlAverage}},
         R"j([["Durchschnitt Umsatz","Kurs",null,null,null,null],["Ort","Access","Excel","Word","(Leer)","Gesamtergebnis"],["Berlin",25.5,100,-10,5,30.125],["Hamburg",null,null,50,null,50],["Gesamtergebnis",25.5,100,20,5,34.1]])j"},
        // Two data fields beside a column field: the data fields are the innermost column level.
        {{0}, {1}, {{2, "Summe Umsatz", kXlSum}, {3, "Summe Teilnehmer", kXlSum}},
         R"j([[null,"Ort","Werte",null,null,null,null],
              [null,"Berlin",null,"Hamburg",null,"Gesamtergebnis - Summe Umsatz","Gesamtergebnis - Summe Teilnehmer"],
              ["Kurs","Summe Umsatz","Summe Teilnehmer","Summe Umsatz","Summe Teilnehmer",null,null],
              ["Access",25.5,null,null,null,25.5,null],["Excel",100,7,null,1,100,8],["Word",-10,2,50,2,40,4],
              ["(Leer)",5,1,null,null,5,1],["Gesamtergebnis",120.5,10,50,3,170.5,13]])j"},
    };
    const TExportTable sales = SalesTable();
    for (const auto& c : cases) {
        const TPivotLayout layout = ComputePivot(sales, c.rows, c.columns, c.data);
        const Json grid = GridJson(layout);
        const Json expected = Json::parse(c.expected);
        // The row count is asserted first so the loop below never indexes past the end of
        // expected.
        ASSERT_EQ(grid.size(), expected.size()) << grid.dump();
        for (std::size_t r = 0; r < grid.size(); ++r)
            for (std::size_t i = 0; i < grid[r].size(); ++i) {
                // Numbers compare within 1e-9 because averages such as 13 / 6 = 2.1666666666666665
                // are not exact in binary; every other cell, null included, must match exactly.
                if (grid[r][i].is_number() && expected[r][i].is_number())
                    EXPECT_NEAR(grid[r][i].get<double>(), expected[r][i].get<double>(), 1e-9) << grid.dump();
                else
                    EXPECT_EQ(grid[r][i], expected[r][i]) << grid.dump();
            }
    }
}

// Each column field is a header row of its own, and so are several data fields;
// an outer item stands above the first column of its group, as spreadsheet
// programs show it after a refresh.
TEST(PivotLayout, EveryColumnLevelHasAHeaderRow) {
    // Excel occurs in two years and Word in one, so the outer Kurs level spans column groups of
    // different width.
    TExportTable t("T");
    for (const char* c : {"Ort", "Kurs", "Jahr", "Umsatz", "Plätze"}) t.AddColumn(c);
    const std::tuple<const char*, const char*, double, double, double> rows[] = {
        {"Berlin", "Excel", 2023, 10, 1}, {"Berlin", "Word", 2024, 20, 2}, {"Hamburg", "Excel", 2024, 5, 3}};
    for (const auto& [ort, kurs, jahr, umsatz, plaetze] : rows)
        t.AddRow({TExportCell::FromText(ort), TExportCell::FromText(kurs), TExportCell::FromNumber(jahr),
                  TExportCell::FromNumber(umsatz), TExportCell::FromNumber(plaetze)});
    struct Case {
        std::vector<TPivotDataField> data;
        int headerRows, levels;
        const char* expected;
        std::vector<std::string> names;
    };
    // One data field gives three header rows: caption and column field names, then Kurs items,
    // then Jahr items beside the Ort label. A second data field adds a fourth header row and a
    // third column level, and each value name gains the data caption. Excel stands above its first
    // column only, leaving null over its 2024 column.
    const Case cases[] = {
        {{{3, "Summe Umsatz", kXlSum}}, 3, 2,
         R"j([["Summe Umsatz","Kurs","Jahr",null,null],[null,"Excel",null,"Word","Gesamtergebnis"],
              ["Ort",2023,2024,2024,null],["Berlin",10,null,20,30],["Hamburg",null,5,null,5],
              ["Gesamtergebnis",10,5,20,35]])j",
         {"Excel / 2023", "Excel / 2024", "Word / 2024"}},
        {{{3, "Summe Umsatz", kXlSum}, {4, "Summe Plätze", kXlSum}}, 4, 3,
         R"j([[null,"Kurs","Jahr","Werte",null,null,null,null,null],
              [null,"Excel",null,null,null,"Word",null,"Gesamtergebnis - Summe Umsatz","Gesamtergebnis - Summe Plätze"],
              [null,2023,null,2024,null,2024,null,null,null],
              ["Ort","Summe Umsatz","Summe Plätze","Summe Umsatz","Summe Plätze","Summe Umsatz","Summe Plätze",null,null],
              ["Berlin",10,1,null,null,20,2,30,3],["Hamburg",null,null,5,3,null,null,5,3],
              ["Gesamtergebnis",10,1,5,3,20,2,35,6]])j",
         {"Excel / 2023 - Summe Umsatz", "Excel / 2023 - Summe Plätze", "Excel / 2024 - Summe Umsatz",
          "Excel / 2024 - Summe Plätze", "Word / 2024 - Summe Umsatz", "Word / 2024 - Summe Plätze"}},
    };
    for (const auto& c : cases) {
        // Ort is the single row field, and Kurs then Jahr are the column fields, outer before
        // inner.
        const TPivotLayout layout = ComputePivot(t, {0}, {1, 2}, c.data);
        EXPECT_EQ(GridJson(layout), Json::parse(c.expected));
        EXPECT_EQ(layout.HeaderRows, c.headerRows);
        EXPECT_EQ(layout.ColumnLevels, c.levels);
        EXPECT_EQ(layout.ValueNames, c.names);
        // Header cells are bold exactly when they hold something, so blank padding cells stay
        // plain.
        for (int r = 0; r < layout.HeaderRows; ++r)
            for (const auto& v : layout.Grid[static_cast<std::size_t>(r)])
                EXPECT_EQ(v.Bold, v.Kind != TPivotValueKind::pvEmpty) << r;
    }
}

TEST(PivotLayout, ItemsSortNumbersFirstThenGermanTextThenBlank) {
    TExportTable t("T");
    t.AddColumn("Wert");
    for (const auto& cell : {TExportCell::FromText("Zebra"), TExportCell::FromNumber(3), TExportCell::FromText("Äpfel"),
                             TExportCell::FromText(""), TExportCell::FromText("Apfel"), TExportCell::FromNumber(-1),
                             TExportCell::FromText("birne"), TExportCell::FromDate(45306)})
        t.AddRow({cell});
    const TPivotLayout layout = ComputePivot(t, {0}, {}, {{0, "Anzahl", kXlCount}});
    std::vector<std::string> labels;
    // RowItems[0] holds the items of the first row field in their sorted order, and Label gives
    // each one's display text.
    for (const auto& item : layout.RowItems[0]) labels.push_back(item.Label());
    // The numbers come first in ascending order, and the date with serial 45306 follows 3. German
    // text order comes next: Apfel precedes Äpfel, and birne sorts before Zebra regardless of
    // case. The empty text becomes (Leer) at the end.
    EXPECT_EQ(labels, (std::vector<std::string>{"-1", "3", "15.01.2024", "Apfel", "Äpfel", "birne", "Zebra", "(Leer)"}));
}

// On refresh, spreadsheet programs make one item of "Köln", "köln" and "KÖLN"
// and show the spelling seen first: the written values must be the same.
TEST(PivotLayout, TextsThatDifferOnlyInLetterCaseAreOneItem) {
    TExportTable t("T");
    t.AddColumn("Ort");
    t.AddColumn("Kurs");
    t.AddColumn("Umsatz");
    const std::tuple<const char*, const char*, double> rows[] = {
        {"köln", "Excel", 10}, {"Berlin", "excel", 5}, {"Köln", "EXCEL", 20}, {"KÖLN", "Word", 1}, {"berlin", "Word", 2}};
    for (const auto& [ort, kurs, umsatz] : rows)
        t.AddRow({TExportCell::FromText(ort), TExportCell::FromText(kurs), TExportCell::FromNumber(umsatz)});
    // Spellings merge into one item: köln sums 10 + 20 under Excel plus 1 under Word, and excel's
    // 5 joins the Excel column. Each merged row and column shows the spelling met first, so köln
    // and Excel label them.
    const Json grid = GridJson(ComputePivot(t, {0}, {1}, {{2, "Summe Umsatz", kXlSum}}));
    EXPECT_EQ(grid, Json::parse(R"j([["Summe Umsatz","Kurs",null,null],["Ort","Excel","Word","Gesamtergebnis"],
        ["Berlin",5.0,2.0,7.0],["köln",30.0,1.0,31.0],["Gesamtergebnis",35.0,3.0,38.0]])j"));
}

TEST(PivotLayout, GroupsWithoutAnythingToSummariseStayEmpty) {
    TExportTable t("T");
    t.AddColumn("Kurs");
    t.AddColumn("Wert");
    // Group A has only a text value, and group B has no Wert cell at all.
    t.AddRow({TExportCell::FromText("A"), TExportCell::FromText("n.v.")});
    t.AddRow({TExportCell::FromText("B")});
    for (int function : {kXlSum, kXlAverage, kXlMin, kXlMax, kXlCount}) {
        const Json grid = GridJson(ComputePivot(t, {0}, {}, {{1, "W", function}}));
        // Only count gives A a value, 1 for the text; every other function leaves A empty rather
        // than writing 0, and B stays empty for all five.
        EXPECT_EQ(grid[1][1], function == kXlCount ? Json(1.0) : Json()) << function;
        EXPECT_EQ(grid[2][1], Json()) << function;
    }
}

TEST(ExcelAutomation, FunctionNamesAndQuoting) {
    // Captions accept English and German names, ignoring case and surrounding spaces; an unknown
    // or empty name falls back to Anzahl.
    const std::pair<const char*, const char*> captions[] = {
        {" SUM ", "Summe"}, {"summe", "Summe"}, {"Mittelwert", "Durchschnitt"}, {"avg", "Durchschnitt"},
        {"MIN", "Minimum"}, {"maximum", "Maximum"}, {"median", "Anzahl"}, {"", "Anzahl"}};
    for (const auto& [name, caption] : captions) EXPECT_EQ(PivotFunctionCaption(name), caption) << name;
    EXPECT_EQ(PivotFunctionCode("avg"), -4106);
    EXPECT_EQ(PivotFunctionCode("x"), -4112);
    // An apostrophe inside a sheet name is doubled, and the whole name is wrapped in apostrophes,
    // the form cell references use.
    EXPECT_EQ(QuoteSheetName("Q1'24"), "'Q1''24'");
    // Taken names compare ignoring case, so with pivot and PIVOT 2 present a blank request becomes
    // Pivot 3. Names are cut to 28 characters, or to 26 when " 2" must fit. Brackets become
    // spaces, and a name with nothing usable becomes Pivot.
    EXPECT_EQ(UniquePivotSheetName({"Daten", "Pivot"}, "Pivot"), "Pivot 2");
    EXPECT_EQ(UniquePivotSheetName({"Daten", "pivot", "PIVOT 2"}, "  "), "Pivot 3");
    EXPECT_EQ(UniquePivotSheetName({"Daten"}, std::string(40, 'p')), std::string(28, 'p'));
    EXPECT_EQ(UniquePivotSheetName({std::string(28, 'p')}, std::string(40, 'p')), std::string(26, 'p') + " 2");
    EXPECT_EQ(UniquePivotSheetName({}, "Aus[wertung]"), "Aus wertung");
    EXPECT_EQ(UniquePivotSheetName({}, "???"), "Pivot");
    EXPECT_TRUE(ExcelAvailable());
}

// Bundles the temporary folder that holds one test's workbook, the file's path and the spec handed
// to CreateExcelPivot.
struct TPivotWorkbook {
    fakes::TTempFolder temp;
    std::filesystem::path path;
    TPivotSpec spec;
};

void WriteSalesWorkbook(TPivotWorkbook& book, const std::string& sheetName = "Umsatz") {
    // Writes the sales table under the given sheet name plus a second sheet, Weiteres. It then
    // copies the first sheet's name, row count and column count into the spec, so tests only add
    // fields.
    book.path = book.temp.Path() / "umsatz.xlsx";
    TExcelWorkbookBuilder builder;
    TExportTable sales = SalesTable();
    sales.SetName(sheetName);
    builder.AddTable(std::make_unique<TExportTable>(std::move(sales)));
    builder.AddSheet("Weiteres").AddColumn("x");
    builder.SaveToFile(book.path);
    // The name is read back from the builder after saving, so the spec holds the name as the
    // builder wrote it.
    book.spec.SheetName = builder.Sheet(0).Name();
    book.spec.RowCount = builder.Sheet(0).RowCount();
    book.spec.ColumnCount = builder.Sheet(0).ColumnCount();
    book.spec.PivotSheetName = "Pivot";
}

void WriteOneSheet(TPivotWorkbook& book, std::vector<std::string> columns, std::vector<TExportRow> rows) {
    // Only writes a single sheet named Daten and leaves book.spec untouched; callers fill the
    // whole spec themselves.
    book.path = book.temp.Path() / "daten.xlsx";
    TExcelWorkbookBuilder builder;
    auto& t = builder.AddSheet("Daten");
    for (auto& c : columns) t.AddColumn(std::move(c));
    for (auto& r : rows) t.AddRow(std::move(r));
    builder.SaveToFile(book.path);
}

void ExpectPivotFailure(TPivotWorkbook& book, const std::string& message) {
    // opened starts true, so the final check proves CreateExcelPivot sets it to false when it
    // throws rather than leaving it alone.
    bool opened = true;
    try {
        CreateExcelPivot(book.path, book.spec, opened);
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const EExcelAutomation& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_FALSE(opened);
}

void ExpectSoundPackage(const std::filesystem::path& path) {
    // unzip must test the archive without errors, and every part must report no XML problems.
    EXPECT_EQ(testkit::RunProgram({"unzip", "-tq", path.string()}).ExitCode, 0);
    for (const auto& [name, bytes] : testkit::UnzipAll(path)) EXPECT_EQ(testkit::XmlProblems(bytes), "") << name;
}

TEST(ExcelAutomation, PivotSheetWithChartOpensInOpenpyxl) {
    TPivotWorkbook book;
    WriteSalesWorkbook(book, "Q1 Umsatz's");
    book.spec.RowFields = {"Kurs"};
    book.spec.ColumnFields = {"Ort", "Kurs"};  // Kurs is a row field already
    book.spec.ValueFields = {"Umsatz"};
    book.spec.FunctionName = "sum";
    book.spec.Chart = true;
    bool opened = true;
    const std::string summary = CreateExcelPivot(book.path, book.spec, opened);
    EXPECT_FALSE(opened);
    // Kurs is given as both row and column field but is used once, so the summary counts 2 fields:
    // Kurs and Ort.
    EXPECT_EQ(summary, "Pivot-Tabelle \"Pivot3\" auf Blatt \"Pivot\" angelegt (2 Felder, 1 Wertfelder, mit Diagramm).");
    ExpectSoundPackage(book.path);
    const Json wb = Json::parse(testkit::RunPythonCheck("read_xlsx.py", {book.path.string()}));
    // The pivot sheet is inserted right after the source sheet, pushing Weiteres to third place.
    ASSERT_EQ(wb["sheets"].size(), 3u);
    EXPECT_EQ(wb["sheets"][0]["name"], "Q1 Umsatz's");
    const Json& pivot = wb["sheets"][1];
    EXPECT_EQ(pivot["name"], "Pivot");
    EXPECT_EQ(wb["sheets"][2]["name"], "Weiteres");
    EXPECT_EQ(pivot["charts"], 1);
    ASSERT_EQ(pivot["series"].size(), 2u);
    // The Hamburg series takes its name from header cell C4 and its values from C5:C8. The
    // categories A5:A8 are the four Kurs items, leaving out the total row.
    EXPECT_EQ(pivot["series"][1], Json::parse(R"j({"name_ref":"'Pivot'!$C$4","name":"Hamburg",
        "categories":"'Pivot'!$A$5:$A$8","values":"'Pivot'!$C$5:$C$8"})j"));
    // Row 1 holds a title and row 2 is blank, so the pivot table starts at A3.
    EXPECT_EQ(pivot["rows"][0][0], "Pivot-Auswertung: Q1 Umsatz's");
    EXPECT_EQ(pivot["rows"][1][0], nullptr);
    EXPECT_EQ(pivot["rows"][2], Json::parse(R"(["Summe Umsatz","Ort",null,null])"));
    EXPECT_EQ(pivot["rows"][3], Json::parse(R"(["Kurs","Berlin","Hamburg","Gesamtergebnis"])"));
    EXPECT_EQ(pivot["rows"][8], Json::parse(R"(["Gesamtergebnis",120.5,50,170.5])"));
    EXPECT_NE(std::find(pivot["bold"].begin(), pivot["bold"].end(), "A1"), pivot["bold"].end());
    ASSERT_EQ(pivot["pivots"].size(), 1u);
    // A3:D9 is 4 columns (Kurs, Berlin, Hamburg, Gesamtergebnis) by 7 rows: two header rows, four
    // Kurs items and the total. The source A1:D8 is the header plus 7 data rows over 4 columns.
    // items lists item indexes for the row and column fields and null for the two unused fields.
    EXPECT_EQ(pivot["pivots"][0], Json::parse(R"j({"name":"Pivot3","location":"A3:D9","style":"PivotStyleMedium2",
        "rows":[0],"columns":[1],"data":[["Summe Umsatz",2,"sum"]],"refresh_on_load":true,
        "source":["Q1 Umsatz's","A1:D8"],"items":[[0,1,2,3],[0,1],null,null]})j"));
    const auto parts = testkit::UnzipAll(book.path);
    // The chart part must repeat the category reference and be a clustered column chart.
    EXPECT_NE(parts.at("xl/charts/chart1.xml").find("<c:f>'Pivot'!$A$5:$A$8</c:f>"), std::string::npos);
    EXPECT_NE(parts.at("xl/charts/chart1.xml").find("<c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"),
              std::string::npos);
    EXPECT_NE(parts.at("xl/drawings/drawing1.xml").find("cx=\"6604000\" cy=\"4064000\""), std::string::npos);
}

// The refreshed pivot has three header rows here; the table's location, its
// first data row and the chart's ranges must agree with them.
TEST(ExcelAutomation, TwoDataFieldsAndAColumnFieldHaveThreeHeaderRows) {
    TPivotWorkbook book;
    WriteSalesWorkbook(book);
    book.spec.RowFields = {"Kurs"};
    book.spec.ColumnFields = {"Ort"};
    book.spec.ValueFields = {"Umsatz", "Teilnehmer"};
    book.spec.FunctionName = "sum";
    book.spec.Chart = true;
    bool opened = true;
    EXPECT_EQ(CreateExcelPivot(book.path, book.spec, opened),
              "Pivot-Tabelle \"Pivot3\" auf Blatt \"Pivot\" angelegt (2 Felder, 2 Wertfelder, mit Diagramm).");
    ExpectSoundPackage(book.path);
    const Json wb = Json::parse(testkit::RunPythonCheck("read_xlsx.py", {book.path.string()}));
    const Json& pivot = wb["sheets"][1];
    // The header here takes sheet rows 3 to 5, so the body starts at row 6.
    EXPECT_EQ(pivot["rows"][2], Json::parse(R"([null,"Ort","Werte",null,null,null,null])"));
    EXPECT_EQ(pivot["rows"][3], Json::parse(R"j([null,"Berlin",null,"Hamburg",null,"Gesamtergebnis - Summe Umsatz",
        "Gesamtergebnis - Summe Teilnehmer"])j"));
    EXPECT_EQ(pivot["rows"][4],
              Json::parse(R"(["Kurs","Summe Umsatz","Summe Teilnehmer","Summe Umsatz","Summe Teilnehmer",null,null])"));
    EXPECT_EQ(pivot["rows"][5], Json::parse(R"(["Access",25.5,null,null,null,25.5,null])"));
    EXPECT_EQ(pivot["rows"][9], Json::parse(R"(["Gesamtergebnis",120.5,10,50,3,170.5,13])"));
    ASSERT_EQ(pivot["pivots"].size(), 1u);
    // A3:G10 spans 7 columns and 3 header rows + 4 items + total = 8 rows. The column fields are
    // Ort, field 1, followed by -2, which the spreadsheet format uses for the values level.
    EXPECT_EQ(pivot["pivots"][0]["location"], "A3:G10");
    EXPECT_EQ(pivot["pivots"][0]["columns"], Json::parse("[1,-2]"));
    const std::string table = testkit::UnzipAll(book.path).at("xl/pivotTables/pivotTable1.xml");
    // These offsets count from A3: first data row 3 is sheet row 6, and first data column 1 is
    // column B.
    EXPECT_NE(table.find("firstHeaderRow=\"1\" firstDataRow=\"3\" firstDataCol=\"1\""), std::string::npos) << table;
    // Categories from the first body row on; each series named by its column item and data field.
    const Json expected = Json::parse(R"j([
        {"name_ref":null,"name":"Berlin - Summe Umsatz","categories":"'Pivot'!$A$6:$A$9","values":"'Pivot'!$B$6:$B$9"},
        {"name_ref":null,"name":"Berlin - Summe Teilnehmer","categories":"'Pivot'!$A$6:$A$9","values":"'Pivot'!$C$6:$C$9"},
        {"name_ref":null,"name":"Hamburg - Summe Umsatz","categories":"'Pivot'!$A$6:$A$9","values":"'Pivot'!$D$6:$D$9"},
        {"name_ref":null,"name":"Hamburg - Summe Teilnehmer","categories":"'Pivot'!$A$6:$A$9","values":"'Pivot'!$E$6:$E$9"}])j");
    // Only the four Ort-by-field columns become series, not the two total columns. Each name joins
    // two header texts and carries no cell reference.
    EXPECT_EQ(pivot["series"], expected);
}

TEST(ExcelAutomation, CountingWithoutValueFields) {
    struct Case {
        std::vector<std::string> rows;
        std::string expectedHeader;
    };
    // Without value fields a count is made. In the second case the lowercase teilnehmer still
    // resolves to a source column.
    const Case cases[] = {{{"Kurs"}, "Anzahl"}, {{"teilnehmer", "Ort"}, "Anzahl"}};
    for (const auto& c : cases) {
        TPivotWorkbook book;
        WriteSalesWorkbook(book);
        book.spec.RowFields = c.rows;
        bool opened = false;
        const std::string summary = CreateExcelPivot(book.path, book.spec, opened);
        // The summary reports one value field although none was given: the count itself.
        EXPECT_NE(summary.find("(" + std::to_string(c.rows.size()) + " Felder, 1 Wertfelder)."), std::string::npos);
        const Json wb = Json::parse(testkit::RunPythonCheck("read_xlsx.py", {book.path.string()}));
        EXPECT_EQ(wb["sheets"][1]["rows"][2].back(), c.expectedHeader);
    }
}

TEST(ExcelAutomation, CountFieldNamedAnzahl) {
    TPivotWorkbook book;
    WriteOneSheet(book, {"anzahl"}, {{TExportCell::FromNumber(1)}, {TExportCell::FromNumber(1)}});
    // The spec fields run: sheet name, row count, column count, row fields, column fields, value
    // fields, function name, chart flag and pivot sheet name. The empty last one still yields the
    // sheet Pivot.
    book.spec = {"Daten", 2, 1, {"anzahl"}, {}, {}, "", false, ""};
    bool opened = false;
    EXPECT_EQ(CreateExcelPivot(book.path, book.spec, opened),
              "Pivot-Tabelle \"Pivot2\" auf Blatt \"Pivot\" angelegt (1 Felder, 1 Wertfelder).");
    const Json wb = Json::parse(testkit::RunPythonCheck("read_xlsx.py", {book.path.string()}));
    // The default caption Anzahl would clash with the source column anzahl, so it becomes Anzahl
    // Datensätze. The item 1 occurs in both rows, hence the count 2.
    EXPECT_EQ(wb["sheets"][1]["rows"][2], Json::parse(R"(["anzahl","Anzahl Datensätze"])"));
    EXPECT_EQ(wb["sheets"][1]["rows"][3], Json::parse(R"([1,2])"));
}

TEST(ExcelAutomation, FailuresLeaveTheExportUntouched) {
    struct Case {
        int rowCount;
        std::vector<std::string> rows, values;
        std::string sheet, message;
    };
    const Case cases[] = {
        {0, {"Kurs"}, {}, "Umsatz", "Die Datentabelle ist leer; eine Pivot-Tabelle braucht mindestens eine Datenzeile."},
        {7, {}, {}, "Umsatz", "Für die Pivot-Tabelle ist mindestens ein Zeilenfeld anzugeben."},
        {7, {"Gibtsnicht"}, {}, "Umsatz", "Excel-Pivot: Das Feld „Gibtsnicht“ gibt es in der Datentabelle nicht."},
        {7, {"Kurs"}, {"Fehlt"}, "Umsatz", "Excel-Pivot: Das Feld „Fehlt“ gibt es in der Datentabelle nicht."},
        {7, {"Kurs"}, {}, "Anderes", "Excel-Pivot: Das Arbeitsblatt „Anderes“ fehlt in der Arbeitsmappe."},
    };
    for (const auto& c : cases) {
        TPivotWorkbook book;
        WriteSalesWorkbook(book);
        // The bytes are taken before the call and compared after it, so a failing call may not
        // leave a partly written workbook behind.
        const std::string before = ReadFileBytes(book.path);
        book.spec.RowCount = c.rowCount;
        book.spec.RowFields = c.rows;
        book.spec.ValueFields = c.values;
        book.spec.SheetName = c.sheet;
        ExpectPivotFailure(book, c.message);
        EXPECT_EQ(ReadFileBytes(book.path), before);
    }
}

TEST(ExcelAutomation, SourceRangesSpreadsheetsRefuseAreReported) {
    struct Case {
        std::vector<std::string> columns;
        int rowCount;
        std::string message;
    };
    // A header of only a space counts as missing and is reported by its column letter B. 1048576
    // data rows plus the header row exceed the 1048576 rows a worksheet holds.
    const Case cases[] = {
        {{"Kurs", " "}, 1,
         "Excel-Pivot: Die Spalte B der Datentabelle hat keine Überschrift; die Pivot-Tabelle braucht für jede Spalte "
         "eine."},
        {{"Kurs"}, 1048576, "Excel-Pivot: Der Datenbereich ist größer als ein Arbeitsblatt."},
    };
    for (const auto& c : cases) {
        TPivotWorkbook book;
        WriteOneSheet(book, c.columns, {{TExportCell::FromText("A"), TExportCell::FromNumber(1)}});
        book.spec = {"Daten", c.rowCount, static_cast<int>(c.columns.size()), {"Kurs"}, {}, {}, "", false, "Pivot"};
        ExpectPivotFailure(book, c.message);
    }
}

TEST(ExcelAutomation, DataFieldCaptionsAreUniqueAgainstSourceColumns) {
    TPivotWorkbook book;
    WriteOneSheet(book, {"Kurs", "Umsatz", "summe umsatz"},
                  {{TExportCell::FromText("A"), TExportCell::FromNumber(2), TExportCell::FromNumber(3)}});
    // Both value fields are Umsatz with Summe, which would give Summe Umsatz twice. The source
    // column summe umsatz already holds that caption ignoring case, so the two get (2) and (3).
    book.spec = {"Daten", 1, 3, {"Kurs"}, {}, {"Umsatz", "Umsatz"}, "Summe", false, "Pivot"};
    bool opened = false;
    CreateExcelPivot(book.path, book.spec, opened);
    const Json wb = Json::parse(testkit::RunPythonCheck("read_xlsx.py", {book.path.string()}));
    EXPECT_EQ(wb["sheets"][1]["rows"][2], Json::parse(R"j(["Kurs","Summe Umsatz (2)","Summe Umsatz (3)"])j"));
}

}  // namespace
}  // namespace quarvel
