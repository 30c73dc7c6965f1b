#include "documents/reading/XlsxSheetCells.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/Text.h"
#include "common/Utf8.h"
#include "documents/CellNotation.h"
#include "documents/XmlTagScan.h"
#include "documents/XmlTextDecoder.h"
#include "documents/reading/CellTextFolder.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

// The largest sheet a spreadsheet program opens: XFD1048576. Cells beyond are
// hostile, not data, and would make a naive reader pad rows to any width.
constexpr std::int64_t kMaxColumn = 16384;
constexpr std::int64_t kMaxRow = 1048576;

// Appends the decoded text until `to` holds more than `limit` bytes: what lies
// beyond is never shown, and a flood of markup must not be copied whole.
bool AppendDecoded(std::string& to, std::string_view raw, std::size_t limit) {
    constexpr std::size_t kPiece = 64 * 1024;
    TXmlTextDecoder decoder;
    for (std::size_t at = 0; at < raw.size(); at += kPiece) {
        if (to.size() > limit) return false;
        decoder.Feed(raw.substr(at, kPiece), to);
    }
    decoder.Finish(to);
    return to.size() <= limit;
}

// The runs of an inline string, "<t\b[^>]*>(.*?)</t>" joined, without its
// phonetic readings ("<rPh>", which Japanese input sets above the text: no
// text of the cell). Each kind of tag is searched for once past where the last
// search ended, so a flood of either costs one look per byte.
std::string RunsText(std::string_view content, std::size_t limit) {
    constexpr std::size_t npos = std::string_view::npos;
    std::string text;
    std::size_t pos = 0;
    std::size_t run = FindTagStart(content, "<t", 0);
    std::size_t reading = FindTagStart(content, "<rPh", 0);
    while (run != npos) {
        if (reading < run) {
            const std::size_t gt = content.find('>', reading);
            if (gt == npos) break;
            if (content[gt - 1] == '/') {
                pos = gt + 1;
            } else {
                const std::size_t end = FindBytes(content, "</rPh>", gt + 1);
                if (end == npos) break;
                pos = end + 6;
            }
            reading = FindTagStart(content, "<rPh", pos);
            if (run < pos) run = FindTagStart(content, "<t", pos);
            continue;
        }
        const std::size_t gt = content.find('>', run + 2);
        if (gt == npos) break;
        const std::size_t end = FindBytes(content, "</t>", gt + 1);
        if (end == npos || !AppendDecoded(text, content.substr(gt + 1, end - gt - 1), limit)) break;
        pos = end + 4;
        run = FindTagStart(content, "<t", pos);
        if (reading < pos) reading = FindTagStart(content, "<rPh", pos);
    }
    return text;
}

bool ParseNumber(std::string_view text, double& value) {
    if (text.empty()) return false;
    const char* begin = text.data();
    if (*begin == '+') ++begin;  // from_chars has no plus sign
    const auto r = std::from_chars(begin, text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Days since 1899-12-30 (since 1904-01-01 in a workbook of the 1904 system,
// 1462 days later) with the time of day as the fraction. The fraction is
// rounded to the millisecond first, so 10:00 stored as 0.41666666666 reads 10:00.
std::string SerialDateText(double x, bool date1904) {
    constexpr std::int64_t k1904 = 1462;
    const auto ms = static_cast<std::int64_t>(std::llround(x * 86400000.0)) + (date1904 ? k1904 * 86400000 : 0);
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

// The cell's text; for a shared-string cell whose value is an index, `shared`
// is set and the text is that value, which stays when the index names no string.
// A text that is shown as it stands may stop just past `limit`.
std::string CellText(const std::vector<bool>& dateFlags, bool date1904, std::string_view attrs,
                     std::string_view content, bool& shared, std::size_t limit) {
    shared = false;
    std::string_view type, styleText;
    FindWordAttr(attrs, "t", type);
    for (const char c : type)
        if (!IsXmlWordByte(c)) type = {};
    std::int64_t style = -1;
    if (FindWordAttr(attrs, "s", styleText) && !styleText.empty() &&
        std::all_of(styleText.begin(), styleText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        if (!TryParseInt64(styleText, style)) style = -1;
    if (type == "inlineStr") return RunsText(content, limit);
    // A value without references is looked at where it lies; only as much of
    // it is copied as can be shown.
    std::string_view raw;
    if (const std::size_t v = FindBytes(content, "<v>"); v != std::string_view::npos) {
        const std::size_t end = FindBytes(content, "</v>", v + 3);
        if (end != std::string_view::npos) raw = content.substr(v + 3, end - v - 3);
    }
    const bool plain = raw.find('&') == std::string_view::npos;
    std::string decoded = plain ? std::string() : XmlUnescape(raw);
    const std::string_view value = plain ? raw : std::string_view(decoded);
    auto shown = [&] { return std::string(Utf8ByteCut(value, limit + 1)); };
    if (type == "s") {
        std::int64_t index = 0;
        shared = TryParseInt64(value, index) && index >= 0 && index < UINT32_MAX;
        return shared ? std::string(value) : shown();
    }
    if (type == "b") return value == "1" ? "true" : "false";
    if (type == "str" || type == "e") return shown();
    double x = 0;
    if (!ParseNumber(value, x) || !std::isfinite(x)) return shown();
    if (style >= 0 && static_cast<std::uint64_t>(style) < dateFlags.size() &&
        dateFlags[static_cast<std::size_t>(style)] && x > 0 && x < 200000)
        return SerialDateText(x, date1904);
    if (x != std::floor(x)) return InvariantFloatToStr(x);
    if (x == 0) return "0";
    return fmt::format("{:.0f}", x);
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

}  // namespace

void TXlsxSheetCells::Feed(std::string_view piece) {
    FBuf.append(piece);
    Scan(false);
}

void TXlsxSheetCells::Finish() { Scan(true); }

void TXlsxSheetCells::Scan(bool final) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = FindBytes(FBuf, "<c", pos);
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
        if (after < FBuf.size() && IsXmlWordByte(FBuf[after])) {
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
            const std::size_t end = FClosable ? FindBytes(FBuf, "</c>", std::max(gt + 1, FSearched)) : std::string::npos;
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

void TXlsxSheetCells::Cell(std::string_view attrs, std::string_view content) {
    std::string_view ref;
    std::int64_t column = 0, row = 0;
    bool found = false;
    for (std::size_t from = 0; !found && FindWordAttr(attrs, "r", ref, from);) {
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
    TXlsxRow& target = Rows[it->second];
    bool shared = false;
    // Folding never makes a text shorter than half its length: what lies
    // beyond twice the room left could not be kept anyway.
    const std::size_t foldable = FBudget.Left < SIZE_MAX / 4 ? 2 * FBudget.Left + 4 : SIZE_MAX / 2;
    const std::string text = CellText(FDateFlags, FDate1904, attrs, content, shared, foldable);
    const std::size_t offset = target.Texts.size();
    TCellTextFolder::AppendWhole(target.Texts, Utf8ByteCut(text, foldable));
    std::size_t length = target.Texts.size() - offset;
    // The text and its separator count against what the sheet may still show;
    // past that the cell is kept as far as it fits and the reading stops.
    const std::size_t room = FBudget.Left;
    const bool fits = FBudget.Take(length + 1);
    if (!fits) {
        length = Utf8ByteCut(std::string_view(target.Texts).substr(offset), room > 0 ? room - 1 : 0).size();
        target.Texts.resize(offset + length);
        shared = false;
    }
    target.Cells.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length),
                            static_cast<std::uint16_t>(column), shared});
    if (!fits) throw TStop();
}

}  // namespace quarvel
