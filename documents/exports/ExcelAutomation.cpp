/*
 * Adds a pivot table to an exported workbook by editing the package parts directly.
 * CreateExcelPivot opens the file as a TWorkbookPackage and inserts a new sheet after the data
 * sheet. It reads the data range into a TAutoPivotTable, places the row, column and data fields by
 * caption, and computes the layout once. That layout feeds the column widths, the optional chart,
 * the pivot parts and the sheet XML. The active tab is then set and the file is saved over itself.
 * Failures inside the main block leave as EExcelAutomation with an "Excel-Pivot: " prefix.
 */
#include "documents/exports/ExcelAutomation.h"

#include <cmath>
#include <fmt/format.h>

#include "common/Text.h"
#include "common/Utf8.h"
#include "documents/OoxmlNames.h"
#include "documents/exports/ExcelWorkbookBuilder.h"
#include "documents/exports/PivotChart.h"
#include "documents/exports/PivotLayout.h"
#include "documents/exports/PivotParts.h"

namespace quarvel {

namespace {

constexpr int kFirstTableRow = 3;  // the pivot table starts at A3, its title is in A1
constexpr double kRowHeightPt = 15;
// The data range plus its header row must fit within these worksheet bounds, so RowCount may be at
// most 1048575.
constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;

// The pivot table as the automation builds it: fields in the order they are
// placed, then computed over the source range.
class TAutoPivotTable {
public:
    TAutoPivotTable(std::string name, TExportTable source) : FName(std::move(name)), FSource(std::move(source)) {}

    const std::string& Name() const { return FName; }
    const TExportTable& Source() const { return FSource; }

    // The source column of a caption: exact first, then without regard to letter case.
    int PivotField(std::string_view caption) const {
        // Exact matches win over case-insensitive ones: with columns "Ort" and "ORT", the caption
        // "ORT" picks the second column.
        const auto& columns = FSource.Columns();
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == caption) return static_cast<int>(i);
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (SameSheetName(columns[i], caption)) return static_cast<int>(i);
        throw EExcelAutomation(fmt::format("Das Feld „{}“ gibt es in der Datentabelle nicht.", caption));
    }

    // Spreadsheet programs refuse a pivot source whose header row has a gap.
    void CheckFieldNames() const {
        const auto& columns = FSource.Columns();
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (TrimmedView(columns[i]).empty())
                throw EExcelAutomation(fmt::format(
                    "Die Spalte {} der Datentabelle hat keine Überschrift; die Pivot-Tabelle braucht für jede Spalte eine.",
                    ColumnLetters(static_cast<int>(i) + 1)));
    }

    // A field placed twice ends up once, where it was placed first.
    void SetRowField(int field) {
        // Placed checks both lists, so a column named as a row field and then as a column field
        // ends up only in the rows.
        if (!Placed(field)) FRows.push_back(field);
    }
    void SetColumnField(int field) {
        if (!Placed(field)) FColumns.push_back(field);
    }
    // Counts distinct placed row and column fields; data fields are not included.
    int PlacedFieldCount() const { return static_cast<int>(FRows.size() + FColumns.size()); }

    // Data-field captions must differ from every source field and from each other.
    void AddDataField(int field, const std::string& caption, int function) {
        auto taken = [&](const std::string& candidate) {
            for (const auto& c : FSource.Columns())
                if (SameSheetName(c, candidate)) return true;
            for (const auto& d : FData)
                if (SameSheetName(d.Caption, candidate)) return true;
            return false;
        };
        std::string unique = caption;
        // Appends " (2)", " (3)" and so on until the caption clashes with no source column and no
        // earlier data field. For example, "Summe Betrag" added twice gives "Summe Betrag" and
        // "Summe Betrag (2)".
        for (int n = 2; taken(unique); ++n) unique = fmt::format("{} ({})", caption, n);
        FData.push_back({field, unique, function});
    }
    int DataFieldCount() const { return static_cast<int>(FData.size()); }

    std::string TableStyle2 = "PivotStyleMedium2";

    TPivotLayout Compute() const { return ComputePivot(FSource, FRows, FColumns, FData); }
    const std::vector<int>& RowFields() const { return FRows; }
    const std::vector<int>& ColumnFields() const { return FColumns; }
    const std::vector<TPivotDataField>& DataFields() const { return FData; }

private:
    bool Placed(int field) const {
        return std::find(FRows.begin(), FRows.end(), field) != FRows.end() ||
               std::find(FColumns.begin(), FColumns.end(), field) != FColumns.end();
    }
    std::string FName;
    TExportTable FSource;
    std::vector<int> FRows, FColumns;
    std::vector<TPivotDataField> FData;
};

// Produces the text that the width estimate measures: numbers in invariant form and dates as
// formatted serial dates.
std::string ValueText(const TPivotValue& v) {
    switch (v.Kind) {
        case TPivotValueKind::pvNumber: return InvariantFloatToStr(v.Number);
        case TPivotValueKind::pvDate: return FormatSerialDate(v.Number);
        default: return v.Text;
    }
}

void AppendCell(std::string& out, const std::string& ref, const TPivotValue& v) {
    switch (v.Kind) {
        case TPivotValueKind::pvEmpty: return;
        case TPivotValueKind::pvNumber:
        case TPivotValueKind::pvDate:
            // NaN and infinities write no cell. Dates take style 2 and bold values style 1, and a
            // date is written as its whole serial day, without any time of day.
            if (!std::isfinite(v.Number)) return;
            out += fmt::format("<c r=\"{}\"{}><v>", ref,
                               v.Kind == TPivotValueKind::pvDate ? " s=\"2\"" : v.Bold ? " s=\"1\"" : "");
            AppendInvariantFloat(out, v.Kind == TPivotValueKind::pvDate ? std::trunc(v.Number) : v.Number);
            out += "</v></c>";
            return;
        case TPivotValueKind::pvText:
            out += fmt::format("<c r=\"{}\"{} t=\"inlineStr\"><is><t xml:space=\"preserve\">", ref,
                               v.Bold ? " s=\"1\"" : "");
            // Cut to 32767 UTF-16 units, the longest text a cell holds, then escaped for XML.
            AppendXmlEscaped(out, Utf16Cut(v.Text, 32767));
            out += "</t></is></c>";
            return;
    }
}

std::vector<int> PivotColumnWidths(const TPivotLayout& layout) {
    // Each column starts at 10 characters and widens to its longest value text plus 2, capped at
    // 50. A 60-character label gives 50; a 4-character number keeps 10.
    std::vector<int> widths(static_cast<std::size_t>(layout.Width()), 10);
    for (const auto& row : layout.Grid)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], static_cast<int>(std::min<std::size_t>(Utf16Length(ValueText(row[i])) + 2, 50)));
    return widths;
}

// Points of a column of `width` characters in the default font (7-pixel digits, 96 DPI).
double ColumnWidthPt(int width) { return std::floor((256.0 * width + 18) / 256.0 * 7) * 0.75; }

std::string PivotSheetXml(const TPivotLayout& layout, const std::string& title, const std::vector<int>& widths,
                          const std::string& drawingRelId) {
    // Elements follow the worksheet schema's order: views, format, cols, sheetData, margins,
    // drawing.
    std::string out(ooxml::kXmlDeclaration);
    out += fmt::format("<worksheet xmlns=\"{}\" xmlns:r=\"{}\">", ooxml::kSpreadsheetNs, ooxml::kOfficeRelsNs);
    out += "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
           "<sheetFormatPr defaultRowHeight=\"15\"/><cols>";
    for (std::size_t i = 0; i < widths.size(); ++i)
        out += fmt::format("<col min=\"{}\" max=\"{}\" width=\"{}\" customWidth=\"1\"/>", i + 1, i + 1, widths[i]);
    out += "</cols><sheetData><row r=\"1\">";
    // The title goes in A1 in bold; row 2 stays empty because the grid starts at kFirstTableRow.
    AppendCell(out, "A1", TPivotValue{TPivotValueKind::pvText, title, 0, true});
    out += "</row>";
    for (std::size_t r = 0; r < layout.Grid.size(); ++r) {
        // Grid row r lands on sheet row 3 + r, so the cells of r = 0 are A3, B3 and so on.
        const int rowNumber = kFirstTableRow + static_cast<int>(r);
        out += fmt::format("<row r=\"{}\">", rowNumber);
        const auto& row = layout.Grid[r];
        for (std::size_t c = 0; c < row.size(); ++c)
            AppendCell(out, ColumnLetters(static_cast<int>(c) + 1) + std::to_string(rowNumber), row[c]);
        out += "</row>";
    }
    out += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/>";
    // Written only when a chart was added, and it uses the relationship id that AddPivotChart
    // returned.
    if (!drawingRelId.empty()) out += fmt::format("<drawing r:id=\"{}\"/>", drawingRelId);
    out += "</worksheet>";
    return out;
}

// Marks the pivot sheet as the one shown when the workbook opens.
void ActivateSheet(TWorkbookPackage& package, int index) {
    std::string book = package.Part("xl/workbook.xml");
    const auto views = book.find("<bookViews>");
    const std::string view = fmt::format("<bookViews><workbookView activeTab=\"{}\"/></bookViews>", index);
    if (views != std::string::npos) {
        const auto end = book.find("</bookViews>", views);
        if (end == std::string::npos) throw EExcelAutomation("Die Arbeitsmappe ist nicht lesbar (Ansichten).");
        // 12 is the length of "</bookViews>", so the replaced span ends after the closing tag. A
        // missing block is inserted before <sheets> instead.
        book.replace(views, end + 12 - views, view);
    } else {
        const auto sheets = book.find("<sheets>");
        if (sheets == std::string::npos) throw EExcelAutomation("Die Arbeitsmappe ist nicht lesbar (Blattliste).");
        book.insert(sheets, view);
    }
    package.SetPart("xl/workbook.xml", std::move(book));
}

}  // namespace

bool ExcelAvailable() { return true; }

// The name is trimmed and lower-cased, and English or German spellings are accepted. Any other
// name, including an empty one, falls back to "Anzahl".
std::string PivotFunctionCaption(std::string_view name) {
    const std::string n = AsciiLower(Trimmed(name));
    if (n == "sum" || n == "summe") return "Summe";
    if (n == "avg" || n == "average" || n == "durchschnitt" || n == "mittelwert") return "Durchschnitt";
    if (n == "min" || n == "minimum") return "Minimum";
    if (n == "max" || n == "maximum") return "Maximum";
    return "Anzahl";
}

// Goes through the caption, so the code and the caption for one name always agree.
int PivotFunctionCode(std::string_view name) {
    const std::string caption = PivotFunctionCaption(name);
    if (caption == "Summe") return kXlSum;
    if (caption == "Durchschnitt") return kXlAverage;
    if (caption == "Minimum") return kXlMin;
    if (caption == "Maximum") return kXlMax;
    return kXlCount;
}

// Doubles each apostrophe inside the name, so "it's" becomes "'it''s'".
std::string QuoteSheetName(std::string_view name) { return "'" + ReplaceAll(std::string(name), "'", "''") + "'"; }

std::string UniquePivotSheetName(const std::vector<std::string>& existing, std::string_view requested) {
    std::string base = SheetNameCleaned(requested);
    if (base.empty()) base = "Pivot";
    auto taken = [&](const std::string& candidate) {
        for (const auto& name : existing)
            if (SameSheetName(name, candidate)) return true;
        return false;
    };
    // Cut to 28 UTF-16 units, or 26 plus a blank and a number when the name is taken, which stays
    // within 31 units for numbers of up to four digits. For example, a taken "Pivot" becomes
    // "Pivot 2".
    std::string candidate = Trimmed(Utf16Cut(base, 28));
    for (int n = 2; taken(candidate); ++n) candidate = Trimmed(Utf16Cut(base, 26)) + " " + std::to_string(n);
    return candidate;
}

std::string CreateExcelPivot(const std::filesystem::path& fileName, const TPivotSpec& spec, bool& excelOpened) {
    // It is never set to true in this function.
    excelOpened = false;
    // These checks come before the try, so their messages leave without the "Excel-Pivot: "
    // prefix.
    if (spec.RowCount < 1 || spec.ColumnCount < 1)
        throw EExcelAutomation("Die Datentabelle ist leer; eine Pivot-Tabelle braucht mindestens eine Datenzeile.");
    if (spec.RowFields.empty())
        throw EExcelAutomation("Für die Pivot-Tabelle ist mindestens ein Zeilenfeld anzugeben.");
    try {
        if (spec.RowCount >= kMaxSheetRows || spec.ColumnCount > kMaxSheetColumns)
            throw EExcelAutomation("Der Datenbereich ist größer als ein Arbeitsblatt.");
        // Our own export, read whole: the limits only guard against a file that is no export.
        TWorkbookPackage workbook(fileName, TZipLimits{512ull << 20, 1ull << 30});
        const int dataSheet = workbook.FindSheet(spec.SheetName);
        if (dataSheet < 0)
            throw EExcelAutomation(fmt::format("Das Arbeitsblatt „{}“ fehlt in der Arbeitsmappe.", spec.SheetName));
        const std::string sheetPart = workbook.FreePartName("xl/worksheets/sheet", ".xml");
        std::vector<std::string> names;
        for (const auto& s : workbook.Sheets()) names.push_back(s.Name);
        const std::string pivotName = UniquePivotSheetName(names, spec.PivotSheetName);
        const int pivotSheet = workbook.InsertSheetAfter(dataSheet, pivotName, sheetPart);
        // Named after the sheet count after the insertion; a workbook that now holds three sheets
        // gives "Pivot3".
        const std::string tableName = "Pivot" + std::to_string(workbook.Sheets().size());

        // RowCount + 1 rows, because the first row is the header that names the fields.
        TAutoPivotTable table(tableName, workbook.ReadTable(dataSheet, spec.RowCount + 1, spec.ColumnCount));
        table.CheckFieldNames();
        for (const auto& caption : spec.RowFields) table.SetRowField(table.PivotField(caption));
        for (const auto& caption : spec.ColumnFields) table.SetColumnField(table.PivotField(caption));
        // Counted before any data field is added, so the message reports row and column fields
        // only.
        const int fieldsCounted = table.PlacedFieldCount();
        const int code = PivotFunctionCode(spec.FunctionName);
        if (!spec.ValueFields.empty()) {
            for (const auto& caption : spec.ValueFields)
                table.AddDataField(table.PivotField(caption), PivotFunctionCaption(spec.FunctionName) + " " + caption,
                                   code);
        } else {
            // front() has an element here: spec.RowFields was checked to be non-empty, and each
            // caption either resolved or raised. A first field itself named "Anzahl" gets "Anzahl
            // Datensätze" as its data caption.
            const int first = table.RowFields().front();
            const std::string& firstCaption = table.Source().Columns()[static_cast<std::size_t>(first)];
            table.AddDataField(first, SameTextAscii(Trimmed(firstCaption), "Anzahl") ? "Anzahl Datensätze" : "Anzahl",
                               kXlCount);
        }
        const TPivotLayout layout = table.Compute();
        const std::vector<int> widths = PivotColumnWidths(layout);

        std::string drawingRel;
        if (spec.Chart) {
            double tableWidthPt = 0;
            // The chart sits 30 pt to the right of the table's summed column widths. Its top lines
            // up with row 3, at (3 - 1) × 15 = 30 pt down.
            for (int w : widths) tableWidthPt += ColumnWidthPt(w);
            TPivotChartPlacement place;
            place.LeftPt = tableWidthPt + 30;
            place.TopPt = (kFirstTableRow - 1) * kRowHeightPt;
            place.WidthPt = 520;
            place.HeightPt = 320;
            drawingRel = AddPivotChart(workbook, sheetPart, pivotName, kFirstTableRow, layout, place);
        }
        TPivotPartsInput parts;
        parts.TableName = tableName;
        parts.SourceSheet = workbook.Sheets()[static_cast<std::size_t>(dataSheet)].Name;
        parts.Source = &table.Source();
        parts.RowFields = table.RowFields();
        parts.ColumnFields = table.ColumnFields();
        parts.DataFields = table.DataFields();
        // parts holds pointers to the table's source and to the layout; both are locals that
        // outlive AddPivotTableParts.
        parts.Layout = &layout;
        parts.FirstRow = kFirstTableRow;
        parts.Style = table.TableStyle2;
        AddPivotTableParts(workbook, sheetPart, parts);
        const std::string title = "Pivot-Auswertung: " + spec.SheetName;
        // Written after the chart, because the drawing element needs the relationship id that
        // AddPivotChart returned.
        workbook.SetPart(sheetPart, PivotSheetXml(layout, title, widths, drawingRel));
        ActivateSheet(workbook, pivotSheet);
        // Saves over the file the workbook was read from.
        workbook.Save(fileName);
        return fmt::format("Pivot-Tabelle \"{}\" auf Blatt \"{}\" angelegt ({} Felder, {} Wertfelder{}).", tableName,
                           pivotName, fieldsCounted, table.DataFieldCount(), spec.Chart ? ", mit Diagramm" : "");
    } catch (const std::exception& e) {
        throw EExcelAutomation(std::string("Excel-Pivot: ") + e.what());
    }
}

}  // namespace quarvel
