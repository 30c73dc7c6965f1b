#pragma once
#include <cstdint>
#include <string_view>

namespace quarvel {

// Steps of work done on the calling thread where names from outside are
// compared: each comparison of two keys in the keyed containers and in the
// ordered maps of such names. A test compares how many steps two inputs cost,
// which is the work itself, whatever the load of the machine.
inline thread_local std::uint64_t tWorkSteps = 0;

inline void CountWorkStep() noexcept { ++tWorkSteps; }

// Equality of keys, counted: the equality of every keyed container. A walk
// along a bucket that colliding names share is one step per name passed.
struct TKeyedEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
        CountWorkStep();
        return a == b;
    }
};

// The order of names (as std::less<>), counted.
struct TCountedLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
        CountWorkStep();
        return a < b;
    }
};

}  // namespace quarvel
