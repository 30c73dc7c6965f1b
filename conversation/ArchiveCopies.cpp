#include "conversation/ArchiveCopies.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "common/Exception.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkSuffix = ".kopie";

std::string NewId() {
    // A tag that no other copy picks, not a secret.
    std::random_device random;
    return fmt::format("{:08x}{:08x}", random(), random());
}

[[noreturn]] void Fail(const char* what, const fs::path& path, int err) {
    throw EFileError(fmt::format("{} „{}“: {}", what, path.string(), std::strerror(err)));
}

// True when a running copy holds the mark: its flock cannot be had now.
bool Held(const fs::path& mark) {
    const int fd = ::open(mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace

TArchiveCopies::TArchiveCopies(const fs::path& waitingFile)
    : FFolder(waitingFile.parent_path()), FStem(waitingFile.stem().string()), FId(NewId()) {}

TArchiveCopies::~TArchiveCopies() { Release(); }

TArchiveCopies::TLock::TLock(const fs::path& folder) {
    FFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0) Fail("Der Ordner konnte nicht gesperrt werden", folder, errno);
    while (::flock(FFd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(FFd);
        Fail("Der Ordner konnte nicht gesperrt werden", folder, err);
    }
}

TArchiveCopies::TLock::~TLock() {
    if (FFd >= 0) ::close(FFd);  // the lock goes with it
}

fs::path TArchiveCopies::MarkPath(const std::string& id) const { return FFolder / (FStem + "-" + id + kMarkSuffix); }

void TArchiveCopies::Mark() {
    if (FMarkFd >= 0) return;
    const fs::path mark = MarkPath(FId);
    const int fd = ::open(mark.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) Fail("Die Datei konnte nicht angelegt werden", mark, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        Fail("Die Datei konnte nicht gesperrt werden", mark, err);
    }
    FMarkFd = fd;
}

void TArchiveCopies::Release() {
    if (FMarkFd < 0) return;
    // Removed first: a copy that looks for it now finds it gone, as it is.
    std::error_code ec;
    fs::remove(MarkPath(FId), ec);
    ::close(FMarkFd);
    FMarkFd = -1;
}

bool TArchiveCopies::Running(const std::string& id) const {
    if (id == FId) return FMarkFd >= 0;
    // An id that is no plain word names no mark of ours.
    if (id.empty() || id.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    return Held(MarkPath(id));
}

void TArchiveCopies::RemoveGoneMarks() const {
    std::error_code ec;
    for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(FStem + "-") || !name.ends_with(kMarkSuffix)) continue;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        if (it->path() != MarkPath(FId) && !Held(it->path())) fs::remove(it->path(), ec);
    }
}

}  // namespace quarvel
