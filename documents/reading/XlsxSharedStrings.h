#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/ZipReader.h"

namespace quarvel {

// The shared strings that a workbook's kept rows name, and only those. The
// part is read in pieces after the rows, so its size costs time only up to the
// last string needed and memory only for what is kept: a workbook of a million
// rows names a few thousand strings in its first rows.
//
// The part reads as "<si\b[^>]*>(.*?)</si>" and, inside, the concatenated runs
// "<t\b[^>]*>(.*?)</t>", decoded and folded onto one line (CellTextFolder.h).
class TSharedStrings {
public:
    // Notes an index that a cell names, in the order in which the text shows
    // the cells: when not everything can be kept, what is shown last goes first.
    void Need(std::uint32_t index);
    bool NeedsAny() const { return !FNeeded.empty(); }

    // Reads the part (null: the workbook has none). Each string is cut to
    // maxStringBytes; when the kept strings would pass keepBytes together, the
    // ones shown last are let go, so the text reaches its own bound before it
    // would need one of them (keepBytes at least twice the text's bound).
    void Read(TZipReader& archive, const TZipEntryInfo* part, std::size_t maxStringBytes, std::size_t keepBytes);

    enum class TFound { Text, NoSuchString, LetGo };
    TFound Find(std::uint32_t index, std::string_view& text) const;

private:
    class TScanner;
    void Keep(std::size_t slot, const std::string& text);
    void LetGoLatest();
    void Compact();

    struct TSlot {
        std::uint32_t Offset = 0;
        std::uint32_t Length = 0;
        TFound State = TFound::NoSuchString;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> FNeeded;  // index, rank of first use
    std::vector<TSlot> FSlots;                                     // by position in FNeeded
    std::vector<std::pair<std::uint32_t, std::uint32_t>> FKept;    // heap of (rank, slot), latest on top
    std::string FArena;
    std::size_t FKeptBytes = 0;
    std::size_t FKeepBytes = 0;
};

}  // namespace quarvel
