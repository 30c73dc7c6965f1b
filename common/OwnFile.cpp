#include "common/OwnFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarvel {

TOwnFile::TOwnFile(const std::filesystem::path& path, int extraFlags, const TOpenFunction& open) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | extraFlags;
    int fd = -1;
    do {
        fd = open ? open(path.c_str(), flags) : ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FError = errno;
        // O_NOFOLLOW on a link fails ELOOP: something is there, and it is not ours to use.
        FState = FError == ENOENT ? TState::Absent : FError == ELOOP ? TState::Foreign : TState::Failed;
        return;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        FError = errno;
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        FState = TState::Foreign;
        return;
    }
    FFd = fd;
    FState = TState::Opened;
}

TOwnFile::~TOwnFile() {
    if (FFd >= 0) ::close(FFd);
}

bool TOwnFile::StillAt(const std::filesystem::path& path) const {
    struct stat held{};
    struct stat there{};
    return FFd >= 0 && ::fstat(FFd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
}

}  // namespace quarvel
