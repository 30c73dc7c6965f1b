#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/KeyedHash.h"

namespace quarvel {

// Sheet names longer than this (a spreadsheet program allows 31 characters) are
// cut, in UTF-16 units, and end with "…".
constexpr std::size_t kMaxSheetNameUnits = 100;

// The sheets of a workbook part in order, each with the part path that its
// relationship targets. Relationships are looked up by id in a map, so many
// sheets and many relationships cost their sum, not their product.
class TXlsxSheetList {
public:
    // Both texts must outlive the list.
    TXlsxSheetList(std::string_view workbookXml, std::string_view relsXml);

    // Each "<sheet>" whose relationship names a target, in order: its name
    // (decoded, cut), the number of its relationship (so that a caller can keep
    // what it learns about the part once, however many sheets name it) and the
    // part path ("/xl/a.xml" and "a.xml" both give "xl/a.xml"). onSheet returns
    // false to stop.
    using TOnSheet = std::function<bool(const std::string& name, std::size_t target, std::string_view part)>;
    void ForEach(const TOnSheet& onSheet) const;
    std::size_t TargetCount() const { return FParts.size(); }

private:
    std::string_view FWorkbook;
    std::vector<std::string> FParts;
    // Id to the number of its part path; the first relationship with an id
    // wins, also when it names no target. The ids are the file's: hashed
    // with a key of this process.
    std::unordered_map<std::string_view, std::size_t, TKeyedHash, TKeyedEqual> FTargets;
};

}  // namespace quarvel
