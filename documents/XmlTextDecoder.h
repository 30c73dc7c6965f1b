#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "documents/PieceJoiner.h"

namespace quarvel {

// Which rules numeric character references follow beyond what XML says.
enum class TCharRefRules { Xml, Html };

// The longest reference that is decoded ("&#x" and 28 more digits and ";" at
// most); a longer "&...;" stays as it is, in one piece or in many.
constexpr std::size_t kMaxCharRefBytes = 32;

// A value no character has, for a numeric reference too long to add up.
constexpr std::uint32_t kBeyondUnicode = 0x110000;

// The digits at the start of `text` (hexadecimal ones when `hex`), their count
// returned and their value in `value`, kBeyondUnicode when it lies beyond U+10FFFF.
std::size_t ReadReferenceDigits(std::string_view text, bool hex, std::uint32_t& value);
// Appends the character a numeric reference names: U+000D is dropped (under the
// HTML rules a blank, as a page shows it); no character (0, a surrogate, beyond
// U+10FFFF) reads U+FFFD; under the HTML rules 128..159 read as Windows-1252,
// as browsers read them.
void AppendReferencedCharacter(std::string& out, std::uint32_t value, TCharRefRules rules);

// Appends the text with its references decoded in one pass, so "&amp;lt;" reads
// "&lt;" and never "<": the five named entities and numeric references
// ("&#252;", "&#xFC;"). A reference to U+000D is dropped, as the stored texts of
// office packages expect; one to no character (0, a surrogate, beyond U+10FFFF)
// reads U+FFFD; under the HTML rules 128..159 read as Windows-1252, as browsers
// read them. Every other "&" stays as it is.
void AppendXmlUnescaped(std::string& out, std::string_view text, TCharRefRules rules = TCharRefRules::Xml);
// The same as a new string.
std::string XmlUnescape(std::string_view text);

// The same for text that arrives in pieces: a reference that a piece end cuts
// waits for the next piece, as far as a reference that is decoded reaches.
class TXmlTextDecoder {
public:
    explicit TXmlTextDecoder(TCharRefRules rules = TCharRefRules::Xml) : FRules(rules) {}

    void Feed(std::string_view piece, std::string& out);
    // Decodes what was held back; the decoder can be used again afterwards.
    void Finish(std::string& out);
    // Forgets what was held back.
    void Discard() { FJoiner.Clear(); }

private:
    TCharRefRules FRules;
    TPieceJoiner FJoiner{kMaxCharRefBytes - 1};
};

}  // namespace quarvel
