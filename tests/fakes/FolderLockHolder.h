#pragma once
// Another process that holds a folder's flock (the lock the running copies
// share for their short read-merge-write steps) until it is stopped or, when
// given, a time has passed, as a copy stalled inside its step would.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace quarvel::fakes {

class TFolderLockHolder {
public:
    explicit TFolderLockHolder(const std::filesystem::path& folder,
                               std::chrono::milliseconds releaseAfter = std::chrono::milliseconds::max()) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            if (releaseAfter == std::chrono::milliseconds::max())
                for (;;) ::pause();
            ::usleep(static_cast<useconds_t>(releaseAfter.count() * 1000));
            ::_exit(0);
        }
        ::close(ready[1]);
        char c;
        FHeld = FPid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~TFolderLockHolder() { Stop(); }
    TFolderLockHolder(const TFolderLockHolder&) = delete;
    TFolderLockHolder& operator=(const TFolderLockHolder&) = delete;

    bool Held() const { return FHeld; }
    // The other process ends, and its lock with it.
    void Stop() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
        FHeld = false;
    }

private:
    pid_t FPid = -1;
    bool FHeld = false;
};

}  // namespace quarvel::fakes
