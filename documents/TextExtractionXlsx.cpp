#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "common/Regex.h"
#include "common/Text.h"
#include "documents/ExportTable.h"
#include "documents/TextExtraction.h"

namespace quarvel {

namespace {

// The largest sheet a spreadsheet program opens: XFD1048576. Cells beyond are
// hostile, not data, and would make a naive reader pad rows to any width.
constexpr std::int64_t kMaxColumn = 16384;
constexpr std::int64_t kMaxRow = 1048576;

bool IsWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The value of name="..." where the name starts a word, as "\bname=\"...\"" finds it.
bool FindAttr(std::string_view tag, std::string_view name, std::string_view& value, std::size_t from = 0) {
    std::string pattern(name);
    pattern += "=\"";
    for (std::size_t pos = tag.find(pattern, from); pos != std::string_view::npos; pos = tag.find(pattern, pos + 1)) {
        if (pos > 0 && IsWordByte(tag[pos - 1])) continue;
        const std::size_t begin = pos + pattern.size();
        const std::size_t end = tag.find('"', begin);
        if (end == std::string_view::npos) return false;
        value = tag.substr(begin, end - begin);
        return true;
    }
    return false;
}

// Each "<name\b[^>]*>(.*?)</name>" in order, found by hand: when no closing tag
// follows one opening tag, none follows a later one, so the scan ends instead
// of searching the rest of the part again for every opening tag.
template <typename F>
void ForEachElement(std::string_view xml, std::string_view name, F&& onElement) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::size_t pos = 0;
    while ((pos = xml.find(open, pos)) != std::string_view::npos) {
        const std::size_t after = pos + open.size();
        if (after < xml.size() && IsWordByte(xml[after])) {
            pos = after;
            continue;
        }
        const std::size_t gt = xml.find('>', after);
        if (gt == std::string_view::npos) return;
        const std::size_t end = xml.find(close, gt + 1);
        if (end == std::string_view::npos) return;
        if (!onElement(xml.substr(gt + 1, end - gt - 1))) return;
        pos = end + close.size();
    }
}

std::string RunsText(std::string_view content) {
    std::string text;
    ForEachElement(content, "t", [&](std::string_view inner) {
        text += XmlUnescape(inner);
        return true;
    });
    return text;
}

bool ParseNumber(std::string_view text, double& value) {
    if (text.empty()) return false;
    const char* begin = text.data();
    if (*begin == '+') ++begin;  // from_chars has no plus sign
    const auto r = std::from_chars(begin, text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Days since 1899-12-30 with the time of day as the fraction. The fraction is
// rounded to the millisecond first, so 10:00 stored as 0.41666666666 reads 10:00.
std::string SerialDateText(double x) {
    const auto ms = static_cast<std::int64_t>(std::llround(x * 86400000.0));
    const std::int64_t days = ms / 86400000;
    const std::int64_t msOfDay = ms % 86400000;
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    const std::int64_t z = days - 25569 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    if (x == std::floor(x)) return fmt::format("{:04}-{:02}-{:02}", y, m, d);
    const std::int64_t minutes = msOfDay / 60000;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", y, m, d, minutes / 60, minutes % 60);
}

struct TWorkbook {
    std::vector<std::string> Shared;
    std::vector<bool> DateFlags;
};

std::string CellText(const TWorkbook& book, std::string_view attrs, std::string_view content) {
    std::string_view type, styleText;
    FindAttr(attrs, "t", type);
    for (const char c : type)
        if (!IsWordByte(c)) type = {};
    std::int64_t style = -1;
    if (FindAttr(attrs, "s", styleText) && !styleText.empty() &&
        std::all_of(styleText.begin(), styleText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        if (!TryParseInt64(styleText, style)) style = -1;
    if (type == "inlineStr") return RunsText(content);
    std::string value;
    if (const std::size_t v = content.find("<v>"); v != std::string_view::npos) {
        const std::size_t end = content.find("</v>", v + 3);
        if (end != std::string_view::npos) value = XmlUnescape(content.substr(v + 3, end - v - 3));
    }
    if (type == "s") {
        std::int64_t index = 0;
        if (TryParseInt64(value, index) && index >= 0 && static_cast<std::uint64_t>(index) < book.Shared.size())
            return book.Shared[static_cast<std::size_t>(index)];
        return value;
    }
    if (type == "b") return value == "1" ? "true" : "false";
    if (type == "str" || type == "e") return value;
    double x = 0;
    if (!ParseNumber(value, x) || !std::isfinite(x)) return value;
    if (style >= 0 && static_cast<std::uint64_t>(style) < book.DateFlags.size() &&
        book.DateFlags[static_cast<std::size_t>(style)] && x > 0 && x < 200000)
        return SerialDateText(x);
    if (x != std::floor(x)) return InvariantFloatToStr(x);
    if (x == 0) return "0";
    return fmt::format("{:.0f}", x);
}

// ForEachElement on a part that arrives in pieces: an element that a piece
// boundary cuts waits for the next piece, searched only from where the last
// search ended.
class TElementStream {
public:
    TElementStream(std::string_view name, std::function<void(std::string_view)> onElement)
        : FOpen("<" + std::string(name)), FClose("</" + std::string(name) + ">"), FOnElement(std::move(onElement)) {}

    void Feed(std::string_view piece) {
        if (FDone) return;
        FBuf.append(piece);
        Scan(false);
    }
    void Finish() { Scan(true); }

private:
    void Scan(bool final) {
        std::size_t pos = 0;
        while (!FDone) {
            const std::size_t at = FBuf.find(FOpen, pos);
            if (at == std::string::npos) {
                // Keep what may be the start of an opening tag.
                pos = std::max(pos, FBuf.size() - std::min(FBuf.size(), FOpen.size() - 1));
                break;
            }
            const std::size_t after = at + FOpen.size();
            if (after >= FBuf.size()) {
                if (final) FDone = true;
                pos = at;
                break;
            }
            if (IsWordByte(FBuf[after])) {
                pos = after;
                continue;
            }
            const std::size_t gt = FBuf.find('>', std::max(after, at + FGtFrom));
            if (gt == std::string::npos) {
                FDone = final;
                FGtFrom = FBuf.size() - at;
                pos = at;
                break;
            }
            const std::size_t end = FBuf.find(FClose, std::max(gt + 1, at + FEndFrom));
            if (end == std::string::npos) {
                FDone = final;  // no closing tag follows this one, so none follows a later one
                const std::size_t searched = FBuf.size() - std::min(FBuf.size(), FClose.size() - 1);
                FEndFrom = searched > at ? searched - at : 0;
                pos = at;
                break;
            }
            FGtFrom = FEndFrom = 0;
            FOnElement(std::string_view(FBuf).substr(gt + 1, end - gt - 1));
            pos = end + FClose.size();
        }
        FBuf.erase(0, std::min(pos, FBuf.size()));
        if (FDone) FBuf.clear();
    }

    std::string FOpen, FClose;
    std::function<void(std::string_view)> FOnElement;
    std::string FBuf;
    std::size_t FGtFrom = 0, FEndFrom = 0;  // relative to the carried opening tag
    bool FDone = false;
};

void ReadSharedStrings(TZipReader& archive, TWorkbook& book) {
    TElementStream items("si", [&](std::string_view inner) { book.Shared.push_back(RunsText(inner)); });
    ZipEntryTextChunks(archive, "xl/sharedStrings.xml", [&](std::string_view piece) { items.Feed(piece); });
    items.Finish();
}

bool IsBuiltInDate(std::int64_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

void ReadDateFlags(TZipReader& archive, TWorkbook& book) {
    const std::string xml = ZipEntryText(archive, "xl/styles.xml");
    if (xml.empty()) return;
    static const TRegex numFmt("<numFmt\\b[^>]*numFmtId=\"(\\d+)\"[^>]*formatCode=\"([^\"]*)\"", roDotAll);
    static const TRegex cellXfs("<cellXfs\\b[^>]*>(.*?)</cellXfs>", roDotAll);
    static const TRegex xf("<xf\\b[^>]*>", roDotAll);
    static const TRegex fmtId("numFmtId=\"(\\d+)\"", roDotAll);
    static const TRegex literals("\\[[^\\]]*\\]|\"[^\"]*\"", roDotAll);
    std::unordered_map<std::int64_t, std::string> custom;
    numFmt.ForEach(xml, [&](const TRegexMatch& m) {
        std::int64_t id = -1;
        if (!TryParseInt64(m.Group(1), id)) id = -1;
        custom[id] = XmlUnescape(m.Group(2));
        return true;
    });
    std::string list;
    if (!cellXfs.Search(xml, list, 1)) return;
    xf.ForEach(list, [&](const TRegexMatch& m) {
        std::string idText;
        std::int64_t id = 0;
        if (fmtId.Search(m.Group(0), idText, 1) && !TryParseInt64(idText, id)) id = -1;
        bool date = IsBuiltInDate(id);
        if (!date) {
            if (const auto it = custom.find(id); it != custom.end()) {
                const std::string code = AsciiLower(literals.Replace(it->second, ""));
                date = (Contains(code, "y") || Contains(code, "d")) && !Contains(code, "#") && !Contains(code, "0.");
            }
        }
        book.DateFlags.push_back(date);
        return true;
    });
}

struct TSheetRef {
    std::string Name;
    std::string Part;
};

std::vector<TSheetRef> ReadSheetList(TZipReader& archive) {
    const std::string workbook = ZipEntryText(archive, "xl/workbook.xml");
    const std::string rels = ZipEntryText(archive, "xl/_rels/workbook.xml.rels");
    static const TRegex sheetTag("<sheet\\b[^>]*>", roDotAll);
    static const TRegex relTag("<Relationship\\b[^>]*>", roDotAll);
    static const TRegex rId("r:id=\"([^\"]+)\"", roDotAll);
    static const TRegex idAttr("\\bId=\"([^\"]*)\"", roDotAll);
    static const TRegex targetAttr("Target=\"([^\"]+)\"", roDotAll);
    static const TRegex nameAttr("\\bname=\"([^\"]*)\"", roDotAll);
    std::vector<TSheetRef> sheets;
    sheetTag.ForEach(workbook, [&](const TRegexMatch& m) {
        const std::string_view tag = m.Group(0);
        std::string id;
        if (!rId.Search(tag, id, 1) || id.empty()) return true;
        std::string target;
        // The id is compared as text: spliced into a pattern, an id with pattern
        // characters would match another relationship or none.
        relTag.ForEach(rels, [&](const TRegexMatch& rel) {
            std::string relId;
            if (!idAttr.Search(rel.Group(0), relId, 1) || relId != id) return true;
            targetAttr.Search(rel.Group(0), target, 1);
            return false;
        });
        if (target.empty()) return true;
        if (target.starts_with('/')) target.erase(0, 1);
        else if (!target.starts_with("xl/")) target.insert(0, "xl/");
        std::string name;
        nameAttr.Search(tag, name, 1);
        sheets.push_back({XmlUnescape(name), std::move(target)});
        return true;
    });
    return sheets;
}

// A cell reference of the shape [A-Z]+\d+ within the sheet's bounds.
bool ParseReference(std::string_view ref, std::int64_t& column, std::int64_t& row) {
    std::size_t letters = 0;
    while (letters < ref.size() && ref[letters] >= 'A' && ref[letters] <= 'Z') ++letters;
    if (letters == 0 || letters == ref.size() || letters > 3) return false;
    for (std::size_t i = letters; i < ref.size(); ++i)
        if (ref[i] < '0' || ref[i] > '9') return false;
    if (ref.size() - letters > 7) return false;
    column = ColumnIndex(ref.substr(0, letters));
    if (!TryParseInt64(ref.substr(letters), row)) return false;
    return column > 0 && row > 0 && column <= kMaxColumn && row <= kMaxRow;
}

// One row's cells in one piece of memory: a workbook of half a million cells
// would otherwise hold half a million strings.
struct TCellRef {
    std::int32_t Column;
    std::uint32_t Offset;
    std::uint32_t Length;
};
struct TRow {
    std::int64_t Number = 0;
    std::string Texts;
    std::vector<TCellRef> Cells;
};

// A cell's text on one line: CRLF as one blank, then line feeds and tabs as blanks.
void AppendCellText(std::string& to, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            to.push_back(' ');
            ++i;
        } else {
            to.push_back(c == '\n' || c == '\t' ? ' ' : c);
        }
    }
}

// The cells of one sheet part, fed in pieces: "<c\b([^>]*?)(?:/>|>(.*?)</c>)" by
// hand, linear on any input. Rows hold only the cells that exist: a reference
// far to the right must not make every row as wide as the sheet.
class TSheetCells {
public:
    struct TStop {};  // thrown when the row limit is reached: the rest is not read

    TSheetCells(const TWorkbook& book, int maxRows) : FBook(book), FMaxRows(maxRows) {}

    void Feed(std::string_view piece) {
        FBuf.append(piece);
        Scan(false);
    }
    void Finish() { Scan(true); }

    std::vector<TRow> Rows;
    bool Cut = false;

private:
    void Scan(bool final) {
        std::size_t pos = 0;
        while (true) {
            const std::size_t at = FBuf.find("<c", pos);
            if (at == std::string::npos) {
                // Keep a last "<" that may begin a cell in the next piece.
                pos = FBuf.empty() ? 0 : std::max(pos, FBuf.size() - 1);
                break;
            }
            const std::size_t after = at + 2;
            if (after >= FBuf.size() && !final) {
                pos = at;
                break;
            }
            if (after < FBuf.size() && IsWordByte(FBuf[after])) {
                pos = after;
                continue;
            }
            const std::size_t gt = FBuf.find('>', std::max(after, at + FGtFrom));
            if (gt == std::string::npos) {
                FGtFrom = FBuf.size() - at;  // searched so far, relative to the carried cell
                pos = final ? FBuf.size() : at;
                break;
            }
            std::string_view attrs, content;
            std::size_t next;
            if (FBuf[gt - 1] == '/' && gt > after) {
                attrs = std::string_view(FBuf).substr(after, gt - 1 - after);
                next = gt + 1;
            } else {
                const std::size_t end = FClosable ? FBuf.find("</c>", std::max(gt + 1, FSearched)) : std::string::npos;
                if (end == std::string::npos) {
                    if (!final && FClosable) {
                        FSearched = FBuf.size() >= 3 ? FBuf.size() - 3 : 0;
                        FSearched -= std::min(FSearched, at);  // relative to the carried cell
                        pos = at;
                        break;
                    }
                    // No closing tag follows this one, so none follows a later one.
                    FClosable = false;
                    FGtFrom = 0;
                    pos = gt + 1;
                    continue;
                }
                attrs = std::string_view(FBuf).substr(after, gt - after);
                content = std::string_view(FBuf).substr(gt + 1, end - gt - 1);
                next = end + 4;
            }
            FSearched = 0;
            FGtFrom = 0;
            Cell(attrs, content);
            pos = next;
        }
        FBuf.erase(0, pos);
    }

    void Cell(std::string_view attrs, std::string_view content) {
        std::string_view ref;
        std::int64_t column = 0, row = 0;
        bool found = false;
        for (std::size_t from = 0; !found && FindAttr(attrs, "r", ref, from);) {
            found = ParseReference(ref, column, row);
            from = static_cast<std::size_t>(ref.data() - attrs.data()) + ref.size();
        }
        if (!found) return;
        auto it = FRowIndex.find(row);
        if (it == FRowIndex.end()) {
            if (static_cast<int>(Rows.size()) >= FMaxRows) {
                Cut = true;
                throw TStop();
            }
            it = FRowIndex.emplace(row, Rows.size()).first;
            Rows.emplace_back().Number = row;
        }
        TRow& target = Rows[it->second];
        const std::size_t offset = target.Texts.size();
        AppendCellText(target.Texts, CellText(FBook, attrs, content));
        target.Cells.push_back({static_cast<std::int32_t>(column), static_cast<std::uint32_t>(offset),
                                static_cast<std::uint32_t>(target.Texts.size() - offset)});
    }

    const TWorkbook& FBook;
    int FMaxRows;
    std::string FBuf;
    // How far the carried cell was searched already, so a long one is not
    // searched again from its start with every piece.
    std::size_t FSearched = 0;
    std::size_t FGtFrom = 0;
    bool FClosable = true;
    std::unordered_map<std::int64_t, std::size_t> FRowIndex;
};

// Appends one sheet's block; false when the output budget is spent.
bool AppendSheet(TZipReader& archive, const TWorkbook& book, const TSheetRef& sheet, int maxRows,
                 std::size_t maxOutput, std::string& out, bool& truncated) {
    TSheetCells cells(book, maxRows);
    bool any = false;
    try {
        ZipEntryTextChunks(archive, sheet.Part, [&](std::string_view piece) {
            any = any || !piece.empty();
            cells.Feed(piece);
        });
        cells.Finish();
    } catch (const TSheetCells::TStop&) {
        // The row limit is reached; what follows is left out.
    }
    if (!any) return true;  // a missing or empty part contributes nothing
    auto& rows = cells.Rows;
    if (cells.Cut) truncated = true;
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Number < b.Number; });

    out += fmt::format("=== Tabellenblatt \"{}\" ({} Zeilen, Spalten durch Tabulator getrennt) ===\r\n", sheet.Name,
                       rows.size());
    for (TRow& row : rows) {
        // A later cell of the same column replaces an earlier one.
        std::stable_sort(row.Cells.begin(), row.Cells.end(),
                         [](const TCellRef& a, const TCellRef& b) { return a.Column < b.Column; });
        std::int64_t column = 1;
        for (std::size_t i = 0; i < row.Cells.size(); ++i) {
            const TCellRef& cell = row.Cells[i];
            if (i + 1 < row.Cells.size() && row.Cells[i + 1].Column == cell.Column) continue;
            for (; column < cell.Column; ++column) out.push_back('\t');
            out.append(row.Texts, cell.Offset, cell.Length);
            if (out.size() > maxOutput) {
                truncated = true;
                return false;
            }
        }
        out += "\r\n";
        // The row is written: its memory can go before the output grows further.
        std::string().swap(row.Texts);
        std::vector<TCellRef>().swap(row.Cells);
    }
    if (cells.Cut) out += fmt::format("... (weitere Zeilen weggelassen, höchstens {} Zeilen je Blatt)\r\n", maxRows);
    out += "\r\n";
    return true;
}

}  // namespace

std::string XlsxToText(const std::filesystem::path& file, int maxRows, bool& truncated, std::size_t maxOutputBytes) {
    truncated = false;
    TZipReader archive(file);
    TWorkbook book;
    ReadSharedStrings(archive, book);
    ReadDateFlags(archive, book);
    const std::vector<TSheetRef> sheets = ReadSheetList(archive);
    // The text is rarely longer than the sheet parts; address space reserved
    // and never written costs no memory, and the text is never copied to grow.
    std::uint64_t partBytes = 0;
    for (const TSheetRef& sheet : sheets)
        if (const TZipEntryInfo* part = FindZipEntry(archive, sheet.Part))
            partBytes += std::min<std::uint64_t>(part->Size, TZipLimits{}.MaxEntryBytes);
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(partBytes, maxOutputBytes + 65536)));
    for (const TSheetRef& sheet : sheets)
        if (!AppendSheet(archive, book, sheet, maxRows, maxOutputBytes, out, truncated)) break;
    return out;
}

}  // namespace quarvel
