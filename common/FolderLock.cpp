#include "common/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace quarvel {

namespace {

// Locks fd exclusively, asking until the deadline: 0 when had, EWOULDBLOCK
// when another holder kept it, any other errno when it cannot be locked at all.
int LockUntil(int fd, TFolderLock::TClock::time_point deadline) {
    // flock has no time-out of its own: ask without waiting, and pause a little
    // longer each time, so a lock held for a moment costs a moment and a lock
    // held for good costs the deadline, never more.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) return err;
        const auto now = TFolderLock::TClock::now();
        if (now >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<TFolderLock::TClock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

}  // namespace

TFolderLock::TFolderLock(const std::filesystem::path& folder, TClock::time_point deadline) {
    std::string folderReason;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        const int err = LockUntil(fd, deadline);
        if (err == 0) {
            FFd = fd;
            return;
        }
        ::close(fd);
        if (err == EWOULDBLOCK) return;
        folderReason = std::strerror(err);
    } else {
        folderReason = std::strerror(errno);
    }
    // The file in the folder: opened for writing (NFS locks only such), never
    // through a link, never blocking on a pipe, and only a plain file.
    const std::filesystem::path file = folder / std::string(kLockFileName);
    std::string fileReason;
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            fileReason = std::strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            fileReason = "keine gewöhnliche Datei";
        } else {
            const int err = LockUntil(fd, deadline);
            if (err == 0) {
                FFd = fd;
                return;
            }
            if (err == EWOULDBLOCK) {
                ::close(fd);
                return;
            }
            fileReason = std::strerror(err);
        }
        ::close(fd);
    } else {
        fileReason = std::strerror(errno);
    }
    FWithoutLock = fmt::format("Der Ordner „{}“ lässt sich nicht sperren ({}), die Sperrdatei „{}“ auch nicht ({})",
                               folder.string(), folderReason, file.filename().string(), fileReason);
}

TFolderLock::~TFolderLock() {
    if (FFd >= 0) ::close(FFd);  // the lock goes with the descriptor
}

TFolderLock::TFolderLock(TFolderLock&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FWithoutLock(std::exchange(other.FWithoutLock, {})) {}

TFolderLock& TFolderLock::operator=(TFolderLock&& other) noexcept {
    if (this != &other) {
        if (FFd >= 0) ::close(FFd);
        FFd = std::exchange(other.FFd, -1);
        FWithoutLock = std::exchange(other.FWithoutLock, {});
    }
    return *this;
}

}  // namespace quarvel
