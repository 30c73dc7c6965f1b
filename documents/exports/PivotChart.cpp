/*
 * Writes a pivot table's body as a clustered column chart into a workbook package and hangs it on
 * the sheet through a drawing. ChartXml reads the finished TPivotLayout grid: the label columns of
 * the body rows become the categories, each value column becomes one series, and the cell values
 * are copied into caches next to absolute sheet references. DrawingXml places the chart at a fixed
 * point position. AddPivotChart writes the chart part, then the drawing that refers to the chart,
 * and returns the sheet-to-drawing relationship id for the caller's <drawing> element.
 */
#include "documents/exports/PivotChart.h"

#include <cmath>
#include <fmt/format.h>

#include "documents/OoxmlNames.h"
#include "documents/exports/ExcelAutomation.h"

namespace quarvel {

namespace {

// 72 points per inch and 914400 EMU per inch give 12700 EMU per point.
constexpr long long kEmuPerPt = 12700;

// Builds a dollar-fixed reference such as Sheet!$C$5, with columns counted from 1. The caller
// passes an already quoted sheet name.
std::string Absolute(const std::string& quotedSheet, int column, int row) {
    return fmt::format("{}!${}${}", quotedSheet, ColumnLetters(column), row);
}

std::string AbsoluteRange(const std::string& quotedSheet, int column1, int row1, int column2, int row2) {
    return fmt::format("{}!${}${}:${}${}", quotedSheet, ColumnLetters(column1), row1, ColumnLetters(column2), row2);
}

// Dates are cached as dd.mm.yyyy and numbers in invariant notation, so the cached labels can
// differ from the sheet's own number formats.
std::string LabelOf(const TPivotValue& v) {
    if (v.Kind == TPivotValueKind::pvDate) return FormatSerialDate(v.Number);
    if (v.Kind == TPivotValueKind::pvNumber) return InvariantFloatToStr(v.Number);
    return v.Text;
}

// Indexes run 0..n-1 in row order, matching the ptCount written before them.
void AppendStrPoints(std::string& out, const std::vector<std::string>& values) {
    out += fmt::format("<c:ptCount val=\"{}\"/>", values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out += fmt::format("<c:pt idx=\"{}\"><c:v>{}</c:v></c:pt>", i, XmlEscape(values[i]));
}

// The grid starts with HeaderRows header rows, so body row r is Grid[HeaderRows + r]. Label column
// f is sheet column f + 1.
std::string Categories(const TPivotLayout& layout, const std::string& quotedSheet, int bodyRow) {
    const int last = bodyRow + layout.BodyRows - 1;
    const auto label = [&](int row, int field) {
        return LabelOf(layout.Grid[static_cast<std::size_t>(layout.HeaderRows + row)][static_cast<std::size_t>(field)]);
    };
    std::string out = "<c:cat>";
    if (layout.LabelColumns == 1) {
        // With a single row field the categories are one plain string range in the first column.
        out += fmt::format("<c:strRef><c:f>{}</c:f><c:strCache>", XmlEscape(AbsoluteRange(quotedSheet, 1, bodyRow, 1, last)));
        std::vector<std::string> values;
        for (int r = 0; r < layout.BodyRows; ++r) values.push_back(label(r, 0));
        AppendStrPoints(out, values);
        out += "</c:strCache></c:strRef>";
    } else {
        out += fmt::format("<c:multiLvlStrRef><c:f>{}</c:f><c:multiLvlStrCache><c:ptCount val=\"{}\"/>",
                           XmlEscape(AbsoluteRange(quotedSheet, 1, bodyRow, layout.LabelColumns, last)),
                           layout.BodyRows);
        // Levels run from the innermost field outwards; an outer label appears where its group starts.
        for (int f = layout.LabelColumns - 1; f >= 0; --f) {
            out += "<c:lvl>";
            for (int r = 0; r < layout.BodyRows; ++r) {
                const std::string text = label(r, f);
                // An outer label is left out when the row above has the same label at this level
                // and at every level further out. For rows (A,x), (A,y), (B,x), level 0 emits idx
                // 0 "A" and idx 2 "B", and skips idx 1. The innermost level emits every row.
                if (f < layout.LabelColumns - 1 && r > 0 && label(r - 1, f) == text) {
                    bool sameGroup = true;
                    for (int g = 0; g < f; ++g) sameGroup = sameGroup && label(r - 1, g) == label(r, g);
                    if (sameGroup) continue;
                }
                out += fmt::format("<c:pt idx=\"{}\"><c:v>{}</c:v></c:pt>", r, XmlEscape(text));
            }
            out += "</c:lvl>";
        }
        out += "</c:multiLvlStrCache></c:multiLvlStrRef>";
    }
    out += "</c:cat>";
    return out;
}

// headerRow is the last header row, which holds the value captions. bodyRow is the first data row.
// The final grid row, the grand total, lies past BodyRows and is not charted.
std::string ChartXml(const TPivotLayout& layout, const std::string& sheetName, int firstRow) {
    const std::string quoted = QuoteSheetName(sheetName);
    const int headerRow = firstRow + layout.HeaderRows - 1;
    const int bodyRow = firstRow + layout.HeaderRows;
    const std::string categories = Categories(layout, quoted, bodyRow);
    std::string out(ooxml::kXmlDeclaration);
    out += fmt::format("<c:chartSpace xmlns:c=\"{}\" xmlns:a=\"{}\" xmlns:r=\"{}\"><c:roundedCorners val=\"0\"/>"
                       "<c:chart><c:autoTitleDeleted val=\"1\"/><c:plotArea><c:layout/><c:barChart>"
                       "<c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>",
                       ooxml::kChartNs, ooxml::kDrawingMainNs, ooxml::kOfficeRelsNs);
    for (int s = 0; s < layout.ValueColumns; ++s) {
        // Value columns follow the label columns, so with two row fields series 0 reads sheet
        // column 3, which is grid column 2.
        const int column = layout.LabelColumns + s + 1;
        const std::string& name = layout.ValueNames[static_cast<std::size_t>(s)];
        out += fmt::format("<c:ser><c:idx val=\"{0}\"/><c:order val=\"{0}\"/>", s);
        // With one column level or none, the last header row holds this column's caption, so the
        // name can point at that cell.
        if (layout.ColumnLevels <= 1) {
            out += fmt::format("<c:tx><c:strRef><c:f>{}</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>{}"
                               "</c:v></c:pt></c:strCache></c:strRef></c:tx>",
                               XmlEscape(Absolute(quoted, column, headerRow)), XmlEscape(name));
        } else {
            // The name is spread over several header rows, and an outer item stands only above the
            // first column of its group: no cell range holds it, so the series carries it as text.
            out += fmt::format("<c:tx><c:v>{}</c:v></c:tx>", XmlEscape(name));
        }
        out += "<c:invertIfNegative val=\"0\"/>";
        out += categories;
        out += fmt::format("<c:val><c:numRef><c:f>{}</c:f><c:numCache><c:formatCode>General</c:formatCode>"
                           "<c:ptCount val=\"{}\"/>",
                           XmlEscape(AbsoluteRange(quoted, column, bodyRow, column, bodyRow + layout.BodyRows - 1)),
                           layout.BodyRows);
        for (int r = 0; r < layout.BodyRows; ++r) {
            const auto& v = layout.Grid[static_cast<std::size_t>(layout.HeaderRows + r)][static_cast<std::size_t>(column - 1)];
            // Empty aggregates and non-numbers get no point, but ptCount still counts them. With
            // dispBlanksAs gap they show as gaps rather than zero bars.
            if (v.Kind == TPivotValueKind::pvNumber && std::isfinite(v.Number))
                out += fmt::format("<c:pt idx=\"{}\"><c:v>{}</c:v></c:pt>", r, InvariantFloatToStr(v.Number));
        }
        out += "</c:numCache></c:numRef></c:val></c:ser>";
    }
    // Each axis names the other in crossAx through the axId values listed in barChart. The ids
    // only have to match within this chart part.
    out += "<c:gapWidth val=\"219\"/><c:overlap val=\"-27\"/><c:axId val=\"50010001\"/><c:axId val=\"50010002\"/>"
           "</c:barChart><c:catAx><c:axId val=\"50010001\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
           "<c:delete val=\"0\"/><c:axPos val=\"b\"/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
           "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"50010002\"/><c:crosses val=\"autoZero\"/>"
           "<c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/></c:catAx><c:valAx>"
           "<c:axId val=\"50010002\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
           "<c:axPos val=\"l\"/><c:majorGridlines/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
           "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"50010001\"/><c:crosses val=\"autoZero\"/>"
           "<c:crossBetween val=\"between\"/></c:valAx></c:plotArea><c:legend><c:legendPos val=\"r\"/>"
           "<c:overlay val=\"0\"/></c:legend><c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart>"
           "</c:chartSpace>";
    return out;
}

std::string DrawingXml(const TPivotChartPlacement& place, const std::string& chartRelId) {
    // For example, the default width of 520 pt becomes 6604000 EMU. llround keeps the rounding
    // symmetric for negative positions.
    const auto emu = [](double pt) { return std::llround(pt * kEmuPerPt); };
    return fmt::format(
        "{}<xdr:wsDr xmlns:xdr=\"{}\" xmlns:a=\"{}\"><xdr:absoluteAnchor><xdr:pos x=\"{}\" y=\"{}\"/>"
        "<xdr:ext cx=\"{}\" cy=\"{}\"/><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
        "<xdr:cNvPr id=\"2\" name=\"Diagramm 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"{}\">"
        "<c:chart xmlns:c=\"{}\" xmlns:r=\"{}\" r:id=\"{}\"/></a:graphicData></a:graphic></xdr:graphicFrame>"
        "<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>",
        ooxml::kXmlDeclaration, ooxml::kSpreadsheetDrawingNs, ooxml::kDrawingMainNs, emu(place.LeftPt),
        emu(place.TopPt), emu(place.WidthPt), emu(place.HeightPt), ooxml::kChartNs, ooxml::kChartNs,
        ooxml::kOfficeRelsNs, chartRelId);
}

}  // namespace

std::string AddPivotChart(TWorkbookPackage& package, const std::string& sheetPart, const std::string& sheetName,
                          int firstRow, const TPivotLayout& layout, const TPivotChartPlacement& place) {
    // Each call takes new part names, so several charts in one package do not overwrite one
    // another.
    const std::string chartPart = package.FreePartName("xl/charts/chart", ".xml");
    const std::string drawingPart = package.FreePartName("xl/drawings/drawing", ".xml");
    package.SetPart(chartPart, ChartXml(layout, sheetName, firstRow));
    package.AddContentType(chartPart, ooxml::kCtChart);
    // The relationship goes in the drawing's .rels part. Its target is relative to xl/drawings, so
    // the leading "xl/charts/" (10 characters) is replaced by "../charts/". It must exist before
    // DrawingXml runs, because the drawing embeds its id.
    const std::string chartRel =
        package.AddRelationship(RelsPartOf(drawingPart), ooxml::kRelChart, "../charts/" + chartPart.substr(10));
    package.SetPart(drawingPart, DrawingXml(place, chartRel));
    package.AddContentType(drawingPart, ooxml::kCtDrawing);
    // In the same way, the leading "xl/drawings/" (12 characters) is stripped. The returned id
    // belongs in the sheet's <drawing r:id>, which the caller has to write.
    return package.AddRelationship(RelsPartOf(sheetPart), ooxml::kRelDrawing, "../drawings/" + drawingPart.substr(12));
}

}  // namespace quarvel
