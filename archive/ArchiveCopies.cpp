#include "archive/ArchiveCopies.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "common/Exception.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkSuffix = ".kopie";
constexpr std::size_t kIdLength = 16;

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

bool IsId(std::string_view id) {
    return id.size() == kIdLength && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

TArchiveCopies::TArchiveCopies(const fs::path& archiveFile)
    : FFolder(archiveFile.parent_path()), FStem(archiveFile.stem().string() + "-wartend"), FId(NewId()) {}

TArchiveCopies::~TArchiveCopies() { Release(); }

fs::path TArchiveCopies::MarkPath(const std::string& id) const { return FFolder / (FStem + "-" + id + kMarkSuffix); }

void TArchiveCopies::Mark() {
    const std::lock_guard lock(FMarkMutex);
    if (FMarkFd >= 0) return;
    std::error_code ec;
    if (fs::create_directories(FFolder, ec)) fs::permissions(FFolder, fs::perms::owner_all, ec);
    const fs::path mark = MarkPath(FId);
    // Locked before it has its name: a copy that looks finds it held or not at all.
    const fs::path making = mark.string() + ".neu";
    const int fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) Fail("Die Datei konnte nicht angelegt werden", making, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), mark.c_str()) != 0) {
        const int err = errno;
        ::unlink(making.c_str());
        ::close(fd);
        Fail("Die Datei konnte nicht gesperrt werden", mark, err);
    }
    FMarkFd = fd;
}

void TArchiveCopies::Release() {
    const std::lock_guard lock(FMarkMutex);
    if (FMarkFd < 0) return;
    // Removed first: a copy that looks for it now finds it gone, as it is.
    std::error_code ec;
    fs::remove(MarkPath(FId), ec);
    ::close(FMarkFd);
    FMarkFd = -1;
}

bool TArchiveCopies::Running(const std::string& id) const {
    if (id == FId) {
        const std::lock_guard lock(FMarkMutex);
        return FMarkFd >= 0;
    }
    // An id that is no plain word names no mark of ours.
    if (!IsId(id)) return false;
    return Held(MarkPath(id));
}

std::string TArchiveCopies::OwnerOf(const fs::path& file) const {
    const std::string name = file.filename().string();
    const std::string start = FStem + "-";
    if (!name.starts_with(start) || !name.ends_with(".json") || name.size() < start.size() + kIdLength + 5) return {};
    const std::string id = name.substr(start.size(), kIdLength);
    const char after = name[start.size() + kIdLength];
    return IsId(id) && (after == '.' || after == '-') ? id : std::string();
}

std::vector<fs::path> TArchiveCopies::GoneFiles() const {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string owner = OwnerOf(it->path());
        if (owner.empty() || owner == FId || !it->is_regular_file(ec) || it->is_symlink(ec) || Running(owner)) continue;
        found.emplace_back(it->last_write_time(ec), it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> files;
    for (auto& [time, path] : found) files.push_back(std::move(path));
    return files;
}

void TArchiveCopies::RemoveGoneMarks() const {
    std::error_code ec;
    const std::string start = FStem + "-";
    for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(start) || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        if (name.ends_with(kMarkSuffix)) {
            if (it->path() != MarkPath(FId) && !Held(it->path())) fs::remove(it->path(), ec);
        } else if (name.ends_with(".neu") && name.size() > start.size() + kIdLength) {
            // Half made by a copy that ended meanwhile (a mark or a journal).
            const std::string id = name.substr(start.size(), kIdLength);
            if (IsId(id) && id != FId && !Running(id) && !Held(it->path())) fs::remove(it->path(), ec);
        }
    }
}

}  // namespace quarvel
