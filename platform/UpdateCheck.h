#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// Versions of this program and of the worker, dotted numbers of one line
// ("3.2.1.0"). A version that does not parse never triggers an offer.

// The running program's four-part version, set when it was built.
std::string GetOwnVersion();

// Trimmed, split at every "." (empty pieces count); every piece, trimmed, must
// be a whole 32-bit integer. True when all pieces converted and there is one.
bool ParseVersion(std::string_view text, std::vector<int>& parts);

// -1, 0 or 1; missing parts count as 0, so 3.1 equals 3.1.0.0. Either side
// that does not parse makes the two equal.
int CompareVersions(std::string_view a, std::string_view b);

// The trimmed text after its first ".", or the whole trimmed text without one:
// "1.0.0.10890" gives "0.0.10890".
std::string BuildPart(std::string_view version);

// A version as the window shows and logs it: a worker may send any text, so
// control characters become blanks and a text longer than kMaxVersionDisplay
// characters is cut and ends in "…".
constexpr std::size_t kMaxVersionDisplay = 40;
std::string VersionForDisplay(std::string_view version);

}  // namespace quarvel
