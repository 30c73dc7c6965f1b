#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/KeyedHash.h"

namespace quarvel {

// What the text of a workbook may still take, in bytes: each kept cell costs
// its text and one separator, each sheet its heading. Counted while reading,
// so nothing is kept that the text could not show.
struct TXlsxBudget {
    std::size_t Left = 0;
    bool Spent = false;

    bool Take(std::size_t bytes) {
        if (bytes > Left) {
            Left = 0;
            Spent = true;
            return false;
        }
        Left -= bytes;
        return true;
    }
};

// One cell of a kept row: its text lies in the row's Texts. A shared-string
// cell keeps the index as its text until the strings are read.
struct TXlsxCell {
    std::uint32_t Offset;
    std::uint32_t Length;
    std::uint16_t Column;
    bool Shared;
};

// One row's cells in one piece of memory: a workbook of half a million cells
// would otherwise hold half a million strings.
struct TXlsxRow {
    std::int64_t Number = 0;
    std::string Texts;
    std::vector<TXlsxCell> Cells;
};

// The cells of one sheet part, fed in pieces: "<c\b([^>]*?)(?:/>|>(.*?)</c>)"
// by hand, linear on any input. Rows hold only the cells that exist: a
// reference far to the right must not make every row as wide as the sheet.
class TXlsxSheetCells {
public:
    struct TStop {};  // thrown when the row limit or the budget is reached: the rest is not read

    // date1904: the workbook counts its dates from 1904-01-01.
    TXlsxSheetCells(const std::vector<bool>& dateFlags, bool date1904, int maxRows, TXlsxBudget& budget)
        : FDateFlags(dateFlags), FDate1904(date1904), FMaxRows(maxRows), FBudget(budget) {}
    TXlsxSheetCells(const TXlsxSheetCells&) = delete;
    TXlsxSheetCells& operator=(const TXlsxSheetCells&) = delete;

    void Feed(std::string_view piece);
    void Finish();
    void Reserve(std::size_t bytes) { FBuf.reserve(bytes); }

    std::vector<TXlsxRow> Rows;
    bool Cut = false;  // a row past the row limit was met

    // The row numbers the index compared, all told: what finding the rows cost.
    std::size_t RowProbes() const { return FRowProbes; }

private:
    void Scan(bool final);
    void Cell(std::string_view attrs, std::string_view content);

    const std::vector<bool>& FDateFlags;
    bool FDate1904;
    int FMaxRows;
    TXlsxBudget& FBudget;
    std::string FBuf;
    // How far the carried cell was searched already, so a long one is not
    // searched again from its start with every piece.
    std::size_t FSearched = 0;
    std::size_t FGtFrom = 0;
    bool FClosable = true;
    // Compares two row numbers and counts it.
    struct TCountedEqual {
        std::size_t* Count;
        bool operator()(std::int64_t a, std::int64_t b) const {
            ++*Count;
            return a == b;
        }
    };
    std::size_t FRowProbes = 0;
    // Row number to its place in Rows. The numbers are the file's: hashed with
    // a key of this process, since std::hash gives a number itself, and rows
    // that are multiples of the bucket count would all share one bucket.
    std::unordered_map<std::int64_t, std::size_t, TKeyedHash, TCountedEqual> FRowIndex{
        0, TKeyedHash{}, TCountedEqual{&FRowProbes}};
};

}  // namespace quarvel
