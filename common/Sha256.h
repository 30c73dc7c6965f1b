#pragma once
#include <string>
#include <string_view>

namespace quarvel {
// Lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);
// The 32 raw digest bytes.
std::string Sha256Bytes(std::string_view bytes);
}  // namespace quarvel
