#include "documents/reading/XlsxSheetList.h"

#include "common/Utf8.h"
#include "documents/XmlTagScan.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

// Enough raw bytes for the kept part of a name: a reference is at most 32 bytes.
constexpr std::size_t kRawNameBytes = 4096;

// The first attr="value" with a value of at least one character, found anywhere
// (no word start needed), as "attr=\"([^\"]+)\"" finds it.
std::string_view NonEmptyValue(std::string_view tag, std::string_view attr) {
    const std::string open = std::string(attr) + "=\"";
    for (std::size_t at = tag.find(open); at != std::string_view::npos; at = tag.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        const std::size_t end = tag.find('"', begin);
        if (end == std::string_view::npos) return {};
        if (end > begin) return tag.substr(begin, end - begin);
    }
    return {};
}

std::string PartPath(std::string_view target) {
    if (target.empty()) return {};
    if (target.front() == '/') return std::string(target.substr(1));
    if (target.starts_with("xl/")) return std::string(target);
    return "xl/" + std::string(target);
}

std::string SheetName(std::string_view tag) {
    std::string_view raw;
    FindWordAttr(tag, "name", raw);
    std::string name = XmlUnescape(Utf8ByteCut(raw, kRawNameBytes));
    if (Utf16Length(name) > kMaxSheetNameUnits) {
        name.resize(Utf16Cut(name, kMaxSheetNameUnits - 1).size());
        name += "…";
    }
    return name;
}

}  // namespace

TXlsxSheetList::TXlsxSheetList(std::string_view workbookXml, std::string_view relsXml) : FWorkbook(workbookXml) {
    ForEachTag(relsXml, "Relationship", [&](std::string_view tag) {
        // Every Id="..." of the tag counts, as a search for Id="<the id>" would find it.
        bool targetRead = false;
        std::string_view id;
        for (std::size_t from = 0; FindWordAttr(tag, "Id", id, from);) {
            // On from just after where this one starts: another may begin inside its value.
            from = static_cast<std::size_t>(id.data() - tag.data()) - 3;
            if (id.empty() || FTargets.contains(id)) continue;
            if (!targetRead) {
                FParts.push_back(PartPath(NonEmptyValue(tag, "Target")));
                targetRead = true;
            }
            FTargets.emplace(id, FParts.size() - 1);
        }
        return true;
    });
}

void TXlsxSheetList::ForEach(const TOnSheet& onSheet) const {
    ForEachTag(FWorkbook, "sheet", [&](std::string_view tag) {
        const std::string_view id = NonEmptyValue(tag, "r:id");
        if (id.empty()) return true;
        const auto it = FTargets.find(id);
        if (it == FTargets.end() || FParts[it->second].empty()) return true;
        return onSheet(SheetName(tag), it->second, FParts[it->second]);
    });
}

}  // namespace quarvel
