#pragma once
#include <string>

namespace quarvel {

// How a workbook names a cell's column and writes a number: what the writers and
// the readers of documents agree on.

// Bijective base-26 column name of a 1-based index: 1 A, 27 AA, 703 AAA; "" for <= 0.
std::string ColumnLetters(int index);

// Whole numbers up to 2^53 with all their digits; otherwise at most 15
// significant digits, decimal point, no grouping, no trailing zeros; exponent
// form for very large and very small magnitudes. NaN and infinities give "NaN",
// "INF" and "-INF" (writers of number-only formats check first).
std::string InvariantFloatToStr(double value);
void AppendInvariantFloat(std::string& out, double value);

}  // namespace quarvel
