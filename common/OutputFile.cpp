#include "common/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Exception.h"
#include "common/FileIo.h"

namespace quarvel {

namespace {
std::atomic<TSyncFileData> gSyncFileData{&::fdatasync};
}  // namespace

int SyncFileData(int fd) { return gSyncFileData.load()(fd); }

TSyncFileData ReplaceSyncFileData(TSyncFileData sync) { return gSyncFileData.exchange(sync ? sync : &::fdatasync); }

TOutputFile::TOutputFile(std::filesystem::path target, TFileAccess access, TFolderPolicy folders)
    : FTarget(std::move(target)) {
    const mode_t mode = access == TFileAccess::Private ? 0600 : 0644;
    if (folders == TFolderPolicy::Create && FTarget.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(FTarget.parent_path(), ec);
        if (ec)
            throw EFileError(fmt::format("Der Ordner „{}“ konnte nicht angelegt werden: {}",
                                         FTarget.parent_path().string(), ec.message()));
    }
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16 && FFd < 0; ++attempt) {
        // A short name of its own: the target's name may already use all 255
        // bytes a file name can have.
        FTemp = FTarget.parent_path() / fmt::format(".{:012x}.part", rng() & 0xFFFFFFFFFFFFull);
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (FFd < 0 && errno != EEXIST) ThrowFileError("geschrieben", FTarget, errno);
    }
    if (FFd < 0) ThrowFileError("geschrieben", FTarget, EEXIST);
    ::fchmod(FFd, mode);  // the umask must not widen or narrow what we ask for
}

bool TOutputFile::IsTempName(std::string_view name) {
    constexpr std::string_view kSuffix = ".part";
    constexpr std::size_t kDigits = 12;
    if (name.size() != 1 + kDigits + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) return false;
    for (const char c : name.substr(1, kDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TOutputFile::~TOutputFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FCommitted) ::unlink(FTemp.c_str());
}

void TOutputFile::Write(std::string_view bytes) {
    if (!WriteAllToFd(FFd, bytes)) ThrowFileError("geschrieben", FTarget, errno);
}

void TOutputFile::Commit() {
    // The data must be on the disk before the name points at it: a crash after
    // the rename would otherwise leave an empty file in place of a good one.
    if (SyncFileData(FFd) != 0) ThrowFileError("geschrieben", FTarget, errno);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowFileError("geschrieben", FTarget, errno);
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) ThrowFileError("gespeichert", FTarget, errno);
    FCommitted = true;
    SyncFolderOf(FTarget);
}

void SyncFolderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) ThrowFileError("gespeichert", file, errno);
    const int rc = ::fsync(dir);
    const int err = errno;
    ::close(dir);
    // Some file systems cannot sync a folder at all (EINVAL): their renames are
    // as durable as they get there.
    if (rc != 0 && err != EINVAL) ThrowFileError("gespeichert", file, err);
}

}  // namespace quarvel
