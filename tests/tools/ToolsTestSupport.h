#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quarvel::testing {

inline std::filesystem::path ToolsData(const std::string& name) { return std::filesystem::path(QUARVEL_TEST_DATA) / name; }

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares a text with a golden file byte for byte; QUARVEL_UPDATE_GOLDEN=1
// rewrites the file instead, for a deliberate change of the expected text.
inline void ExpectGolden(const std::string& actual, const std::string& goldenName) {
    const auto path = ToolsData(goldenName);
    if (const char* update = std::getenv("QUARVEL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(actual, ReadWholeFile(path)) << "golden file " << goldenName;
}

}  // namespace quarvel::testing
