#include "archive/ArchiveCopies.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "common/Exception.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkSuffix = ".kopie";
constexpr std::size_t kIdLength = 16;
// A copy makes its mark in microseconds; what is younger than this is being
// made, not left behind, and no other copy removes it.
constexpr auto kHalfMadeAge = std::chrono::minutes(1);
// Another starting copy may hold a half-made mark for a moment while it looks
// whether it was left behind: the making is tried again this often.
constexpr int kMarkTries = 50;

std::string NewId() {
    // A tag that no other copy picks, not a secret.
    std::random_device random;
    return fmt::format("{:08x}{:08x}", random(), random());
}

[[noreturn]] void Fail(const char* what, const fs::path& path, int err) {
    throw EFileError(fmt::format("{} „{}“: {}", what, path.string(), std::strerror(err)));
}

bool IsId(std::string_view id) {
    return id.size() == kIdLength && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The lock is free now (and this descriptor holds it until it closes).
bool TakeLock(int fd) {
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool YoungerThan(int fd, std::chrono::seconds age) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return true;  // not known: left alone
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    return std::chrono::system_clock::now() - modified < age;
}

}  // namespace

TArchiveCopies::TArchiveCopies(const fs::path& archiveFile, TLog log, TOpenFunction open)
    : FFolder(archiveFile.parent_path()),
      FStem(archiveFile.stem().string() + "-wartend"),
      FId(NewId()),
      FLog(std::move(log)),
      FOpen(std::move(open)) {}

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
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt == kMarkTries;
        // Only this copy makes files of its id: one found is its own, of an attempt before.
        int fd = Open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == EEXIST && !last) {
            ::unlink(making.c_str());
            continue;
        }
        if (fd < 0) Fail("Die Datei konnte nicht angelegt werden", making, errno);
        int err = 0;
        if (!TakeLock(fd)) err = errno;
        else if (::rename(making.c_str(), mark.c_str()) != 0) err = errno;
        if (err == 0) {
            FMarkFd = fd;
            return;
        }
        ::close(fd);
        // Held for a moment by another copy that looks at it, or taken away
        // by it before this copy held it: made anew.
        const bool again = (err == EWOULDBLOCK || err == ENOENT) && !last;
        if (err != ENOENT) ::unlink(making.c_str());
        if (!again) Fail("Die Datei konnte nicht gesperrt werden", mark, err);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

int TArchiveCopies::Open(const char* path, int flags) const {
    // A file made here is this user's alone.
    return FOpen ? FOpen(path, flags) : ::open(path, flags, 0600);
}

void TArchiveCopies::TellOnce(const fs::path& file, const std::string& line) const {
    {
        const std::lock_guard lock(FToldMutex);
        if (!FTold.insert(file).second) return;
    }
    if (FLog) FLog(line);
}

TArchiveCopies::TMarkState TArchiveCopies::Look(const fs::path& mark) const {
    const TOwnFile file(mark, 0, [this](const char* path, int flags) { return Open(path, flags); });
    const std::string name = mark.filename().string();
    switch (file.State()) {
        case TOwnFile::TState::Absent: return TMarkState::Gone;
        case TOwnFile::TState::Foreign:
            TellOnce(mark, "Archiv: „" + name +
                               "“ ist keine gewöhnliche Datei dieses Benutzers; sie und die wartenden Einträge "
                               "ihres Laufs bleiben unberührt.");
            return TMarkState::Held;
        case TOwnFile::TState::Failed:
            TellOnce(mark, fmt::format("Archiv: „{}“ konnte nicht geprüft werden ({}); die wartenden Einträge ihres "
                                       "Laufs bleiben unberührt.",
                                       name, std::strerror(file.Error())));
            return TMarkState::Held;
        case TOwnFile::TState::Opened: break;
    }
    // Any failure to lock it (held, or no locks on this file system) counts as held.
    return TakeLock(file.Fd()) ? TMarkState::Free : TMarkState::Held;
}

bool TArchiveCopies::RemoveIfFree(const fs::path& file) const {
    const TOwnFile held(file, 0, [this](const char* path, int flags) { return Open(path, flags); });
    if (!held.Opened() || !TakeLock(held.Fd())) return false;
    // The name may have been given to another file since it was opened.
    return held.StillAt(file) && ::unlink(file.c_str()) == 0;
}

bool TArchiveCopies::OwnRegular(const fs::path& file) const {
    struct stat st{};
    if (::lstat(file.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) return true;
    TellOnce(file, "Archiv: „" + file.filename().string() +
                       "“ ist keine gewöhnliche Datei dieses Benutzers; sie bleibt unberührt.");
    return false;
}

bool TArchiveCopies::Running(const std::string& id) const {
    if (id == FId) {
        const std::lock_guard lock(FMarkMutex);
        return FMarkFd >= 0;
    }
    // An id that is no plain word names no mark of ours.
    if (!IsId(id)) return false;
    return Look(MarkPath(id)) == TMarkState::Held;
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
        if (owner.empty() || owner == FId || Running(owner) || !OwnRegular(it->path())) continue;
        std::error_code timeError;
        found.emplace_back(it->last_write_time(timeError), it->path());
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
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (!name.starts_with(start)) continue;
        if (name.ends_with(kMarkSuffix)) {
            if (path != MarkPath(FId) && Look(path) == TMarkState::Free) RemoveIfFree(path);
        } else if (name.ends_with(".neu") && name.size() > start.size() + kIdLength) {
            // Half made by a copy that ended meanwhile (a mark or a journal);
            // one that is being made right now is young and stays.
            const std::string id = name.substr(start.size(), kIdLength);
            if (!IsId(id) || id == FId || Running(id)) continue;
            const TOwnFile half(path, 0, [this](const char* p, int flags) { return Open(p, flags); });
            if (half.Opened() && !YoungerThan(half.Fd(), kHalfMadeAge)) RemoveIfFree(path);
        }
    }
}

}  // namespace quarvel
