#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quarvel {

// The archive's lines name a number of turns: one text for one, one for more
// (both take the number as "{}").
inline std::string ForCount(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format(fmt::runtime(n == 1 ? one : many), n);
}

}  // namespace quarvel
