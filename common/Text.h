#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// Removes every character up to U+0020 at both ends (control characters too).
std::string_view TrimmedView(std::string_view text) noexcept;
std::string Trimmed(std::string_view text);

// Letter case folding of A to Z only, where the rules name plain ASCII.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b) noexcept;
bool StartsWith(std::string_view text, std::string_view prefix) noexcept;
bool EndsWith(std::string_view text, std::string_view suffix) noexcept;
bool Contains(std::string_view text, std::string_view part) noexcept;

// Unicode letter case (ICU), where a rule says "ignoring letter case" without
// naming A to Z.
std::string UnicodeLower(std::string_view text);
std::string UnicodeFold(std::string_view text);

std::vector<std::string> SplitText(std::string_view text, char separator);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);
// Percent-encoding over the UTF-8 bytes for path segments, query values and form
// pairs: A-Z, a-z, 0-9, "-", "_", "." and "~" stay, every other byte becomes %XX
// with upper-case hex (a blank becomes %20).
std::string PercentEncode(std::string_view text);
// The reverse for query values; with plusIsBlank (form encoding) "+" reads as a
// blank. A "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view text, bool plusIsBlank);

// Locale-independent numbers: files and JSON always use a decimal point.
std::string IntToText(std::int64_t value);
std::string FloatToText(double value);  // shortest text that reads back exactly
bool TryParseInt64(std::string_view text, std::int64_t& value) noexcept;
// Exactly `count` decimal digits at text[pos] (fixed-width date and time fields).
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) noexcept;

// A number as the German display shows it, whatever the system locale: thousands
// grouped with ".", the given number of decimals after a ",": 1234.5 → "1.234,50".
std::string FormatGermanNumber(double value, int decimals);

}  // namespace quarvel
