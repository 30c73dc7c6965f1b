// The start's take-over of the shared waiting file of earlier versions happens
// under the settings folder's lock; on a file system that locks no folder
// (ENOLCK without a lock manager, EBADF for a folder on NFS) it still happens.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "archive/ArchiveKeeper.h"
#include "common/TextFile.h"
#include "tests/fakes/FlockRefusal.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

// The questions as the sqlite3 program reads them, oldest first, joined by "|".
std::string Questions(const fs::path& file) {
    const std::string command = "sqlite3 '" + file.string() +
                                "' 'SELECT group_concat(frage, \"|\") FROM (SELECT frage FROM archiv ORDER BY id)'";
    FILE* out = ::popen(command.c_str(), "r");
    char line[4096] = "";
    const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
    if (out) ::pclose(out);
    std::string text = read ? line : "";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

class ArchiveWithoutFolderLocks : public ::testing::TestWithParam<int> {};

TEST_P(ArchiveWithoutFolderLocks, TheOldSharedWaitingFileIsTakenOver) {
    fakes::TTempFolder tmp;
    const fs::path folder = tmp.Path() / "Quarvel3";
    fs::create_directories(folder);
    const fs::path shared = folder / "archiv-wartend.json";
    WriteFileAtomic(shared,
                    "{\"eintraege\": [{\"zeit\": \"2025-12-12 15:00:00\", \"frage\": \"Vorher\"}, "
                    "{\"zeit\": \"2025-12-12 15:01:00\", \"frage\": \"Danach\"}]}",
                    TFileAccess::Private);
    const fakes::TFlockRefusal refusal(GetParam());
    std::mutex mutex;
    std::vector<std::string> log;
    {
        TArchiveKeeper keeper(
            folder / "archiv.db",
            [&](const std::string& line) {
                const std::lock_guard lock(mutex);
                log.push_back(line);
            },
            [] {});
        keeper.Start();
        ASSERT_TRUE(keeper.WaitIdle(20000));
    }
    EXPECT_GT(fakes::TFlockRefusal::Refused(), 0);
    EXPECT_EQ(Questions(folder / "archiv.db"), "Vorher|Danach");
    EXPECT_FALSE(fs::exists(shared));
    for (const std::string& line : log) EXPECT_EQ(line.find("anderen laufenden"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Errors, ArchiveWithoutFolderLocks, ::testing::Values(ENOLCK, EBADF));
