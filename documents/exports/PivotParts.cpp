/*
 * Writes the two package parts that turn a computed pivot layout into an interactive pivot table:
 * a cache definition over the source range and a table definition that places the pivot on the
 * sheet. AddPivotTableParts is the entry point; it picks a free cache id, stores the cache part
 * and registers it in the workbook, then stores the table part and links table to cache and sheet
 * to table. The item lists in the cache and the x indices in the table both follow the layout's
 * RowItems and ColumnItems order, so both parts must come from the same layout.
 */
#include "documents/exports/PivotParts.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "documents/OoxmlNames.h"
#include "documents/exports/ExcelWorkbookBuilder.h"

namespace quarvel {

namespace {

// Maps the summary function codes to the dataField subtotal names; any code other than sum,
// average, minimum or maximum, kXlCount included, is written as count.
const char* SubtotalName(int function) {
    switch (function) {
        case kXlSum: return "sum";
        case kXlAverage: return "average";
        case kXlMin: return "min";
        case kXlMax: return "max";
        default: return "count";
    }
}

// Text after the last '/', e.g. "xl/pivotTables/pivotTable2.xml" gives "pivotTable2.xml"; with no
// '/' rfind gives npos, npos + 1 wraps to 0, and the whole text is returned.
std::string FileNameOf(const std::string& part) { return part.substr(part.rfind('/') + 1); }

std::string IsoDate(double serial) { return FormatSerialDateIso(serial) + "T00:00:00"; }

// The shared items of an axis field with the type flags that describe them.
std::string SharedItems(const std::vector<TPivotItem>& items) {
    // One pass records which kinds occur and the range of the number and date items; first stays
    // true until the first such item seeds lo and hi.
    bool text = false, number = false, date = false, blank = false;
    double lo = 0, hi = 0;
    bool first = true;
    for (const auto& item : items) {
        switch (item.Kind) {
            case TPivotValueKind::pvText: text = true; break;
            case TPivotValueKind::pvEmpty: blank = true; break;
            default:
                (item.Kind == TPivotValueKind::pvDate ? date : number) = true;
                lo = first ? item.Number : std::min(lo, item.Number);
                hi = first ? item.Number : std::max(hi, item.Number);
                first = false;
        }
    }
    std::string attrs;
    // Without text items the field is declared string-free; containsSemiMixedTypes="0" is added
    // only when there is no blank item either.
    if (!text) attrs += blank ? " containsString=\"0\"" : " containsSemiMixedTypes=\"0\" containsString=\"0\"";
    if (date) {
        // containsNonDate is 1 when numbers or texts sit beside the dates; blanks alone leave it
        // 0.
        attrs += fmt::format(" containsNonDate=\"{}\" containsDate=\"1\"", number || text ? 1 : 0);
    }
    if (number) attrs += " containsNumber=\"1\"";
    // Mixed means at least two of text, number and date occur; the blank item does not count.
    if ((text && (number || date)) || (number && date)) attrs += " containsMixedTypes=\"1\"";
    if (blank) attrs += " containsBlank=\"1\"";
    if (!first) {
        // With only dates the bounds are dates and the upper one is the day after the latest, e.g.
        // serials 45000 and 45010.5 give maxDate for serial 45011. With any plain number both
        // bounds are numbers, date serials included.
        if (date && !number) attrs += fmt::format(" minDate=\"{}\" maxDate=\"{}\"", IsoDate(lo), IsoDate(std::floor(hi) + 1));
        else attrs += fmt::format(" minValue=\"{}\" maxValue=\"{}\"", InvariantFloatToStr(lo), InvariantFloatToStr(hi));
    }
    // count and item order must match the layout's item list, because the table's item x values
    // and axis tuples index into it.
    std::string out = fmt::format("<sharedItems{} count=\"{}\">", attrs, items.size());
    for (const auto& item : items) {
        switch (item.Kind) {
            case TPivotValueKind::pvText: out += "<s v=\"" + XmlEscape(item.Text) + "\"/>"; break;
            case TPivotValueKind::pvEmpty: out += "<m/>"; break;
            case TPivotValueKind::pvDate: out += "<d v=\"" + IsoDate(item.Number) + "\"/>"; break;
            default: out += "<n v=\"" + InvariantFloatToStr(item.Number) + "\"/>"; break;
        }
    }
    return out + "</sharedItems>";
}

// The source range starts at A1 and ends in row RowCount + 1, the header row plus every data row,
// e.g. 10 data rows end at row 11.
std::string CacheDefinitionXml(const TPivotPartsInput& in) {
    const TExportTable& source = *in.Source;
    std::string out(ooxml::kXmlDeclaration);
    out += fmt::format(
        "<pivotCacheDefinition xmlns=\"{}\" xmlns:r=\"{}\" refreshOnLoad=\"1\" saveData=\"0\" createdVersion=\"3\" "
        "refreshedVersion=\"3\" minRefreshableVersion=\"3\" recordCount=\"{}\"><cacheSource type=\"worksheet\">"
        "<worksheetSource ref=\"A1:{}{}\" sheet=\"{}\"/></cacheSource><cacheFields count=\"{}\">",
        ooxml::kSpreadsheetNs, ooxml::kOfficeRelsNs, source.RowCount(), ColumnLetters(source.ColumnCount()),
        source.RowCount() + 1, XmlEscape(in.SourceSheet), source.ColumnCount());
    std::vector<std::string> names;
    for (int f = 0; f < source.ColumnCount(); ++f) {
        // Cache fields need distinct names; a repeated caption gets 2, 3, ... as spreadsheet programs do.
        const std::string& caption = source.Columns()[static_cast<std::size_t>(f)];
        std::string name = caption;
        auto taken = [&names](const std::string& candidate) {
            return std::any_of(names.begin(), names.end(),
                               [&](const std::string& n) { return SameSheetName(n, candidate); });
        };
        // Names are compared with SameSheetName, not byte for byte; e.g. two "Umsatz" columns
        // become "Umsatz" and "Umsatz2".
        for (int n = 2; taken(name); ++n) name = caption + std::to_string(n);
        names.push_back(name);
        out += "<cacheField name=\"" + XmlEscape(name) + "\" numFmtId=\"0\">";
        const auto row = std::find(in.RowFields.begin(), in.RowFields.end(), f);
        const auto column = std::find(in.ColumnFields.begin(), in.ColumnFields.end(), f);
        // A row field takes its items from RowItems at its position in RowFields; a field in both
        // lists is handled as a row field, and fields on no axis, data fields included, get an
        // empty item list.
        if (row != in.RowFields.end())
            out += SharedItems(in.Layout->RowItems[static_cast<std::size_t>(row - in.RowFields.begin())]);
        else if (column != in.ColumnFields.end())
            out += SharedItems(in.Layout->ColumnItems[static_cast<std::size_t>(column - in.ColumnFields.begin())]);
        else
            out += "<sharedItems/>";
        out += "</cacheField>";
    }
    return out + "</cacheFields></pivotCacheDefinition>";
}

// Axis items: r counts the leading fields repeated from the item before.
std::string AxisItems(const char* element, const std::vector<std::vector<int>>& tuples, int dataFields,
                      bool dataOnAxis) {
    std::string items;
    int count = 0;
    const std::vector<int>* previous = nullptr;
    // Each tuple gives one item per data field when the data fields lie on this axis, else one;
    // for d > 0 every field counts as repeated and i names the data field. Example without data on
    // the axis: tuples {0,1} then {0,2} give <i><x/><x v="1"/></i>, <i r="1"><x v="2"/></i> and
    // the grand item, count 3.
    for (const auto& tuple : tuples) {
        for (int d = 0; d < (dataOnAxis ? dataFields : 1); ++d) {
            std::size_t same = 0;
            if (previous != nullptr)
                while (same < tuple.size() && tuple[same] == (*previous)[same]) ++same;
            if (d > 0) same = tuple.size();
            items += "<i";
            if (same > 0) items += fmt::format(" r=\"{}\"", same);
            if (d > 0) items += fmt::format(" i=\"{}\"", d);
            items += ">";
            for (std::size_t f = same; f < tuple.size(); ++f)
                items += tuple[f] == 0 ? std::string("<x/>") : fmt::format("<x v=\"{}\"/>", tuple[f]);
            if (dataOnAxis) items += d == 0 ? std::string("<x/>") : fmt::format("<x v=\"{}\"/>", d);
            items += "</i>";
            previous = &tuple;
            ++count;
        }
    }
    // One grand total item per data field when they lie on this axis, else a single one.
    for (int d = 0; d < (dataOnAxis ? dataFields : 1); ++d) {
        items += d == 0 ? std::string("<i t=\"grand\"><x/></i>") : fmt::format("<i t=\"grand\" i=\"{}\"><x/></i>", d);
        ++count;
    }
    return fmt::format("<{0} count=\"{1}\">{2}</{0}>", element, count, items);
}

// Every field is tabular, non-compact and without subtotals; axis item x values run 0..n-1 in
// layout order, so each points at the cache item of the same position.
std::string PivotFieldXml(const TPivotPartsInput& in, int f) {
    const std::string common = " compact=\"0\" outline=\"0\" showAll=\"0\" defaultSubtotal=\"0\"";
    // dataField marks a column that at least one data field summarises, also when the column is on
    // an axis.
    const bool data = std::any_of(in.DataFields.begin(), in.DataFields.end(),
                                  [f](const TPivotDataField& d) { return d.Source == f; });
    const std::string dataAttr = data ? " dataField=\"1\"" : "";
    auto axis = [&](const char* name, const std::vector<TPivotItem>& items) {
        std::string out = fmt::format("<pivotField axis=\"{}\"{}{}><items count=\"{}\">", name, dataAttr, common, items.size());
        for (std::size_t i = 0; i < items.size(); ++i) out += fmt::format("<item x=\"{}\"/>", i);
        return out + "</items></pivotField>";
    };
    const auto row = std::find(in.RowFields.begin(), in.RowFields.end(), f);
    if (row != in.RowFields.end())
        return axis("axisRow", in.Layout->RowItems[static_cast<std::size_t>(row - in.RowFields.begin())]);
    const auto column = std::find(in.ColumnFields.begin(), in.ColumnFields.end(), f);
    if (column != in.ColumnFields.end())
        return axis("axisCol", in.Layout->ColumnItems[static_cast<std::size_t>(column - in.ColumnFields.begin())]);
    return "<pivotField" + dataAttr + common + "/>";
}

// The location ends in the column of Width() and in row FirstRow + Grid rows - 1, e.g. FirstRow 3
// and 10 grid rows end at row 12; data starts after HeaderRows rows and LabelColumns columns.
std::string TableDefinitionXml(const TPivotPartsInput& in, int cacheId) {
    const TPivotLayout& layout = *in.Layout;
    const int D = static_cast<int>(in.DataFields.size());
    const bool columns = !in.ColumnFields.empty();
    const int lastRow = in.FirstRow + static_cast<int>(layout.Grid.size()) - 1;
    const int firstHeaderRow = columns || D == 1 ? 1 : 0;
    const int firstDataRow = layout.HeaderRows;
    std::string out(ooxml::kXmlDeclaration);
    out += fmt::format(
        "<pivotTableDefinition xmlns=\"{}\" name=\"{}\" cacheId=\"{}\" applyNumberFormats=\"0\" "
        "applyBorderFormats=\"0\" applyFontFormats=\"0\" applyPatternFormats=\"0\" applyAlignmentFormats=\"0\" "
        "applyWidthHeightFormats=\"1\" dataCaption=\"Werte\" updatedVersion=\"3\" minRefreshableVersion=\"3\" "
        "createdVersion=\"3\" useAutoFormatting=\"1\" itemPrintTitles=\"1\" indent=\"0\" outline=\"0\" "
        "outlineData=\"0\" compact=\"0\" compactData=\"0\" multipleFieldFilters=\"0\">"
        "<location ref=\"A{}:{}{}\" firstHeaderRow=\"{}\" firstDataRow=\"{}\" firstDataCol=\"{}\"/>",
        ooxml::kSpreadsheetNs, XmlEscape(in.TableName), cacheId, in.FirstRow, ColumnLetters(layout.Width()), lastRow,
        firstHeaderRow, firstDataRow, layout.LabelColumns);
    out += fmt::format("<pivotFields count=\"{}\">", in.Source->ColumnCount());
    for (int f = 0; f < in.Source->ColumnCount(); ++f) out += PivotFieldXml(in, f);
    out += "</pivotFields>";
    out += fmt::format("<rowFields count=\"{}\">", in.RowFields.size());
    for (int f : in.RowFields) out += fmt::format("<field x=\"{}\"/>", f);
    out += "</rowFields>" + AxisItems("rowItems", layout.RowTuples, D, false);
    // colFields is written only when the column axis has content; with several data fields the -2
    // entry puts them in as the last column level.
    if (columns || D > 1) {
        out += fmt::format("<colFields count=\"{}\">", in.ColumnFields.size() + (D > 1 ? 1 : 0));
        for (int f : in.ColumnFields) out += fmt::format("<field x=\"{}\"/>", f);
        if (D > 1) out += "<field x=\"-2\"/>";
        out += "</colFields>";
    }
    // Without column fields a single empty tuple is passed: one data field gives an empty item
    // plus the grand item, D > 1 gives one item per data field plus D grand items.
    out += AxisItems("colItems", columns ? layout.ColumnTuples : std::vector<std::vector<int>>{{}}, D, D > 1);
    out += fmt::format("<dataFields count=\"{}\">", D);
    for (const auto& d : in.DataFields)
        out += fmt::format("<dataField name=\"{}\" fld=\"{}\" subtotal=\"{}\" baseField=\"0\" baseItem=\"0\"/>",
                           XmlEscape(d.Caption), d.Source, SubtotalName(d.Function));
    out += fmt::format("</dataFields><pivotTableStyleInfo name=\"{}\" showRowHeaders=\"1\" showColHeaders=\"1\" "
                       "showRowStripes=\"0\" showColStripes=\"0\" showLastColumn=\"1\"/></pivotTableDefinition>",
                       XmlEscape(in.Style));
    return out;
}

}  // namespace

// The cache id is the smallest number from 1 whose cacheId attribute text occurs nowhere in
// workbook.xml; it is fixed before the table part is written because the table refers to it.
void AddPivotTableParts(TWorkbookPackage& package, const std::string& sheetPart, const TPivotPartsInput& in) {
    const std::string cachePart = package.FreePartName("xl/pivotCache/pivotCacheDefinition", ".xml");
    const std::string tablePart = package.FreePartName("xl/pivotTables/pivotTable", ".xml");
    const std::string& book = package.Part("xl/workbook.xml");
    int cacheId = 1;
    while (book.find(fmt::format("cacheId=\"{}\"", cacheId)) != std::string::npos) ++cacheId;

    package.SetPart(cachePart, CacheDefinitionXml(in));
    package.AddContentType(cachePart, ooxml::kCtPivotCacheDefinition);
    const std::string bookRel =
        package.AddRelationship("xl/_rels/workbook.xml.rels", ooxml::kRelPivotCacheDefinition, cachePart.substr(3));
    const std::string cacheXml = fmt::format("<pivotCache cacheId=\"{}\" r:id=\"{}\"/>", cacheId, bookRel);
    // A workbook that already lists pivot caches gets the entry appended inside that list;
    // otherwise the list is created just before </workbook>.
    if (book.find("</pivotCaches>") != std::string::npos)
        package.InsertIntoPart("xl/workbook.xml", "</pivotCaches>", cacheXml);
    else
        package.InsertIntoPart("xl/workbook.xml", "</workbook>", "<pivotCaches>" + cacheXml + "</pivotCaches>");

    package.SetPart(tablePart, TableDefinitionXml(in, cacheId));
    package.AddContentType(tablePart, ooxml::kCtPivotTable);
    package.AddRelationship(RelsPartOf(tablePart), ooxml::kRelPivotCacheDefinition,
                            "../pivotCache/" + FileNameOf(cachePart));
    package.AddRelationship(RelsPartOf(sheetPart), ooxml::kRelPivotTable, "../pivotTables/" + FileNameOf(tablePart));
}

}  // namespace quarvel
