#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "common/FolderLock.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
using namespace std::chrono_literals;

namespace {

// Another process holds the folder's flock until it is killed.
class TOtherProcessHolds {
public:
    explicit TOtherProcessHolds(const std::filesystem::path& folder) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            ::flock(fd, LOCK_EX);
            (void)!::write(ready[1], "x", 1);
            for (;;) ::pause();
        }
        char c;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~TOtherProcessHolds() { Stop(); }
    void Stop() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
};

}  // namespace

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
