/*
 * Holds every entry of an .xlsx archive in memory as a name/bytes pair and edits the package by
 * rewriting those strings. The constructor loads all entries and maps each sheet in
 * xl/workbook.xml to its worksheet part through the workbook relationships. It also records which
 * cell styles use a date format. ReadTable scans one worksheet into a TExportTable. The editing
 * methods add text before closing tags, WriteSheetList keeps the <sheets> element in step with
 * FSheets, and Save writes all parts back in stored order.
 */
#include "documents/exports/WorkbookPackage.h"

#include <charconv>
#include <fmt/format.h>

#include "common/Text.h"
#include "documents/OoxmlNames.h"
#include "documents/TextOutput.h"
#include "documents/XmlScanner.h"
#include "documents/ZipWriter.h"
#include "documents/exports/ExcelWorkbookBuilder.h"

namespace quarvel {

namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRels = "xl/_rels/workbook.xml.rels";

// [[noreturn]] lets callers such as Part end without a return after this call.
[[noreturn]] void Unreadable(std::string_view what) {
    throw EExcelAutomation(fmt::format("Die Arbeitsmappe ist nicht lesbar ({}).", what));
}

// "AB12" -> column 28, row 12 (both 1-based); false when it is no reference.
bool ParseCellRef(std::string_view ref, int& column, int& row) {
    // Letters are folded base 26 with A=1: "AB" is 1*26+2 = 28. Only uppercase letters count, and
    // a column above 16384 rejects the reference. The row must fill the rest of the string
    // exactly, so "A1x", "12" and "A0" are refused.
    column = 0;
    std::size_t i = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
        column = column * 26 + (ref[i] - 'A' + 1);
        if (column > 16384) return false;
        ++i;
    }
    auto r = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
    return column > 0 && i > 0 && r.ec == std::errc() && r.ptr == ref.data() + ref.size() && row > 0;
}

// Built-in number format ids 14-22 and 45-47 count as dates; every other id, custom formats
// included, counts as a number.
bool IsDateFormat(int numFmtId) { return (numFmtId >= 14 && numFmtId <= 22) || (numFmtId >= 45 && numFmtId <= 47); }

}  // namespace

// A part without a slash gets its rels part at the root: "x.xml" gives "_rels/x.xml.rels".
std::string RelsPartOf(const std::string& part) {
    const auto slash = part.rfind('/');
    const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
    return part.substr(0, cut) + "_rels/" + part.substr(cut) + ".rels";
}

TWorkbookPackage::TWorkbookPackage(const std::filesystem::path& file, TZipLimits limits) {
    TZipReader reader(file, limits);
    // Entries are read eagerly within the reader's limits, in archive order, which is the order
    // Save writes back.
    for (const auto& e : reader.Entries()) FParts.emplace_back(e.Name, reader.Read(e.Name));
    if (!HasPart(kWorkbookPart) || !HasPart(kWorkbookRels)) Unreadable("xl/workbook.xml fehlt");

    std::vector<std::pair<std::string, std::string>> targets;  // rel id -> target
    TXmlScanner rels(Part(kWorkbookRels));
    for (auto t = rels.Next(); t != TXmlScanner::xtEof; t = rels.Next()) {
        if (t == TXmlScanner::xtError) Unreadable("Beziehungen");
        if (t == TXmlScanner::xtStart && rels.LocalName() == "Relationship")
            targets.emplace_back(rels.Attr("Id"), rels.Attr("Target"));
    }
    TXmlScanner book(Part(kWorkbookPart));
    for (auto t = book.Next(); t != TXmlScanner::xtEof; t = book.Next()) {
        if (t == TXmlScanner::xtError) Unreadable("Blattliste");
        if (t != TXmlScanner::xtStart || book.LocalName() != "sheet") continue;
        TWorkbookSheetEntry entry;
        entry.Name = book.Attr("name");
        int id = 0;
        const std::string idText = book.Attr("sheetId");
        // A missing or non-numeric sheetId leaves id at 0, since from_chars does not write on
        // failure.
        std::from_chars(idText.data(), idText.data() + idText.size(), id);
        entry.SheetId = id;
        entry.RelId = book.Attr("r:id");
        // There is no break, so with duplicate Ids the last match wins. An absolute target loses
        // its leading slash, and a relative one is taken from xl/, e.g. "worksheets/sheet1.xml"
        // gives "xl/worksheets/sheet1.xml".
        for (const auto& [rid, target] : targets)
            if (rid == entry.RelId) entry.Part = target.starts_with('/') ? target.substr(1) : "xl/" + target;
        if (entry.Part.empty() || !HasPart(entry.Part)) Unreadable("Blatt " + entry.Name);
        FSheets.push_back(std::move(entry));
    }
    // Styles are optional, and a scan error here only ends the loop. Each xf inside cellXfs adds
    // one flag, so FDateStyles is indexed by a cell's s attribute. xf elements elsewhere are
    // ignored because inCellXfs is true only between the cellXfs start and end tags.
    if (HasPart("xl/styles.xml")) {
        TXmlScanner styles(Part("xl/styles.xml"));
        bool inCellXfs = false;
        for (auto t = styles.Next(); t != TXmlScanner::xtEof && t != TXmlScanner::xtError; t = styles.Next()) {
            if (styles.LocalName() == "cellXfs") inCellXfs = t == TXmlScanner::xtStart;
            else if (inCellXfs && t == TXmlScanner::xtStart && styles.LocalName() == "xf") {
                int fmt = 0;
                const std::string text = styles.Attr("numFmtId");
                std::from_chars(text.data(), text.data() + text.size(), fmt);
                FDateStyles.push_back(IsDateFormat(fmt));
            }
        }
    }
}

int TWorkbookPackage::FindSheet(std::string_view name) const {
    for (std::size_t i = 0; i < FSheets.size(); ++i)
        if (SameSheetName(FSheets[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// Shared strings are parsed again on every call; a rich-text item joins the texts of all its t
// elements. Each data row from 2 to rows exists in the result even when the sheet has no cells
// there.
TExportTable TWorkbookPackage::ReadTable(int sheet, int rows, int columns) const {
    const TWorkbookSheetEntry& entry = FSheets.at(static_cast<std::size_t>(sheet));
    std::vector<std::string> shared;
    if (HasPart("xl/sharedStrings.xml")) {
        TXmlScanner sst(Part("xl/sharedStrings.xml"));
        bool inItem = false, inText = false;
        for (auto t = sst.Next(); t != TXmlScanner::xtEof && t != TXmlScanner::xtError; t = sst.Next()) {
            if (sst.LocalName() == "si") {
                inItem = t == TXmlScanner::xtStart;
                if (inItem) shared.emplace_back();
            } else if (sst.LocalName() == "t") {
                inText = t == TXmlScanner::xtStart;
            } else if (t == TXmlScanner::xtText && inItem && inText) {
                shared.back() += sst.Text();
            }
        }
    }
    std::vector<std::string> captions(static_cast<std::size_t>(columns));
    // rows includes the caption row, so rows = 10 gives 9 data rows, and rows <= 1 gives none.
    std::vector<TExportRow> data(static_cast<std::size_t>(std::max(rows - 1, 0)),
                                 TExportRow(static_cast<std::size_t>(columns)));
    TXmlScanner xml(Part(entry.Part));
    int column = 0, row = 0, style = 0;
    std::string type, value;
    bool inCell = false, inValue = false, inText = false;
    for (auto t = xml.Next(); t != TXmlScanner::xtEof; t = xml.Next()) {
        if (t == TXmlScanner::xtError) Unreadable("Blatt " + entry.Name);
        const std::string_view name = xml.LocalName();
        if (t == TXmlScanner::xtStart && name == "c") {
            // A cell with a missing or malformed r attribute is ignored whole, because inCell
            // stays false.
            inCell = ParseCellRef(xml.Attr("r"), column, row);
            type = xml.Attr("t");
            const std::string s = xml.Attr("s");
            style = 0;
            std::from_chars(s.data(), s.data() + s.size(), style);
            value.clear();
        } else if (inCell && (name == "v" || name == "t")) {
            inValue = name == "v" && t == TXmlScanner::xtStart;
            inText = name == "t" && t == TXmlScanner::xtStart;
        } else if (inCell && t == TXmlScanner::xtText && (inValue || inText)) {
            value += xml.Text();
        } else if (inCell && t == TXmlScanner::xtEnd && name == "c") {
            inCell = false;
            // Cells outside the requested range are dropped: with rows 10 and columns 4, C5 goes
            // to data[3][2] and E1 is skipped.
            if (column > columns || row > rows) continue;
            TExportCell cell;
            if (type == "inlineStr" || type == "str" || type == "e") {
                cell = TExportCell::FromText(value);
            } else if (type == "s") {
                std::size_t index = 0;
                std::from_chars(value.data(), value.data() + value.size(), index);
                cell = TExportCell::FromText(index < shared.size() ? shared[index] : std::string());
            } else if (type == "b") {
                cell = TExportCell::FromBool(value == "1");
            } else if (!value.empty()) {
                double number = 0;
                std::from_chars(value.data(), value.data() + value.size(), number);
                const bool date = style >= 0 && static_cast<std::size_t>(style) < FDateStyles.size() &&
                                  FDateStyles[static_cast<std::size_t>(style)];
                cell = date ? TExportCell::FromDate(number) : TExportCell::FromNumber(number);
            }
            if (row == 1) captions[static_cast<std::size_t>(column - 1)] = cell.Text;
            else data[static_cast<std::size_t>(row - 2)][static_cast<std::size_t>(column - 1)] = std::move(cell);
        }
    }
    TExportTable table(entry.Name);
    for (auto& caption : captions) table.AddColumn(std::move(caption));
    for (auto& r : data) table.AddRow(std::move(r));
    return table;
}

bool TWorkbookPackage::HasPart(std::string_view name) const {
    for (const auto& [n, bytes] : FParts)
        if (n == name) return true;
    return false;
}

const std::string& TWorkbookPackage::Part(std::string_view name) const {
    for (const auto& [n, bytes] : FParts)
        if (n == name) return bytes;
    Unreadable(std::string(name) + " fehlt");
}

// Replacing keeps a part's place in FParts; a new part goes to the end and is saved last.
void TWorkbookPackage::SetPart(const std::string& name, std::string bytes) {
    for (auto& [n, b] : FParts)
        if (n == name) {
            b = std::move(bytes);
            return;
        }
    FParts.emplace_back(name, std::move(bytes));
}

// Tries 1, 2, 3 and so on and returns the first unused name, so gaps are reused: with sheet1 and
// sheet3 present, "xl/worksheets/sheet" and ".xml" give sheet2.
std::string TWorkbookPackage::FreePartName(std::string_view prefix, std::string_view suffix) const {
    for (int n = 1;; ++n) {
        std::string name = fmt::format("{}{}{}", prefix, n, suffix);
        if (!HasPart(name)) return name;
    }
}

// Works on a copy that is stored only once the marker was found, so a missing marker throws and
// leaves the part unchanged.
void TWorkbookPackage::InsertIntoPart(const std::string& part, std::string_view beforeText, std::string_view xml) {
    std::string bytes = Part(part);
    const auto pos = bytes.rfind(beforeText);
    if (pos == std::string::npos) Unreadable(part);
    bytes.insert(pos, xml);
    SetPart(part, std::move(bytes));
}

void TWorkbookPackage::AddContentType(std::string_view partName, std::string_view contentType) {
    InsertIntoPart("[Content_Types].xml", "</Types>",
                   fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", partName, contentType));
}

std::string TWorkbookPackage::AddRelationship(const std::string& relsPart, std::string_view type,
                                              std::string_view target) {
    if (!HasPart(relsPart))
        SetPart(relsPart, fmt::format("{}<Relationships xmlns=\"{}\"></Relationships>", ooxml::kXmlDeclaration,
                                      ooxml::kPackageRelsNs));
    std::string id;
    // Picks the lowest unused rIdN by searching for the quoted attribute text, so an existing
    // rId10 does not block rId1.
    for (int n = 1;; ++n) {
        id = fmt::format("rId{}", n);
        if (Part(relsPart).find("Id=\"" + id + "\"") == std::string::npos) break;
    }
    InsertIntoPart(relsPart, "</Relationships>",
                   fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"{}\"/>", id, type, XmlEscape(target)));
    return id;
}

void TWorkbookPackage::WriteSheetList() {
    std::string list = "<sheets>";
    for (const auto& s : FSheets)
        list += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"{}\"/>", XmlEscape(s.Name), s.SheetId,
                            XmlEscape(s.RelId));
    list += "</sheets>";
    std::string bytes = Part(kWorkbookPart);
    const auto begin = bytes.find("<sheets>");
    const auto end = bytes.find("</sheets>");
    if (begin == std::string::npos || end == std::string::npos) Unreadable("Blattliste");
    // 9 is the length of "</sheets>", so the whole old element is replaced. Only a literal
    // <sheets> without attributes or a prefix is found.
    bytes.replace(begin, end + 9 - begin, list);
    SetPart(std::string(kWorkbookPart), std::move(bytes));
}

int TWorkbookPackage::InsertSheetAfter(int after, const std::string& name, const std::string& part) {
    TWorkbookSheetEntry entry;
    entry.Name = name;
    // The new sheetId is one above the highest in use: ids 1, 2 and 5 give 6.
    for (const auto& s : FSheets) entry.SheetId = std::max(entry.SheetId, s.SheetId);
    ++entry.SheetId;
    entry.Part = part;
    // substr(3) drops the leading "xl/", so part must begin with it; the target is then relative
    // to the workbook part.
    entry.RelId = AddRelationship(std::string(kWorkbookRels), ooxml::kRelWorksheet, part.substr(3));
    AddContentType(part, ooxml::kCtWorksheet);
    // after = -1 inserts at the front. The relationship and content type are added before FSheets
    // changes, and WriteSheetList then rebuilds the workbook's sheet list from FSheets.
    const auto at = FSheets.begin() + after + 1;
    const int index = static_cast<int>(at - FSheets.begin());
    FSheets.insert(at, std::move(entry));
    WriteSheetList();
    return index;
}

void TWorkbookPackage::RenameSheet(int index, const std::string& name) {
    FSheets.at(static_cast<std::size_t>(index)).Name = name;
    WriteSheetList();
}

// No compression level is passed to the zip writer here; parts are written in FParts order.
void TWorkbookPackage::Save(const std::filesystem::path& file) const {
    TOutputFile out(file);
    TZipWriter zip(out.TempPath());
    for (const auto& [name, bytes] : FParts) zip.AddEntry(name, bytes);
    zip.Close();
    out.Commit();
}

}  // namespace quarvel
