#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/JsonKeyHash.h"
#include "common/WorkCounter.h"

namespace quarvel {

// The Hash of every hashed container keyed by names or numbers that come from
// outside (a file, a server's answer). std::hash is not keyed: its values are
// known in advance, so a file can hold thousands of names of one value and
// turn each insertion into a walk over all earlier ones. This one is keyed per
// process, as the JSON object index is. Transparent: a std::string key is
// found by a std::string_view.
struct TKeyedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return JsonKeyHash(text); }
    std::size_t operator()(const std::string& text) const noexcept { return JsonKeyHash(text); }
    std::size_t operator()(const char* text) const noexcept { return JsonKeyHash(text); }
    std::size_t operator()(std::int64_t number) const noexcept {
        char bytes[sizeof number];
        for (std::size_t i = 0; i < sizeof number; ++i) bytes[i] = static_cast<char>(number >> (8 * i));
        return JsonKeyHash(std::string_view(bytes, sizeof bytes));
    }
};

// A map by name from outside input.
template <typename TValue>
using TKeyedMap = std::unordered_map<std::string, TValue, TKeyedHash, TKeyedEqual>;

}  // namespace quarvel
