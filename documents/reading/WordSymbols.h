#pragma once
#include <cstdint>
#include <string_view>

namespace quarvel {

// The character that Word shows for a symbol (w:sym) of the given font and
// character code, or 0 when it shows none that text could carry.
//
// Symbol fonts keep their glyphs at F020-F0FF, in the private-use area; what
// a reader sees there depends on the font:
// - Symbol: its Greek letters and mathematical signs, by the font's own
//   encoding (F061 is α, F0AE is →);
// - Wingdings: the bullets, boxes, check marks and arrows that lists and forms
//   use; any other of its pictures, and every picture of the other dingbat fonts
//   (Wingdings 2 and 3, Webdings, Marlett, ZapfDingbats), reads U+FFFD: a sign
//   stands there, which no character names;
// - every other font draws F0xx as the character xx (F041 in Arial is "A").
// A code outside that area is the character itself (2713 is ✓); codes of no
// character (controls, surrogates, beyond U+10FFFF) give 0.
char32_t WordSymbolCharacter(std::string_view font, std::uint32_t code);

}  // namespace quarvel
