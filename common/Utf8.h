#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel {

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one code point at p (p < end). Returns the number of bytes consumed
// (always >= 1). Invalid or truncated sequences yield U+FFFD and consume the
// maximal invalid subpart, as browsers and ICU do.
std::size_t DecodeUtf8(const char* p, const char* end, char32_t& cp) noexcept;

void AppendUtf8(std::string& out, char32_t cp);

// The text with every invalid sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text) noexcept;

// Length in UTF-16 code units, the unit of every "characters" limit.
std::size_t Utf16Length(std::string_view text) noexcept;

// The longest prefix of at most maxUnits UTF-16 code units that ends on a code
// point boundary.
std::string_view Utf16Cut(std::string_view text, std::size_t maxUnits) noexcept;

// The text in at most maxUnits UTF-16 code units: a longer one is cut on a code
// point boundary and ends in the ellipsis, which counts towards maxUnits.
std::string CutWithEllipsis(std::string_view text, std::size_t maxUnits, std::string_view ellipsis);

// The longest prefix of at most maxBytes bytes that does not end inside a
// UTF-8 sequence (file names are limited in bytes).
std::string_view Utf8ByteCut(std::string_view text, std::size_t maxBytes) noexcept;

}  // namespace quarvel
