/*
 * Folds text for comparison (lower case, umlauts and ß spelled out), optionally recording for each
 * folded byte the original byte it came from. Query terms are split from folded text and their
 * occurrences counted without overlap. A snippet is cut around the earliest term found in a folded
 * copy of a section, mapped back to the original text.
 */
#include "documents/knowledge/FachwissenText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unicode/uchar.h>

#include "common/Text.h"
#include "common/Utf8.h"

namespace quarvel {

namespace {

// In folded form, since terms are compared after Normalisiere: "fuer", not "für".
constexpr std::array<std::string_view, 28> kStopWords = {
    "der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "und", "oder", "wie", "was", "wann",
    "warum", "wird", "werden", "ist", "sind", "nicht", "mit", "bei", "fuer", "von", "auf", "ich", "kann", "man"};

constexpr std::size_t kSnippetLength = 220;
constexpr std::size_t kSnippetLead = 60;
// Snippet sizes in UTF-16 units: a 220-unit window starting 60 before the anchor, then moved past
// the first blank within 30 units.
constexpr std::size_t kBlankSearch = 30;

// Byte offset of the first occurrence of needle at or after from, or npos.
std::size_t FindBytes(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
    // An empty needle finds nothing here, where find would return from, so an empty term counts 0
    // occurrences.
    if (needle.empty() || from > haystack.size()) return std::string_view::npos;
    return haystack.find(needle, from);
}

}  // namespace

namespace {

std::string Fold(std::string_view text, std::vector<std::uint32_t>* origin) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    if (origin) {
        origin->clear();
        origin->reserve(out.capacity());
    }
    const char* begin = text.data();
    const char* p = begin;
    const char* end = p + text.size();
    while (p < end) {
        const auto at = static_cast<std::uint32_t>(p - begin);
        char32_t cp;
        const std::size_t n = static_cast<unsigned char>(*p) < 0x80 ? (cp = static_cast<unsigned char>(*p), 1)
                                                                    : DecodeUtf8(p, end, cp);
        p += n;
        if (cp >= 'A' && cp <= 'Z') cp += 32;
        else if (cp >= 0x80) cp = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
        switch (cp) {
            case U'ä': out += "ae"; break;
            case U'ö': out += "oe"; break;
            case U'ü': out += "ue"; break;
            case U'ß': out += "ss"; break;
            default: AppendUtf8(out, cp);
        }
        // Every byte appended for this character gets its start offset: "Ä" at offset 5 becomes
        // "ae" with origin {5, 5}.
        if (origin) origin->resize(out.size(), at);
    }
    return out;
}

}  // namespace

std::string Normalisiere(std::string_view text, std::vector<std::uint32_t>& origin) { return Fold(text, &origin); }

std::string Normalisiere(std::string_view text) { return Fold(text, nullptr); }

std::vector<std::string> Suchbegriffe(std::string_view text) {
    std::string folded = Normalisiere(text);
    for (char& c : folded) {
        const auto u = static_cast<unsigned char>(c);
        // ASCII bytes other than lower-case letters and digits become blanks; non-ASCII bytes stay
        // part of a term.
        if (u < 0x80 && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = ' ';
    }
    std::vector<std::string> terms;
    for (const auto& piece : SplitText(folded, ' ')) {
        // At most 12 terms; later words are ignored.
        if (terms.size() >= 12) break;
        if (piece.empty() || Utf16Length(piece) < 3) continue;
        if (std::find(kStopWords.begin(), kStopWords.end(), piece) != kStopWords.end()) continue;
        if (std::find(terms.begin(), terms.end(), piece) != terms.end()) continue;
        terms.push_back(piece);
    }
    return terms;
}

int ZaehleVorkommen(std::string_view term, std::string_view text, int cap) {
    int count = 0;
    std::size_t pos = 0;
    while (count < cap) {
        pos = FindBytes(text, term, pos);
        if (pos == std::string_view::npos) break;
        ++count;
        // Skipping past the match counts "aa" in "aaaa" twice, not three times.
        pos += term.size();
    }
    return count;
}

std::string Textausschnitt(std::string_view text, const std::vector<std::string>& terms) {
    // The anchor is looked up in the folded section text and mapped back, so the
    // window sits where the user would find the word, umlauts or not.
    std::vector<std::uint32_t> origin;
    const std::string folded = Normalisiere(text, origin);
    std::size_t anchorByte = std::string::npos;
    for (const auto& term : terms) {
        const std::size_t pos = FindBytes(folded, term);
        // The earliest original offset among the terms' first matches becomes the anchor; a term
        // not found leaves it unchanged.
        if (pos != std::string::npos) anchorByte = std::min<std::size_t>(anchorByte, origin[pos]);
    }
    const std::size_t length = Utf16Length(text);
    // 1-based, 0 when no term was found. A term at unit 100 gives anchor 101 and start 41, and the
    // window then begins after the first blank among the next 30 units.
    std::size_t anchor = anchorByte == std::string::npos ? 0 : Utf16Length(text.substr(0, anchorByte)) + 1;
    anchor = std::min(anchor, length);
    std::size_t start = anchor > kSnippetLead + 1 ? anchor - kSnippetLead : 1;  // 1-based, in UTF-16 units
    std::size_t startByte = Utf16Cut(text, start - 1).size();
    if (start > 1) {
        const std::string_view window = Utf16Cut(text.substr(startByte), kBlankSearch);
        const std::size_t blank = window.find(' ');
        if (blank != std::string_view::npos) {
            start += Utf16Length(window.substr(0, blank)) + 1;
            startByte += blank + 1;
        }
    }
    std::string snippet(Utf16Cut(text.substr(startByte), kSnippetLength));
    snippet = ReplaceAll(std::move(snippet), "\r\n", " ");
    std::replace(snippet.begin(), snippet.end(), '\n', ' ');
    snippet = Trimmed(snippet);
    if (start > 1) snippet = "..." + snippet;
    // The window holds units start to start + 219; "..." follows only when the text has a unit
    // beyond them.
    if (length >= start + kSnippetLength) snippet += "...";
    return snippet;
}

}  // namespace quarvel
