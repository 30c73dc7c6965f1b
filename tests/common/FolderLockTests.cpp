#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "common/FolderLock.h"
#include "tests/fakes/FolderLockHolder.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
using namespace std::chrono_literals;

using TOtherProcessHolds = fakes::TFolderLockHolder;

TEST(FolderLock, AnotherProcessHoldingItCostsTheDeadlineAndNoMore) {
    fakes::TTempFolder tmp;
    TOtherProcessHolds other(tmp.Path());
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
    TFolderLock missing(tmp.Path() / "fehlt", TFolderLock::TClock::now() + 20ms);
    EXPECT_FALSE(missing.Held());
}
