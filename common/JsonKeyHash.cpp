/*
 * Hashes JSON member names with SipHash-1-3 under a 128-bit key that ProcessKey draws once, on the
 * first JsonKeyHash call, and every later call reuses. The key comes from getrandom, else
 * std::random_device. If the source returns false or throws, DrawHashKey mixes clock readings, the
 * process id and two addresses through the SplitMix64 finaliser instead.
 */
#include "common/JsonKeyHash.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace quarvel {

namespace {

// A function-local static is initialised once even under concurrent first calls, and DrawHashKey
// is noexcept, so that initialisation cannot throw.
const THashKey& ProcessKey() noexcept {
    // Drawn where nothing can throw out of it: a failing random device must
    // not end the program at its first hashed name.
    static const THashKey key = DrawHashKey(SystemRandomBytes);
    return key;
}

constexpr std::uint64_t Rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct TSipState {
    std::uint64_t V0, V1, V2, V3;
    // One SipRound; Take applies a single round per message word, which is the "1" in 1-3.
    void Round() {
        V0 += V1; V1 = Rotl(V1, 13); V1 ^= V0; V0 = Rotl(V0, 32);
        V2 += V3; V3 = Rotl(V3, 16); V3 ^= V2;
        V0 += V3; V3 = Rotl(V3, 21); V3 ^= V0;
        V2 += V1; V1 = Rotl(V1, 17); V1 ^= V2; V2 = Rotl(V2, 32);
    }
    void Take(std::uint64_t m) {
        V3 ^= m;
        Round();
        V0 ^= m;
    }
};

std::uint64_t LittleEndianWord(const unsigned char* p, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return w;
}

// Mixes a word into another (the finaliser of SplitMix64).
std::uint64_t Mixed(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

bool SystemRandomBytes(void* buffer, std::size_t size) {
    // With GRND_NONBLOCK, a pool not yet ready or a short read gives less than size, so only a
    // complete fill counts as success.
    if (getrandom(buffer, size, GRND_NONBLOCK) == static_cast<ssize_t>(size)) return true;
    std::random_device device;  // may throw: the caller falls back
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Steps one unsigned at a time and copies only what is left: with a 4-byte unsigned and size
    // 10, the copies are 4, 4 and 2 bytes.
    for (std::size_t i = 0; i < size; i += sizeof(unsigned)) {
        const unsigned word = device();
        std::memcpy(bytes + i, &word, std::min(sizeof word, size - i));
    }
    return true;
}

THashKey DrawHashKey(const THashKeySource& source) noexcept {
    std::uint64_t words[2] = {};
    try {
        if (source && source(words, sizeof words)) return {words[0], words[1]};
    } catch (...) {
    }
    // The stack address and the function address both vary with where the loader places the
    // program.
    int onTheStack = 0;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto wall = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const std::uint64_t place = reinterpret_cast<std::uintptr_t>(&onTheStack) ^
                                reinterpret_cast<std::uintptr_t>(&DrawHashKey);
    const std::uint64_t k0 = Mixed(now ^ Mixed(static_cast<std::uint64_t>(getpid())));
    return {k0, Mixed(wall ^ Mixed(place ^ k0))};
}

std::uint64_t SipHash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
    TSipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                k1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // For 13 bytes, whole is 8: one full word, then a 5-byte tail with 13 in its top byte.
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.Take(LittleEndianWord(p + i, 8));
    s.Take(LittleEndianWord(p + whole, bytes.size() - whole) | (static_cast<std::uint64_t>(bytes.size()) << 56));
    // Three finalising rounds, the "3" in 1-3.
    s.V2 ^= 0xff;
    s.Round();
    s.Round();
    s.Round();
    return s.V0 ^ s.V1 ^ s.V2 ^ s.V3;
}

std::uint64_t JsonKeyHash(std::string_view key) noexcept {
    const THashKey& k = ProcessKey();
    return SipHash13(key, k.K0, k.K1);
}

}  // namespace quarvel
