/*
 * Builds an .xlsx package from the builder's tables. SaveToFile first checks every sheet against
 * the worksheet row and column limits, then writes the fixed parts (content types, relationships,
 * workbook, styles) into a ZIP at a temporary path and streams one worksheet part per table before
 * committing. Sheet names pass through SheetNameCleaned, then SheetNameForm for a fallback, then
 * UniqueSheetName for case-blind distinctness, each time AddSheet or AddTable adds a table. Part
 * names, relationship ids and sheetIds all use the 1-based table position, so the n-th table
 * becomes sheetN.xml, reached through rIdN.
 */
#include "documents/exports/ExcelWorkbookBuilder.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "common/Text.h"
#include "common/Utf8.h"
#include "documents/OoxmlNames.h"
#include "documents/TextOutput.h"
#include "documents/ZipWriter.h"

namespace quarvel {

namespace {

constexpr std::size_t kMaxSheetName = 31;
constexpr std::size_t kMaxCellText = 32767;
constexpr int kMaxSheetRows = 1048576;  // the header row included
constexpr int kMaxSheetColumns = 16384;
constexpr double kFirstTrueSerial = 61;  // 1900-03-01; spreadsheets count the day before it differently

// Declares one override per worksheet part; `sheets` must equal the number of sheetN.xml entries
// SaveToFile writes, or the package would declare missing parts or leave written parts undeclared.
std::string ContentTypes(int sheets) {
    std::string s(ooxml::kXmlDeclaration);
    s += fmt::format("<Types xmlns=\"{}\">", ooxml::kContentTypesNs);
    s += fmt::format("<Default Extension=\"rels\" ContentType=\"{}\"/>", ooxml::kCtRels);
    s += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    s += fmt::format("<Override PartName=\"/xl/workbook.xml\" ContentType=\"{}\"/>", ooxml::kCtWorkbook);
    s += fmt::format("<Override PartName=\"/xl/styles.xml\" ContentType=\"{}\"/>", ooxml::kCtStyles);
    for (int n = 1; n <= sheets; ++n)
        s += fmt::format("<Override PartName=\"/xl/worksheets/sheet{}.xml\" ContentType=\"{}\"/>", n,
                         ooxml::kCtWorksheet);
    s += "</Types>";
    return s;
}

std::string RootRels() {
    std::string s(ooxml::kXmlDeclaration);
    s += fmt::format("<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}\" Target=\"xl/workbook.xml\"/>"
                     "</Relationships>",
                     ooxml::kPackageRelsNs, ooxml::kRelOfficeDocument);
    return s;
}

// Table i gets sheetId i+1 and r:id rId(i+1), matching the ids WorkbookRels numbers from 1; for
// example, the third table maps through rId3 to worksheets/sheet3.xml. Names are escaped because a
// cleaned name may still hold & or <.
std::string WorkbookXml(const std::vector<std::unique_ptr<TExportTable>>& sheets) {
    std::string s(ooxml::kXmlDeclaration);
    s += fmt::format("<workbook xmlns=\"{}\" xmlns:r=\"{}\"><sheets>", ooxml::kSpreadsheetNs, ooxml::kOfficeRelsNs);
    for (std::size_t i = 0; i < sheets.size(); ++i)
        s += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", XmlEscape(sheets[i]->Name()), i + 1,
                         i + 1);
    s += "</sheets></workbook>";
    return s;
}

std::string WorkbookRels(int sheets) {
    std::string s(ooxml::kXmlDeclaration);
    s += fmt::format("<Relationships xmlns=\"{}\">", ooxml::kPackageRelsNs);
    // The styles relationship uses the id "rIdStyles" so it cannot collide with the numbered rIdN
    // of the worksheets.
    s += fmt::format("<Relationship Id=\"rIdStyles\" Type=\"{}\" Target=\"styles.xml\"/>", ooxml::kRelStyles);
    for (int n = 1; n <= sheets; ++n)
        s += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"worksheets/sheet{}.xml\"/>", n,
                         ooxml::kRelWorksheet, n);
    s += "</Relationships>";
    return s;
}

// Cell format index 0 is the default, index 1 uses the bold font (header cells, s="1") and index 2
// applies number format 14 (date cells, s="2"). Each count attribute must equal the number of
// elements that follow it.
std::string StylesXml() {
    std::string s(ooxml::kXmlDeclaration);
    s += fmt::format("<styleSheet xmlns=\"{}\">", ooxml::kSpreadsheetNs);
    s += "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/>"
         "<name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
         "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" "
         "xfId=\"0\" applyFont=\"1\"/><xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
         "applyNumberFormat=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
         "builtinId=\"0\"/></cellStyles>";
    s += "</styleSheet>";
    return s;
}

// Width in characters is UTF-16 length plus 2, at least 8 and at most 60, taken as the maximum
// over the header and every row. For example, header "Umsatz" (6 units) gives 8; a later cell of
// 20 units raises it to 22.
std::vector<int> ColumnWidths(const TExportTable& table) {
    const std::size_t columns = table.Columns().size();
    std::vector<int> widths(columns);
    for (std::size_t i = 0; i < columns; ++i)
        widths[i] = std::max(8, static_cast<int>(std::min<std::size_t>(Utf16Length(table.Columns()[i]) + 2, 60)));
    for (const auto& row : table.Rows()) {
        const std::size_t n = std::min(columns, row.size());
        for (std::size_t i = 0; i < n; ++i) {
            // A column already at the cap of 60 cannot grow, so its cells are not measured.
            if (widths[i] == 60) continue;
            const std::string& text = row[i].Text;
            // Byte length bounds the UTF-16 length from above, so short texts need no count.
            if (static_cast<int>(text.size()) + 2 <= widths[i]) continue;
            widths[i] = std::max(widths[i], static_cast<int>(std::min<std::size_t>(Utf16Length(text) + 2, 60)));
        }
    }
    return widths;
}

// `style` is either empty or an attribute with a leading blank such as ` s="1"`, spliced right
// after the reference's closing quote. xml:space="preserve" keeps leading and trailing blanks of
// the text.
void AppendInlineString(std::string& out, std::string_view ref, std::string_view style, std::string_view text) {
    out += "<c r=\"";
    out += ref;
    out += '"';
    out += style;
    out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    AppendXmlEscaped(out, text);
    out += "</t></is></c>";
}

// Everything is appended to the stream's buffer; Spill after each row keeps the buffer at roughly
// one row, and Finish ends the entry.
void WriteWorksheet(TZipEntryStream& stream, const TExportTable& table) {
    const int columns = table.ColumnCount();
    const int rows = table.RowCount();
    std::string& out = stream.Buffer();
    out += ooxml::kXmlDeclaration;
    out += fmt::format("<worksheet xmlns=\"{}\" xmlns:r=\"{}\">", ooxml::kSpreadsheetNs, ooxml::kOfficeRelsNs);
    out += "<sheetViews><sheetView workbookViewId=\"0\"";
    // With columns, row 1 is a header and is frozen so it stays visible while scrolling; a table
    // without columns gets a plain view.
    out += columns > 0 ? "><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                         "</sheetView>"
                       : "/>";
    out += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // Letters are built once per sheet, not per cell; ColumnLetters is 1-based, hence i + 1.
    std::vector<std::string> letters(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) letters[static_cast<std::size_t>(i)] = ColumnLetters(i + 1);
    if (columns > 0) {
        const std::vector<int> widths = ColumnWidths(table);
        out += "<cols>";
        for (int i = 1; i <= columns; ++i)
            out += fmt::format("<col min=\"{}\" max=\"{}\" width=\"{}\" customWidth=\"1\"/>", i, i,
                               widths[static_cast<std::size_t>(i - 1)]);
        out += "</cols>";
    }
    out += "<sheetData>";
    // Header cells use bold style 1 and are cut to kMaxCellText UTF-16 units, the per-cell text
    // limit.
    if (columns > 0) {
        out += "<row r=\"1\">";
        for (int i = 0; i < columns; ++i)
            AppendInlineString(out, letters[static_cast<std::size_t>(i)] + "1", " s=\"1\"",
                               Utf16Cut(table.Columns()[static_cast<std::size_t>(i)], kMaxCellText));
        out += "</row>";
    }
    std::string ref;
    // Sixteen chars hold any int in decimal. Data row j is sheet row j + 2, because row 1 is the
    // header.
    char rowText[16];
    for (int j = 0; j < rows; ++j) {
        const auto rowEnd = std::to_chars(rowText, rowText + sizeof rowText, j + 2).ptr;
        const std::string_view rowNumber(rowText, static_cast<std::size_t>(rowEnd - rowText));
        out += "<row r=\"";
        out += rowNumber;
        out += "\">";
        const TExportRow& row = table.Rows()[static_cast<std::size_t>(j)];
        // A row shorter than the column count leaves its trailing cells out; a longer row is cut
        // at the column count.
        const std::size_t n = std::min(static_cast<std::size_t>(columns), row.size());
        for (std::size_t i = 0; i < n; ++i) {
            const TExportCell& cell = row[i];
            // Empty cells get no <c> element at all, so they show as blank.
            if (cell.Kind == TExportCellKind::ckEmpty) continue;
            ref.assign(letters[i]);
            ref += rowNumber;
            switch (cell.Kind) {
                case TExportCellKind::ckNumber:
                    if (!std::isfinite(cell.Number)) break;  // no spreadsheet can read NaN or INF
                    out += "<c r=\"";
                    out += ref;
                    out += "\"><v>";
                    AppendInvariantFloat(out, cell.Number);
                    out += "</v></c>";
                    break;
                case TExportCellKind::ckDate:
                    // Non-finite dates are dropped like non-finite numbers.
                    if (!std::isfinite(cell.Number)) break;
                    // Serials below 61 are written as the cell's display text rather than a
                    // number, so they read the same in every program.
                    if (cell.Number < kFirstTrueSerial) {
                        AppendInlineString(out, ref, {}, cell.Text);
                        break;
                    }
                    out += "<c r=\"";
                    out += ref;
                    out += "\" s=\"2\"><v>";
                    // The fraction (time of day) is dropped and style 2 shows the day as a date;
                    // for example, 45000.75 is written as 45000.
                    AppendInvariantFloat(out, std::trunc(cell.Number));
                    out += "</v></c>";
                    break;
                // Text cells and bool cells land here; a bool is written as its text ("Ja" or
                // "Nein").
                default:
                    AppendInlineString(out, ref, {}, Utf16Cut(cell.Text, kMaxCellText));
                    break;
            }
        }
        out += "</row>";
        stream.Spill();
    }
    out += "</sheetData>";
    // The filter spans the header and all data rows: 3 columns and 10 rows give A1:C11.
    if (columns > 0 && rows > 0) out += fmt::format("<autoFilter ref=\"A1:{}{}\"/>", letters.back(), rows + 1);
    out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
    out += "</worksheet>";
    stream.Finish();
}

}  // namespace

std::string SheetNameCleaned(std::string_view name) {
    // Readers show a tab or line break in a sheet name as a blank, so it is one
    // here too, before names are compared: "Jan\nFeb" and "Jan Feb" are one name.
    // (Other control characters XML cannot hold at all; they are dropped.)
    std::string s(name);
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    s = Trimmed(XmlSafeText(s));
    // The forbidden characters are replaced after the XML cleanup, so dropped control characters
    // cannot bring two forbidden characters together unnoticed; each becomes one blank.
    for (char& c : s)
        if (c == '*' || c == '/' || c == ':' || c == '?' || c == '[' || c == '\\' || c == ']') c = ' ';
    // The cut to 31 units comes before the apostrophe stripping, so the result can end shorter
    // than 31.
    s = Trimmed(Utf16Cut(s, kMaxSheetName));
    // This loops because removing an end apostrophe can expose blanks and another apostrophe. For
    // example, "'' Q1 '" becomes "' Q1", then "Q1".
    while (!s.empty() && (s.front() == '\'' || s.back() == '\'')) {
        if (s.front() == '\'') s.erase(0, 1);
        if (!s.empty() && s.back() == '\'') s.pop_back();
        s = Trimmed(s);
    }
    return s;
}

// The fallback is numbered by position. With two sheets already present, an empty request gives
// "Tabelle3", which UniqueSheetName may still change if that name is taken.
std::string SheetNameForm(std::string_view name, int sheetsBefore) {
    std::string s = SheetNameCleaned(name);
    return s.empty() ? "Tabelle" + IntToText(sheetsBefore + 1) : s;
}

bool SameSheetName(std::string_view a, std::string_view b) { return UnicodeFold(a) == UnicodeFold(b); }

// Candidates are compared with UnicodeFold, so "Umsatz" and "UMSATZ" clash. The loop tries n = 2,
// 3, ... and returns the first free candidate; with a finite `taken` list one is always found.
std::string UniqueSheetName(const std::string& name, const std::vector<std::string>& taken) {
    auto isTaken = [&](const std::string& candidate) {
        for (const auto& t : taken)
            if (SameSheetName(t, candidate)) return true;
        return false;
    };
    if (!isTaken(name)) return name;
    for (int n = 2;; ++n) {
        const std::string suffix = fmt::format(" ({})", n);
        // The ASCII suffix is as many bytes as UTF-16 units, so the name is cut to leave exactly
        // room for it: " (2)" leaves 27 units. Trimming after the cut avoids a doubled blank
        // before "(".
        std::string candidate = Trimmed(Utf16Cut(name, kMaxSheetName - suffix.size())) + suffix;
        if (!isTaken(candidate)) return candidate;
    }
}

// The names of all current sheets count as taken, and SheetCount gives the fallback number.
std::string TExcelWorkbookBuilder::NextSheetName(std::string_view requested) const {
    std::vector<std::string> taken;
    taken.reserve(FSheets.size());
    for (const auto& s : FSheets) taken.push_back(s->Name());
    return UniqueSheetName(SheetNameForm(requested, SheetCount()), taken);
}

TExportTable& TExcelWorkbookBuilder::AddSheet(std::string_view name) {
    FSheets.push_back(std::make_unique<TExportTable>(NextSheetName(name)));
    return *FSheets.back();
}

TExportTable& TExcelWorkbookBuilder::AddTable(std::unique_ptr<TExportTable> table) {
    // The incoming name is run through the same rules; a name that is already valid and free comes
    // back unchanged.
    table->SetName(NextSheetName(table->Name()));
    FSheets.push_back(std::move(table));
    return *FSheets.back();
}

void TExcelWorkbookBuilder::SaveToFile(const std::filesystem::path& fileName) {
    // Spreadsheet programs drop what lies beyond a sheet without a word, so a
    // table that does not fit is refused before anything is written.
    for (const auto& sheet : FSheets) {
        // RowCount excludes the header, so at most kMaxSheetRows - 1 = 1048575 data rows fit.
        if (sheet->RowCount() > kMaxSheetRows - 1)
            throw EExportError(fmt::format(
                "Die Tabelle „{}“ hat {} Datenzeilen; ein Excel-Arbeitsblatt fasst unter der Überschriftenzeile "
                "höchstens {} Zeilen. Es wurde keine Excel-Datei geschrieben (JSON, XML oder HTML haben diese "
                "Grenze nicht).",
                sheet->Name(), FormatGermanNumber(sheet->RowCount(), 0), FormatGermanNumber(kMaxSheetRows - 1, 0)));
        if (sheet->ColumnCount() > kMaxSheetColumns)
            throw EExportError(fmt::format(
                "Die Tabelle „{}“ hat {} Spalten; ein Excel-Arbeitsblatt fasst höchstens {} Spalten. Es wurde keine "
                "Excel-Datei geschrieben (JSON, XML oder HTML haben diese Grenze nicht).",
                sheet->Name(), FormatGermanNumber(sheet->ColumnCount(), 0), FormatGermanNumber(kMaxSheetColumns, 0)));
    }
    // An empty builder gets one empty sheet, added after the size checks and named through
    // AddSheet.
    if (FSheets.empty()) AddSheet("Tabelle1");
    TOutputFile file(fileName);
    TZipWriter zip(file.TempPath(), FLevel);
    const int sheets = SheetCount();
    zip.AddEntry("[Content_Types].xml", ContentTypes(sheets));
    zip.AddEntry("_rels/.rels", RootRels());
    zip.AddEntry("xl/workbook.xml", WorkbookXml(FSheets));
    zip.AddEntry("xl/_rels/workbook.xml.rels", WorkbookRels(sheets));
    zip.AddEntry("xl/styles.xml", StylesXml());
    // Sheet n is FSheets[n - 1], matching the part names listed in ContentTypes and WorkbookRels.
    for (int n = 1; n <= sheets; ++n) {
        TZipEntryStream stream(zip, fmt::format("xl/worksheets/sheet{}.xml", n));
        WriteWorksheet(stream, *FSheets[static_cast<std::size_t>(n - 1)]);
    }
    // The archive must be closed, and so complete, before Commit puts it in place of the target.
    zip.Close();
    file.Commit();
}

}  // namespace quarvel
