#pragma once
#include <cstring>
#include <fstream>
#include <string>

namespace quarvel::bench {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return 0;
}

// Sets the peak (VmHWM) back to the current resident size.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace quarvel::bench
