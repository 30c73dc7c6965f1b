#include "common/OwnFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/FileIo.h"

namespace quarvel {

namespace {

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

}  // namespace

TOwnFileRead ReadOwnFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    TOwnFileRead result;
    const TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        const int err = errno;
        if (err == ENOENT) return result;
        if (err == ELOOP) {
            result.State = TOwnFileState::NotRegular;
            return result;
        }
        ThrowFileError("gelesen", path, err);
    }
    struct stat st{};
    if (::fstat(fd.Get(), &st) != 0) ThrowFileError("gelesen", path, errno);
    if (!S_ISREG(st.st_mode)) {
        result.State = TOwnFileState::NotRegular;
        return result;
    }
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
            result.Bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes + 1, have * 2 + 4096)));
        }
        const ssize_t n = ::read(fd.Get(), result.Bytes.data() + have, result.Bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("gelesen", path, errno);
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    result.Bytes.resize(have);
    result.State = TOwnFileState::Read;
    return result;
}

}  // namespace quarvel
