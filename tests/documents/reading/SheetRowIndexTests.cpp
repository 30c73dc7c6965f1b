// The row index of a sheet's cells, counted in the row numbers it compares:
// rows whose numbers are multiples of a bucket count (the identity that
// std::hash gives a number would put them all in one bucket) cost what
// ordinary rows cost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "documents/reading/XlsxSheetCells.h"

using namespace quarvel;

namespace {

// The probes of reading rows of the given numbers, three cells each, fed in
// pieces of a few rows.
std::size_t ProbesOf(const std::vector<std::int64_t>& rows, std::size_t& kept) {
    const std::vector<bool> dateFlags;
    TXlsxBudget budget{64u << 20};
    TXlsxSheetCells cells(dateFlags, false, 5000, budget);
    for (const std::int64_t row : rows)
        cells.Feed(fmt::format(R"(<row r="{0}"><c r="A{0}"><v>1</v></c><c r="B{0}"><v>2</v></c><c r="C{0}"><v>3</v></c></row>)",
                               row));
    cells.Finish();
    kept = cells.Rows.size();
    return cells.RowProbes();
}

}  // namespace

TEST(SheetRowIndex, RowsOfOneBucketUnderStdHashCostWhatOrdinaryRowsCost) {
    // 945 rows at multiples of 1109, the bucket count the index has while it
    // holds them, as far as the sheet's last row (1048576) allows.
    std::vector<std::int64_t> colliding, ordinary;
    for (std::int64_t i = 1; i <= 945; ++i) {
        colliding.push_back(i * 1109);
        ordinary.push_back(i);
    }
    std::size_t keptColliding = 0, keptOrdinary = 0;
    const std::size_t probesColliding = ProbesOf(colliding, keptColliding);
    const std::size_t probesOrdinary = ProbesOf(ordinary, keptOrdinary);
    EXPECT_EQ(keptColliding, 945u);
    EXPECT_EQ(keptOrdinary, 945u);
    // Each cell finds its row in a few comparisons, whatever the numbers: a
    // bucket shared by all would need some 450,000.
    EXPECT_LE(probesColliding, 4 * 3 * 945u);
    EXPECT_LE(probesColliding, 2 * probesOrdinary + 3 * 945u) << probesColliding << " against " << probesOrdinary;
}
