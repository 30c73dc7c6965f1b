#include "documents/reading/XlsxDateFlags.h"

#include <cstdint>
#include <unordered_map>

#include "common/KeyedHash.h"
#include "common/Text.h"
#include "documents/XmlTagScan.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

constexpr std::string_view kIdAttr = "numFmtId=\"";
constexpr std::string_view kCodeAttr = "formatCode=\"";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where a numFmtId="digits" at `at` ends (after its closing quote), or npos.
std::size_t IdAttrEnd(std::string_view xml, std::size_t at) {
    std::size_t d = at + kIdAttr.size();
    const std::size_t first = d;
    while (d < xml.size() && IsDigit(xml[d])) ++d;
    return d > first && d < xml.size() && xml[d] == '"' ? d + 1 : std::string_view::npos;
}

std::int64_t IdOf(std::string_view digits) {
    std::int64_t id = -1;
    return TryParseInt64(digits, id) ? id : -1;
}

// Each match of "<numFmt\b[^>]*numFmtId="(\d+)"[^>]*formatCode="([^"]*)"" in
// order: onFormat(digits, raw code). Both [^>]* stay before the tag's first ">",
// and being greedy they take the last formatCode=" there (that has a closing
// quote somewhere after) and the last numFmtId before it; so one search per
// stretch between two ">" decides its match, and no later "<numFmt" in the same
// stretch can match once that is done.
template <typename F>
void ForEachNumberFormat(std::string_view xml, F&& onFormat) {
    std::size_t pos = 0;
    while (pos < xml.size()) {
        const std::size_t start = FindTagStart(xml, "<numFmt", pos);
        if (start == std::string_view::npos) return;
        const std::size_t from = start + 7;
        std::size_t stretchEnd = xml.find('>', from);
        if (stretchEnd == std::string_view::npos) stretchEnd = xml.size();
        const std::string_view stretch = xml.substr(from, stretchEnd - from);
        pos = stretchEnd;
        std::size_t code = stretch.rfind(kCodeAttr);
        if (code == std::string_view::npos) continue;
        std::size_t quote = xml.find('"', from + code + kCodeAttr.size());
        if (quote == std::string_view::npos) {
            // That value never closes; an earlier one closes at the quote of this one.
            code = code == 0 ? std::string_view::npos : stretch.rfind(kCodeAttr, code - 1);
            if (code == std::string_view::npos) continue;
            quote = xml.find('"', from + code + kCodeAttr.size());
        }
        std::size_t id = code < kIdAttr.size() ? std::string_view::npos : stretch.rfind(kIdAttr, code - kIdAttr.size());
        while (id != std::string_view::npos && IdAttrEnd(xml, from + id) == std::string_view::npos)
            id = id == 0 ? std::string_view::npos : stretch.rfind(kIdAttr, id - 1);
        if (id == std::string_view::npos) continue;
        const std::size_t idEnd = IdAttrEnd(xml, from + id);
        const std::size_t codeBegin = from + code + kCodeAttr.size();
        onFormat(xml.substr(from + id + kIdAttr.size(), idEnd - 1 - (from + id + kIdAttr.size())),
                 xml.substr(codeBegin, quote - codeBegin));
        if (quote + 1 > stretchEnd) pos = quote + 1;
    }
}

// The code without every match of "\[[^\]]*\]|"[^"]*"", lower-cased. Once a
// "[" or a quote finds no partner, no later one will.
std::string WithoutLiterals(std::string_view code) {
    std::string out;
    bool brackets = true, quotes = true;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        const char partner = c == '[' && brackets ? ']' : c == '"' && quotes ? '"' : '\0';
        if (partner != '\0') {
            const std::size_t end = code.find(partner, i + 1);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
            (c == '[' ? brackets : quotes) = false;
        }
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    return out;
}

bool IsDateCode(std::string_view code) {
    const std::string rest = WithoutLiterals(code);
    return (Contains(rest, "y") || Contains(rest, "d")) && !Contains(rest, "#") && !Contains(rest, "0.");
}

bool IsBuiltInDate(std::int64_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// The identifier in an xf tag: the first numFmtId="digits" (0 when there is
// none, -1 when the digits are too many for a number).
std::int64_t XfFormatId(std::string_view tag) {
    for (std::size_t at = tag.find(kIdAttr); at != std::string_view::npos; at = tag.find(kIdAttr, at + 1)) {
        const std::size_t end = IdAttrEnd(tag, at);
        if (end != std::string_view::npos) return IdOf(tag.substr(at + kIdAttr.size(), end - 1 - at - kIdAttr.size()));
    }
    return 0;
}

// The content of the first "<cellXfs\b[^>]*>(.*?)</cellXfs>"; false when there is none.
bool CellFormatList(std::string_view xml, std::string_view& list) {
    bool found = false;
    ForEachElement(xml, "cellXfs", [&](std::string_view content) {
        list = content;
        found = true;
        return false;
    });
    return found;
}

}  // namespace

std::vector<bool> XlsxDateFlags(std::string_view stylesXml) {
    std::vector<bool> flags;
    // A later format with the same identifier replaces the earlier one.
    // The identifiers are the file's: hashed with a key of this process.
    std::unordered_map<std::int64_t, std::string_view, TKeyedHash> custom;
    ForEachNumberFormat(stylesXml, [&](std::string_view digits, std::string_view code) { custom[IdOf(digits)] = code; });
    std::string_view list;
    if (!CellFormatList(stylesXml, list)) return flags;
    // Each custom format is judged once, however many cell formats use it.
    std::unordered_map<std::int64_t, bool, TKeyedHash> judged;
    ForEachTag(list, "xf", [&](std::string_view tag) {
        const std::int64_t id = XfFormatId(tag);
        bool date = IsBuiltInDate(id);
        if (!date) {
            if (const auto it = custom.find(id); it != custom.end()) {
                auto [j, fresh] = judged.try_emplace(id, false);
                if (fresh) j->second = IsDateCode(XmlUnescape(it->second));
                date = j->second;
            }
        }
        flags.push_back(date);
        return true;
    });
    return flags;
}

bool XlsxDate1904(std::string_view workbookXml) {
    bool from1904 = false;
    ForEachTag(workbookXml, "workbookPr", [&](std::string_view tag) {
        std::string_view value;
        from1904 = FindWordAttr(tag, "date1904", value) && (value == "1" || value == "true");
        return false;  // the first one counts
    });
    return from1904;
}

}  // namespace quarvel
