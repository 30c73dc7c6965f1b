#pragma once
// The file that a target whose reader opens files writes its input to: one per
// process, so that fuzzers running side by side keep apart.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace quarvel::fuzz {

inline std::filesystem::path InputFile(const char* extension) {
    static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                              ("quarvel-fuzz-" + std::to_string(::getpid()) + extension);
    return path;
}

// The input's bytes as they are.
inline void WriteBytes(const std::filesystem::path& path, std::string_view input) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
}

}  // namespace quarvel::fuzz
