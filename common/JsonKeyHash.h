#pragma once
#include <cstdint>
#include <string_view>

namespace quarvel {

// The hash of a JSON member name for the index of an object. Keyed with a
// random key drawn once per process (SipHash-1-3), so names sent from outside
// cannot be chosen to collide and turn each lookup into a walk over the object.
std::uint64_t JsonKeyHash(std::string_view key) noexcept;

}  // namespace quarvel
