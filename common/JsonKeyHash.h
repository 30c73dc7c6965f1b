#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quarvel {

// The hash of a JSON member name for the index of an object. Keyed with a
// random key drawn once per process (SipHash-1-3), so names sent from outside
// cannot be chosen to collide and turn each lookup into a walk over the object.
std::uint64_t JsonKeyHash(std::string_view key) noexcept;

// SipHash-1-3 of the bytes under a key of two little-endian words.
std::uint64_t SipHash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) noexcept;

struct THashKey {
    std::uint64_t K0 = 0, K1 = 0;
};
// Fills the buffer with random bytes; false (or an exception) when it cannot.
using THashKeySource = std::function<bool(void* buffer, std::size_t size)>;
// A key from the source; should it fail or throw, one from what differs
// between processes and runs (the clock, the process id, addresses that the
// loader places at random), which still keeps names from being chosen ahead.
THashKey DrawHashKey(const THashKeySource& source) noexcept;
// The system's random bytes: getrandom, else std::random_device.
bool SystemRandomBytes(void* buffer, std::size_t size);

}  // namespace quarvel
