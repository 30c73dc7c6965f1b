#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel {

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string Base64Encode(std::string_view bytes);

// The same, broken into lines of lineLength characters joined by lineBreak
// (no break after the last line).
std::string Base64EncodeLines(std::string_view bytes, std::size_t lineLength, std::string_view lineBreak);

// Strict decoding: CR, LF, blank and tab are skipped; any other character outside
// the alphabet, misplaced padding or a length that is no multiple of four makes
// it fail. Returns false and leaves `out` empty on failure, so a damaged payload
// can never pass for a shorter, silently corrupted one.
bool Base64DecodeStrict(std::string_view text, std::string& out);

}  // namespace quarvel
