/*
 * Turns text from outside into file names in two ways: one pass replaces the characters forbidden
 * in file names, the other removes bidirectional controls and leading dots and blanks, then trims.
 */
#include "documents/FileNameRules.h"

#include "common/Text.h"

namespace quarvel {

namespace {

// The UTF-8 length of a bidirectional control character at `at`, else 0:
// U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
std::size_t BidiControlAt(std::string_view s, std::size_t at) {
    // Positions past the end read as 0, so a sequence cut off at the end of the string never
    // matches.
    const auto byte = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
    if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
    if (byte(0) != 0xE2) return 0;
    if (byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) return 3;
    if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;
    return 0;
}

}  // namespace

void ReplaceForbiddenFileNameChars(std::string& name) {
    for (char& c : name) {
        // Bytes of 128 and above, the parts of UTF-8 characters, are kept; only ASCII bytes are
        // replaced.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
            c == '\\' || c == '|')
            c = '_';
    }
}

std::string VisibleFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        if (const std::size_t n = BidiControlAt(name, i)) {
            i += n;
            continue;
        }
        out.push_back(name[i++]);
    }
    // Example: "..  .txt" becomes "txt"; a name of nothing but dots and blanks becomes empty.
    const std::size_t first = out.find_first_not_of(". ");
    out.erase(0, first == std::string::npos ? out.size() : first);
    return Trimmed(out);
}

}  // namespace quarvel
