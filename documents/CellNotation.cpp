#include "documents/CellNotation.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/Text.h"

namespace quarvel {

std::string ColumnLetters(int index) {
    std::string letters;
    while (index > 0) {
        --index;
        letters.insert(letters.begin(), static_cast<char>('A' + index % 26));
        index /= 26;
    }
    return letters;
}

void AppendInvariantFloat(std::string& out, double value) {
    if (std::isnan(value)) { out += "NaN"; return; }
    if (std::isinf(value)) { out += value < 0 ? "-INF" : "INF"; return; }
    if (value == 0) { out += '0'; return; }  // also for -0
    // Whole numbers keep every digit while a double holds them exactly: a
    // 16-digit customer or account number must not come back rounded.
    constexpr double kExactLimit = 9007199254740992.0;  // 2^53
    if (value == std::trunc(value) && std::fabs(value) <= kExactLimit) {
        out += IntToText(static_cast<std::int64_t>(value));
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    out.append(buf, r.ptr);
}

std::string InvariantFloatToStr(double value) {
    std::string out;
    AppendInvariantFloat(out, value);
    return out;
}

}  // namespace quarvel
