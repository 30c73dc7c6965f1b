#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// The knowledge base compares texts in a folded form: lower case, umlauts and
// "ß" spelled out ("ä" → "ae"), so "Prüfung" finds "pruefung".
std::string Normalisiere(std::string_view text);

// The same, with the byte offset in `text` that each byte of the result came from,
// so that a position found in the folded text can be shown in the original.
std::string Normalisiere(std::string_view text, std::vector<std::uint32_t>& origin);

// Up to 12 distinct search terms of at least 3 characters, without stop words.
std::vector<std::string> Suchbegriffe(std::string_view text);

// Non-overlapping occurrences of term in text, counting at most cap.
int ZaehleVorkommen(std::string_view term, std::string_view text, int cap);

// A window of about 220 characters of the section text around the first term.
std::string Textausschnitt(std::string_view text, const std::vector<std::string>& terms);

}  // namespace quarvel
