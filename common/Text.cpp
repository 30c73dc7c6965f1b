/*
 * Provides the text helpers shared across the program: trimming, ASCII and ICU case mapping,
 * splitting, replacing, percent-encoding and locale-free number text. The functions take
 * string_view, return new strings or views, and keep no shared state. The ASCII ones change only
 * the bytes A–Z and a–z, so UTF-8 multi-byte sequences pass through them untouched.
 */
#include "common/Text.h"

#include <charconv>
#include <cmath>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quarvel {

std::string_view TrimmedView(std::string_view text) noexcept {
    // Bytes are compared as unsigned, so UTF-8 bytes (0x80 and up) are never taken for blanks. An
    // all-blank text gives an empty view.
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    return text.substr(b, e - b);
}

std::string Trimmed(std::string_view text) { return std::string(TrimmedView(text)); }

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
    // ASCII folding never changes a length, so texts of different lengths cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) noexcept { return text.starts_with(prefix); }
bool EndsWith(std::string_view text, std::string_view suffix) noexcept { return text.ends_with(suffix); }
bool Contains(std::string_view text, std::string_view part) noexcept {
    return text.find(part) != std::string_view::npos;
}

std::string UnicodeLower(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the mapping independent of the system language, so language-specific
    // rules such as Turkish dotted and dotless i do not apply.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string UnicodeFold(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Full case folding is for comparisons rather than display: "ß" folds to "ss", so "STRASSE"
    // and "Straße" fold alike.
    u.foldCase();
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Always yields at least one part. An empty text gives one empty part, and "a,,b" split on ','
// gives "a", "" and "b". A trailing separator adds a final empty part.
std::vector<std::string> SplitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = text.find(separator, start);
        parts.emplace_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty pattern would match at every position without advancing, so the text comes back
    // unchanged.
    if (from.empty()) return text;
    std::size_t pos = text.find(from);
    if (pos == std::string::npos) return text;
    // Built anew rather than replaced in place: in place is quadratic when a
    // long text holds many matches.
    std::string out;
    out.reserve(text.size());
    std::size_t last = 0;
    for (; pos != std::string::npos; pos = text.find(from, last)) {
        out.append(text, last, pos - last);
        out.append(to);
        // Searching resumes after the match, so inserted text is never rescanned: "aaa" with "aa"
        // replaced by "b" gives "ba".
        last = pos + from.size();
    }
    out.append(text, last, std::string::npos);
    return out;
}

std::string IntToText(std::int64_t value) {
    // 24 bytes hold the longest int64 text, "-9223372036854775808", which is 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FloatToText(double value) {
    // NaN and the infinities have no JSON form and come out as "0". 32 bytes fit the shortest
    // round-trip text of any double.
    if (!std::isfinite(value)) return "0";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FormatGermanNumber(double value, int decimals) {
    if (!std::isfinite(value)) return FloatToText(value);
    // Fixed notation of a double near 1e308 needs over 300 digits before the point, hence the
    // large buffer.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    if (text.starts_with('-')) {
        text.remove_prefix(1);
        // The sign is kept only if a digit other than 0 remains, so -0.001 with 2 decimals gives
        // "0,00".
        if (text.find_first_not_of("0.") != std::string_view::npos) out += '-';  // no "-0,00"
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A dot goes before each digit that begins a group of three counted from the right. For
        // "1234", (4 − 1) % 3 is 0 at index 1, giving "1.234".
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    // With 0 decimals, to_chars writes no point, so no comma is added.
    if (point != std::string_view::npos) {
        out += ',';
        out += text.substr(point + 1);
    }
    return out;
}

bool TryParseInt64(std::string_view text, std::int64_t& value) noexcept {
    text = TrimmedView(text);
    // A leading "+" is accepted, which from_chars alone would reject. Surrounding blanks are
    // trimmed, but any other text after the number, as in "12a", fails the end check below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // On overflow, from_chars reports result_out_of_range and leaves value unchanged, so false is
    // returned.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) noexcept {
    // On a non-digit, false is returned with value holding the digits read so far.
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            // The high nibble is written first, then the low one: "ä" (bytes C3 A4) becomes
            // "%C3%A4".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text, bool plusIsBlank) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // i + 2 < size ensures both hex digits exist, so "%4" at the end or "%zz" is copied as
        // written. A decoded "%2B" is appended directly and does not become a blank.
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace quarvel
