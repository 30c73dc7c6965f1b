#pragma once
// The bytes this process has read through read() and its kin so far (the
// kernel's count in /proc/self/io): what a reader costs, counted, not timed.
#include <cstdint>
#include <fstream>
#include <string>

namespace quarvel::fakes {

inline std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return 0;
}

}  // namespace quarvel::fakes
