/*
 * Writes a file in one step from the outside: the constructor creates a uniquely named temporary
 * file beside the target, Write appends to it, Commit syncs it and renames it over the target, and
 * the destructor deletes the temporary file unless Commit succeeded.
 */
#include "documents/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Exception.h"

namespace quarvel {

namespace {
[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int err) {
    throw EFileError(fmt::format("Die Datei „{}“ konnte nicht {} werden: {}", path.string(), what, std::strerror(err)));
}
}  // namespace

TOutputFile::TOutputFile(std::filesystem::path target) : FTarget(std::move(target)) {
    if (FTarget.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(FTarget.parent_path(), ec);
        if (ec)
            throw EFileError(fmt::format("Der Ordner „{}“ konnte nicht angelegt werden: {}",
                                         FTarget.parent_path().string(), ec.message()));
    }
    // One generator per thread, seeded once, gives 48 random bits per name, for example
    // "report.xlsx.0a1b2c3d4e5f.part".
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16 && FFd < 0; ++attempt) {
        // The temporary file sits in the target's folder, so the later rename stays within one
        // file system.
        FTemp = FTarget;
        FTemp += fmt::format(".{:012x}.part", rng() & 0xFFFFFFFFFFFFull);
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (FFd < 0 && errno != EEXIST) Fail("geschrieben", FTarget, errno);
    }
    if (FFd < 0) Fail("geschrieben", FTarget, EEXIST);
}

TOutputFile::~TOutputFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FCommitted) ::unlink(FTemp.c_str());
}

void TOutputFile::Write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked; the loop goes on from where it stopped.
        const ssize_t n = ::write(FFd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("geschrieben", FTarget, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void TOutputFile::Commit() {
    // Syncing before the rename keeps a crash from leaving the target replaced by incomplete data.
    if (::fsync(FFd) != 0) Fail("geschrieben", FTarget, errno);
    ::close(FFd);
    FFd = -1;
    // On failure FCommitted stays false, so the destructor removes the temporary file.
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) Fail("gespeichert", FTarget, errno);
    FCommitted = true;
}

}  // namespace quarvel
