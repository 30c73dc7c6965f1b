/*
 * Opens the program's own files for reading without following a link or blocking on a pipe, and
 * keeps the descriptor only when fstat on it shows a regular file that is, if required, owned by
 * the effective user. ReadOwnFile builds on TOwnFile: it maps the open state to a TOwnFileState,
 * raises every other failure through ThrowFileError, and reads the whole file within a byte bound.
 */
#include "common/OwnFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/FileIo.h"

namespace quarvel {

TOwnFile::TOwnFile(const std::filesystem::path& path, int extraFlags, const TOpenFunction& open, bool mustBeOurs) {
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
    // The check runs on the open descriptor, not the path, so a file swapped in after the open
    // cannot change what is checked; if fstat fails, FState keeps its default Failed and FError
    // holds errno.
    if (::fstat(fd, &st) != 0) {
        FError = errno;
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode) || (mustBeOurs && st.st_uid != ::geteuid())) {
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
    // lstat does not follow a link, so a link put at the path has its own inode and compares
    // unequal.
    return FFd >= 0 && ::fstat(FFd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
}

TOwnFileRead ReadOwnFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    TOwnFileRead result;
    // Settings carried over from another account stay readable: only the kind of file matters here.
    const TOwnFile file(path, 0, {}, false);
    switch (file.State()) {
        case TOwnFile::TState::Absent:
            return result;
        case TOwnFile::TState::Foreign:
            result.State = TOwnFileState::NotRegular;
            return result;
        case TOwnFile::TState::Failed:
            ThrowFileError("gelesen", path, file.Error());
        case TOwnFile::TState::Opened:
            break;
    }
    struct stat st{};
    if (::fstat(file.Fd(), &st) != 0) ThrowFileError("gelesen", path, errno);
    result.Size = static_cast<std::uint64_t>(st.st_size);
    if (result.Size > maxBytes) {
        result.State = TOwnFileState::TooLarge;
        return result;
    }
    // The file may grow while it is read: never more than the bound and the
    // one byte that tells it went beyond.
    result.Bytes.resize(static_cast<std::size_t>(result.Size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == result.Bytes.size()) {
            if (have > maxBytes) {
                result.Bytes.clear();
                result.Bytes.shrink_to_fit();
                result.State = TOwnFileState::TooLarge;
                return result;
            }
            // Continuing the example, if the file grew, 51 bytes fill the buffer and it grows to
            // min(101, 51*2+4096) = 101; filling that too makes have 101 > 100, so the result is
            // TooLarge.
            result.Bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes + 1, have * 2 + 4096)));
        }
        const ssize_t n = ::read(file.Fd(), result.Bytes.data() + have, result.Bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("gelesen", path, errno);
        }
        // A read of 0 is the end of the file; the buffer is then cut to what was read.
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    result.Bytes.resize(have);
    result.State = TOwnFileState::Read;
    return result;
}

}  // namespace quarvel
