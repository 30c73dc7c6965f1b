#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "documents/ZipWriter.h"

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
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    // A ZIP package of the given parts (name to bytes).
    std::string Package(const std::string& name, const std::map<std::string, std::string>& parts) {
        const std::filesystem::path p = FDir / name;
        TZipWriter zip(p);
        for (const auto& [entry, bytes] : parts) zip.AddEntry(entry, bytes);
        zip.Close();
        return p.string();
    }

    std::filesystem::path FDir;
};

// Runs the work in a child process and gives the most memory the child held
// (KiB, resident), or -1 when the work failed (an exception, a crash). A bound
// on memory, not on time: a reader that copies per reference needs gigabytes.
inline long PeakKbOfChild(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            work();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

}  // namespace quarvel::testkit
