#include "common/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace quarvel {

TFolderLock::TFolderLock(const std::filesystem::path& folder, TClock::time_point deadline) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // flock has no time-out of its own: ask without waiting, and pause a little
    // longer each time, so a lock held for a moment costs a moment and a lock
    // held for good costs the deadline, never more.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            FFd = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        const auto now = TClock::now();
        if (now >= deadline) break;
        std::this_thread::sleep_for(std::min<TClock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    ::close(fd);
}

TFolderLock::~TFolderLock() {
    if (FFd >= 0) ::close(FFd);  // the lock goes with the descriptor
}

TFolderLock::TFolderLock(TFolderLock&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

TFolderLock& TFolderLock::operator=(TFolderLock&& other) noexcept {
    if (this != &other) {
        if (FFd >= 0) ::close(FFd);
        FFd = std::exchange(other.FFd, -1);
    }
    return *this;
}

}  // namespace quarvel
