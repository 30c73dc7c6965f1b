#include "common/JsonKeyHash.h"

#include <random>

namespace quarvel {

namespace {

struct TSipKey {
    std::uint64_t K0, K1;
};

TSipKey DrawKey() {
    std::random_device device;
    auto word = [&] { return (static_cast<std::uint64_t>(device()) << 32) ^ device(); };
    return {word(), word()};
}

const TSipKey& ProcessKey() {
    static const TSipKey key = DrawKey();
    return key;
}

constexpr std::uint64_t Rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct TSipState {
    std::uint64_t V0, V1, V2, V3;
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

}  // namespace

std::uint64_t JsonKeyHash(std::string_view key) noexcept {
    const TSipKey& k = ProcessKey();
    TSipState s{k.K0 ^ 0x736f6d6570736575ULL, k.K1 ^ 0x646f72616e646f6dULL, k.K0 ^ 0x6c7967656e657261ULL,
                k.K1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(key.data());
    const std::size_t whole = key.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.Take(LittleEndianWord(p + i, 8));
    s.Take(LittleEndianWord(p + whole, key.size() - whole) | (static_cast<std::uint64_t>(key.size()) << 56));
    s.V2 ^= 0xff;
    s.Round();
    s.Round();
    s.Round();
    return s.V0 ^ s.V1 ^ s.V2 ^ s.V3;
}

}  // namespace quarvel
