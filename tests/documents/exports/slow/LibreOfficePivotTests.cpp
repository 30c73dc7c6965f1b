// Opens pivot workbooks in LibreOffice headless, which rebuilds the pivot table
// from our pivot parts and the source range, and compares what it shows with
// the values we wrote. Skipped when soffice is missing.
#include <cmath>
#include <gtest/gtest.h>

#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/exports/ExcelAutomation.h"
#include "documents/exports/ExcelWorkbookBuilder.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

using TGrid = std::vector<std::vector<std::string>>;

std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

// A cell as we name it: LibreOffice's English captions for the blank item, the
// totals and the data fields' button.
std::string AsWeNameIt(const std::string& cell) {
    if (cell == "(empty)") return "(Leer)";
    if (cell == "Total Result") return "Gesamtergebnis";
    if (cell == "Data") return "Werte";
    if (cell.starts_with("Total ")) return "Gesamtergebnis - " + cell.substr(6);
    return cell;
}

// The header of a pivot table placed in row 3: its rows up to the one whose
// first cell is the first row field.
TGrid PivotHeader(const TGrid& lines, const std::string& firstRowField) {
    TGrid header;
    for (std::size_t r = 2; r < lines.size(); ++r) {
        std::vector<std::string> row;
        for (const auto& cell : lines[r]) row.push_back(AsWeNameIt(cell));
        header.push_back(row);
        if (!row.empty() && row[0] == firstRowField) break;
    }
    return header;
}

// The body of a pivot table from its header line (first cell = first row field)
// to the grand total line, with labels filled down and named as we name them.
TGrid PivotBody(const TGrid& lines, const std::string& firstRowField, std::size_t labelColumns) {
    TGrid body;
    bool inBody = false;
    for (const auto& line : lines) {
        if (!inBody) {
            inBody = !line.empty() && line[0] == firstRowField;
            continue;
        }
        std::vector<std::string> row = line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = AsWeNameIt(row[i]);
            if (i < labelColumns && row[i].empty() && !body.empty() && row[0] != "Gesamtergebnis")
                row[i] = body.back()[i];
        }
        body.push_back(row);
        if (row[0] == "Gesamtergebnis") break;
    }
    return body;
}

TGrid OursFromOpenpyxl(const std::filesystem::path& path) {
    const Json book = Json::parse(testkit::RunPythonCheck("read_xlsx.py", {path.string()}));
    TGrid grid;
    for (const auto& row : book["sheets"][1]["rows"]) {
        std::vector<std::string> line;
        for (const auto& v : row)
            line.push_back(v.is_null() ? "" : v.is_string() ? v.get<std::string>() : InvariantFloatToStr(v.get<double>()));
        grid.push_back(line);
    }
    return grid;
}

TGrid FromLibreOffice(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto out = folder / "csv";
    const auto r = testkit::RunProgram(
        {"soffice", "-env:UserInstallation=file://" + (folder / "profil").string(), "--headless", "--convert-to",
         "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,2", "--outdir", out.string(),
         path.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    TGrid grid;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        for (const auto& line : SplitText(ReadTextFile(entry.path()), '\n'))
            if (!line.empty()) grid.push_back(SplitCsvLine(std::string(TrimmedView(line))));
    return grid;
}

void ExpectSameNumbers(const TGrid& ours, const TGrid& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_FALSE(ours.empty());
    for (std::size_t r = 0; r < ours.size(); ++r)
        for (std::size_t c = 0; c < std::max(ours[r].size(), theirs[r].size()); ++c) {
            const std::string a = c < ours[r].size() ? ours[r][c] : "";
            const std::string b = c < theirs[r].size() ? theirs[r][c] : "";
            char* endA = nullptr;
            char* endB = nullptr;
            const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
            if (!a.empty() && !b.empty() && *endA == 0 && *endB == 0) EXPECT_NEAR(x, y, 1e-9) << r << "/" << c;
            else EXPECT_EQ(a, b) << "row " << r << " column " << c;
        }
}

TEST(LibreOfficePivot, ShowsTheValuesWeComputed) {
    if (!testkit::ProgramAvailable("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    struct Case {
        std::vector<std::string> rows, columns, values;
        const char* function;
    };
    const Case cases[] = {
        {{"Kurs"}, {}, {"Umsatz"}, "sum"},
        {{"Kurs"}, {"Ort"}, {"Umsatz"}, "avg"},
        {{"Ort"}, {}, {"Umsatz", "Teilnehmer"}, "min"},
        {{"Kurs"}, {}, {"Umsatz", "Teilnehmer"}, "max"},
        {{"Kurs", "Ort"}, {}, {"Umsatz"}, "count"},
        {{"Ort"}, {}, {}, ""},
        {{"Kurs"}, {"Ort"}, {"Umsatz", "Teilnehmer"}, "sum"},
        {{"Kurs"}, {"Ort", "Teilnehmer"}, {"Umsatz"}, "sum"},
    };
    for (const auto& c : cases) {
        fakes::TTempFolder temp;
        const auto path = temp.Path() / "pivot.xlsx";
        TExcelWorkbookBuilder builder;
        auto& t = builder.AddTable(std::make_unique<TExportTable>(testkit::SalesTable()));
        t.AddRow({TExportCell::FromText("Visio"), TExportCell::FromText("Hamburg"), TExportCell::FromText("n.v."),
                  TExportCell::FromNumber(1)});
        // Spelled otherwise than the rows before: one item once LibreOffice refreshes.
        t.AddRow({TExportCell::FromText("EXCEL"), TExportCell::FromText("hamburg"), TExportCell::FromNumber(7),
                  TExportCell::FromNumber(2)});
        builder.SaveToFile(path);
        const TPivotSpec spec{"Umsatz", 9, 4, c.rows, c.columns, c.values, c.function, true, "Pivot"};
        bool opened = false;
        CreateExcelPivot(path, spec, opened);
        const TGrid ours = OursFromOpenpyxl(path);
        const TGrid theirs = FromLibreOffice(path, temp.Path());
        SCOPED_TRACE(std::string(c.function) + ", " + std::to_string(c.columns.size()) + " column field(s), " +
                     std::to_string(c.values.size()) + " value field(s)");
        ExpectSameNumbers(PivotBody(ours, c.rows.front(), c.rows.size()),
                          PivotBody(theirs, c.rows.front(), c.rows.size()));
        // With column fields the header rows must match too, so that the body, and the chart's
        // ranges into it, stay where they are after the refresh. (Without column fields Excel
        // shows several data fields' captions beside the row fields', LibreOffice one row higher.)
        if (!c.columns.empty()) ExpectSameNumbers(PivotHeader(ours, c.rows.front()), PivotHeader(theirs, c.rows.front()));
    }
}

}  // namespace
}  // namespace quarvel
