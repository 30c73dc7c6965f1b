/*
 * Decodes XML character references. AppendXmlUnescaped moves from one "&" to the next and tries a
 * short window after each, first as one of the five named entities and then as a numeric
 * reference. ReadReferenceDigits adds up a numeric reference's digits with a cap, and
 * AppendReferencedCharacter appends the result as UTF-8. XmlUnescape wraps this for a whole
 * string. TXmlTextDecoder sends pieces through a joiner and holds back a trailing "&" that a piece
 * end may cut, until the next Feed or Finish.
 */
#include "documents/XmlTextDecoder.h"

#include <cstdint>

#include "common/Utf8.h"
#include "documents/Windows1252.h"

namespace quarvel {

namespace {

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character of "#252" or "#xFC" (without "&" and ";"); false when the name
// is not a numeric reference.
bool NumericReference(std::string_view name, TCharRefRules rules, std::string& out) {
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t value = 0;
    // Every byte after "#" or "#x" must be a digit, so "#12a" or "#x1G" is no reference and its
    // "&" stays literal.
    if (ReadReferenceDigits(digits, hex, value) != digits.size()) return false;
    AppendReferencedCharacter(out, value, rules);
    return true;
}

bool NamedReference(std::string_view name, std::string& out) {
    if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "quot") out.push_back('"');
    else if (name == "apos") out.push_back('\'');
    else if (name == "amp") out.push_back('&');
    else return false;
    return true;
}

}  // namespace

std::size_t ReadReferenceDigits(std::string_view text, bool hex, std::uint32_t& value) {
    value = 0;
    std::size_t n = 0;
    for (; n < text.size(); ++n) {
        const int d = DigitValue(text[n], hex);
        if (d < 0) break;
        // Once the sum reaches kBeyondUnicode it stops growing and is clamped, so a long run of
        // digits cannot overflow 32 bits. For example, "99999999999" ends at 0x110000, which
        // AppendReferencedCharacter writes as U+FFFD.
        if (value < kBeyondUnicode) value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        if (value > kBeyondUnicode) value = kBeyondUnicode;
    }
    return n;
}

void AppendReferencedCharacter(std::string& out, std::uint32_t value, TCharRefRules rules) {
    if (value == 0x0D) {
        if (rules == TCharRefRules::Html) out.push_back(' ');  // a blank on the page
        return;
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        AppendUtf8(out, kReplacementChar);
        return;
    }
    if (rules == TCharRefRules::Html && value >= 0x80 && value < 0xA0)
        value = Windows1252CodePoint(static_cast<unsigned char>(value));
    AppendUtf8(out, static_cast<char32_t>(value));
}

void AppendXmlUnescaped(std::string& out, std::string_view text, TCharRefRules rules) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(pos, amp - pos));
        // Only the 31 bytes after "&" are searched for ";", so a name has at most 30 bytes ("#x"
        // plus 28 digits). A stray "&" therefore costs a bounded look and never a scan to some
        // distant ";".
        const std::string_view window = text.substr(amp + 1, kMaxCharRefBytes - 1);
        const std::size_t semi = window.find(';');
        if (semi != std::string_view::npos) {
            const std::string_view name = window.substr(0, semi);
            if (NamedReference(name, out) || NumericReference(name, rules, out)) {
                pos = amp + 1 + semi + 1;
                continue;
            }
        }
        // An "&" that starts no known reference is copied, and scanning resumes just after it. For
        // example, "&&amp;" first tries the name "&amp", which fails, then decodes "amp", giving
        // "&&".
        out.push_back('&');
        pos = amp + 1;
    }
    out.append(text.substr(pos));
}

std::string XmlUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXmlUnescaped(out, text);
    return out;
}

void TXmlTextDecoder::Feed(std::string_view piece, std::string& out) {
    FJoiner.Feed(piece, [&](std::string_view text) {
        // Only the last "&" can begin a reference that the text's end cuts: a
        // reference holds no "&" of its own.
        std::size_t split = text.size();
        // Example: a piece ends in "x &#25". Its last "&" is 4 bytes from the end and has no ";"
        // after it, so split sits at that "&". Only "x " is decoded, and 4 is returned as the
        // count held back.
        const std::size_t amp = text.rfind('&');
        if (amp != std::string_view::npos && text.size() - amp < kMaxCharRefBytes &&
            text.find(';', amp) == std::string_view::npos)
            split = amp;
        AppendXmlUnescaped(out, text.substr(0, split), FRules);
        return text.size() - split;
    });
}

void TXmlTextDecoder::Finish(std::string& out) {
    // What the joiner still holds has no closing ";" within reach, so it is decoded as it is and
    // an unfinished reference stays literal.
    AppendXmlUnescaped(out, FJoiner.Held(), FRules);
    FJoiner.Clear();
}

}  // namespace quarvel
