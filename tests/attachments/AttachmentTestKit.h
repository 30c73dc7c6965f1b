/*
 * Gives each gtest its own empty folder under the system temp directory, named from the process id
 * and the test name so separate runs and tests never share one. SetUp clears and creates the
 * folder, Write puts bytes into it, and TearDown removes it.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace quarvel::testkit {

// A fresh folder per test for the files a test attaches.
class TFileFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("quarvel-attach-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path p = FDir / name;
        // Binary mode writes the bytes unchanged. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    std::filesystem::path FDir;
};

}  // namespace quarvel::testkit
