/*
 * Decodes, checks, repairs and measures UTF-8 text. DecodeUtf8 is the strict decoder that the rest
 * of the file builds on. It rejects overlong forms, surrogates and code points above U+10FFFF; on
 * a bad sequence it yields U+FFFD plus the number of bytes to skip. Lengths and cuts are counted
 * in UTF-16 code units, where a code point above U+FFFF takes two.
 */
#include "common/Utf8.h"

namespace quarvel {

namespace {
inline bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }
}

// The caller must pass p < end, because s[0] is read unchecked. The return value is at least 1, so
// the callers' loops always advance.
std::size_t DecodeUtf8(const char* p, const char* end, char32_t& cp) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const std::size_t avail = static_cast<std::size_t>(end - p);
    const unsigned char c0 = s[0];
    if (c0 < 0x80) { cp = c0; return 1; }
    std::size_t need;
    char32_t value;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // Lead bytes C0 and C1 are missing here because they could only start overlong two-byte forms.
    // They fall to the U+FFFD branch.
    if (c0 >= 0xC2 && c0 <= 0xDF) { need = 1; value = c0 & 0x1F; }
    else if (c0 >= 0xE0 && c0 <= 0xEF) {
        need = 2; value = c0 & 0x0F;
        if (c0 == 0xE0) lo = 0xA0;          // no overlong forms
        if (c0 == 0xED) hi = 0x9F;          // no surrogates
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        need = 3; value = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;          // nothing above U+10FFFF
    } else { cp = kReplacementChar; return 1; }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        // For a truncated sequence, only the bytes seen so far are consumed: E2 82 at the end of
        // the text gives 2.
        if (i >= avail) { cp = kReplacementChar; return i; }
        const unsigned char c = s[i];
        // The second byte is checked against lo and hi, later bytes only as continuation bytes.
        // The offending byte is not consumed, so the next call decodes it afresh as a possible
        // lead byte.
        if (i == 1 ? (c < lo || c > hi) : !IsCont(c)) { cp = kReplacementChar; return i; }
        value = (value << 6) | (c & 0x3F);
    }
    cp = value;
    return i;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsValidUtf8(std::string_view text) noexcept {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) { ++p; continue; }
        char32_t cp;
        const std::size_t n = DecodeUtf8(p, end, cp);
        // A real U+FFFD in the text decodes to the same value as an error. It is told apart as the
        // only case where DecodeUtf8 returns 3 for lead EF, because error paths consume at most 2
        // bytes.
        if (cp == kReplacementChar && !(n == 3 && static_cast<unsigned char>(p[0]) == 0xEF))
            return false;
        p += n;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        char32_t cp;
        const std::size_t n = DecodeUtf8(p, end, cp);
        // Each bad stretch that DecodeUtf8 reports becomes one EF BF BD. Valid sequences are
        // copied as they were.
        if (cp == kReplacementChar) AppendUtf8(out, cp);
        else out.append(p, n);
        p += n;
    }
    return out;
}

std::size_t Utf16Length(std::string_view text) noexcept {
    std::size_t units = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) { ++p; ++units; continue; }
        char32_t cp;
        p += DecodeUtf8(p, end, cp);
        units += cp > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::string_view Utf16Cut(std::string_view text, std::size_t maxUnits) noexcept {
    std::size_t units = 0;
    const char* begin = text.data();
    const char* p = begin;
    const char* end = p + text.size();
    while (p < end) {
        char32_t cp;
        const std::size_t n = static_cast<unsigned char>(*p) < 0x80 ? (cp = *p, 1) : DecodeUtf8(p, end, cp);
        const std::size_t w = cp > 0xFFFF ? 2 : 1;
        // A character that would only half fit is left out: with maxUnits 1, a leading emoji (2
        // units) gives an empty cut.
        if (units + w > maxUnits) break;
        units += w;
        p += n;
    }
    return text.substr(0, static_cast<std::size_t>(p - begin));
}

std::string CutWithEllipsis(std::string_view text, std::size_t maxUnits, std::string_view ellipsis) {
    if (Utf16Length(text) <= maxUnits) return std::string(text);
    const std::size_t marker = Utf16Length(ellipsis);
    // Room for the ellipsis is taken off first: with maxUnits 10 and "…" (1 unit), 9 units of text
    // are kept and then "…" is added.
    std::string out(Utf16Cut(text, maxUnits > marker ? maxUnits - marker : 0));
    out += ellipsis;
    return out;
}

std::string_view Utf8ByteCut(std::string_view text, std::size_t maxBytes) noexcept {
    if (text.size() <= maxBytes) return text;
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

}  // namespace quarvel
