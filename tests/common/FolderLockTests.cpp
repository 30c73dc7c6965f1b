#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/FolderLock.h"
#include "tests/fakes/FlockRefusal.h"
#include "tests/fakes/FolderLockHolder.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
using namespace std::chrono_literals;

TEST(FolderLock, AnotherProcessHoldingItCostsTheDeadlineAndNoMore) {
    fakes::TTempFolder tmp;
    fakes::TFolderLockHolder other(tmp.Path());
    const auto start = TFolderLock::TClock::now();
    TFolderLock lock(tmp.Path(), start + 150ms);
    const auto waited = TFolderLock::TClock::now() - start;
    EXPECT_FALSE(lock.Held());
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 2s);  // a deadline, not a hang

    other.Stop();
    TFolderLock after(tmp.Path(), TFolderLock::TClock::now() + 2s);
    EXPECT_TRUE(after.Held());
}

TEST(FolderLock, OneHolderAtATimeAndAMissingFolderIsNotHeld) {
    fakes::TTempFolder tmp;
    {
        TFolderLock first(tmp.Path(), TFolderLock::TClock::now());
        ASSERT_TRUE(first.Held());
        TFolderLock moved = std::move(first);
        EXPECT_TRUE(moved.Held());
        EXPECT_FALSE(first.Held());
        // flock is per open file: a second open in this process waits as another copy does
        TFolderLock second(tmp.Path(), TFolderLock::TClock::now() + 20ms);
        EXPECT_FALSE(second.Held());
    }
    TFolderLock again(tmp.Path(), TFolderLock::TClock::now());
    EXPECT_TRUE(again.Held());
    // Nobody holds a folder that is not there: no wait, and the reason is named.
    TFolderLock missing(tmp.Path() / "fehlt", TFolderLock::TClock::now() + 20ms);
    EXPECT_FALSE(missing.Busy());
    EXPECT_NE(missing.WithoutLock().find("fehlt"), std::string::npos) << missing.WithoutLock();
}

// A file system that locks no folder: without a lock manager flock fails with
// ENOLCK; on NFS an exclusive lock needs a descriptor open for writing (EBADF).
// The lock file inside the folder takes the folder's place, and two holders
// still exclude each other.
class FolderLockWithoutFolderLocks : public ::testing::TestWithParam<int> {};

TEST_P(FolderLockWithoutFolderLocks, TheLockFileInsideTakesItsPlace) {
    fakes::TTempFolder tmp;
    const fakes::TFlockRefusal refusal(GetParam());
    const int refusedBefore = fakes::TFlockRefusal::Refused();
    TFolderLock first(tmp.Path(), TFolderLock::TClock::now());
    EXPECT_GT(fakes::TFlockRefusal::Refused(), refusedBefore);
    ASSERT_TRUE(first.Held());
    EXPECT_TRUE(first.WithoutLock().empty()) << first.WithoutLock();
    struct stat st{};
    ASSERT_EQ(::lstat((tmp.Path() / "settings.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TFolderLock second(tmp.Path(), TFolderLock::TClock::now() + 30ms);
    EXPECT_TRUE(second.Busy());
    EXPECT_TRUE(second.WithoutLock().empty());
    first = TFolderLock(tmp.Path() / "fehlt", TFolderLock::TClock::now());  // lets the first go
    TFolderLock third(tmp.Path(), TFolderLock::TClock::now() + 2s);
    EXPECT_TRUE(third.Held());
    EXPECT_TRUE(third.WithoutLock().empty());
}

// No lock at all, not even on a plain file: the step goes ahead at once (one
// try of each), and the reason is the system's, never another holder.
TEST_P(FolderLockWithoutFolderLocks, NoLockAnywhereGoesAheadAndSaysWhy) {
    fakes::TTempFolder tmp;
    const fakes::TFlockRefusal refusal(GetParam(), fakes::TFlockTarget::AllFiles);
    const int refusedBefore = fakes::TFlockRefusal::Refused();
    const TFolderLock lock(tmp.Path(), TFolderLock::TClock::now() + 60s);
    EXPECT_EQ(fakes::TFlockRefusal::Refused() - refusedBefore, 2);  // the folder, then the file: no retries
    EXPECT_TRUE(lock.Held());
    EXPECT_FALSE(lock.Busy());
    EXPECT_NE(lock.WithoutLock().find(std::strerror(GetParam())), std::string::npos) << lock.WithoutLock();
    EXPECT_NE(lock.WithoutLock().find("settings.lock"), std::string::npos) << lock.WithoutLock();
}

INSTANTIATE_TEST_SUITE_P(Errors, FolderLockWithoutFolderLocks, ::testing::Values(ENOLCK, EBADF, EOPNOTSUPP));

// In the lock file's place a named pipe or a link: neither waited on nor
// followed; the step goes ahead without a lock.
TEST(FolderLock, ALockFileThatIsNoPlainFileIsNeitherWaitedOnNorFollowed) {
    fakes::TTempFolder tmp;
    const fakes::TFlockRefusal refusal(ENOLCK);
    const auto lockFile = tmp.Path() / "settings.lock";
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    {
        const TFolderLock lock(tmp.Path(), TFolderLock::TClock::now() + 60s);
        EXPECT_TRUE(lock.Held());
        EXPECT_NE(lock.WithoutLock().find("keine gewöhnliche Datei"), std::string::npos) << lock.WithoutLock();
    }
    std::filesystem::remove(lockFile);
    std::filesystem::create_symlink(tmp.Path() / "ziel", lockFile);
    const TFolderLock lock(tmp.Path(), TFolderLock::TClock::now() + 60s);
    EXPECT_TRUE(lock.Held());
    EXPECT_FALSE(lock.WithoutLock().empty());
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "ziel"));
}
