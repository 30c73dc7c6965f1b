/*
 * Reads and writes whole files with plain POSIX calls, and reports each failure as EFileError
 * built from a German verb, the path and strerror's text. Whole-file writes go through TOutputFile
 * and are finished by its Commit. Reads all go through ReadFilePrefix, which ReadFileBytes and
 * ReadTextFile reuse with no limit. Appends for logs open the file directly, and only a regular
 * file is written.
 */
#include "common/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Exception.h"
#include "common/FileIo.h"
#include "common/OutputFile.h"

namespace quarvel {

namespace {

// open uses the mode only when O_CREAT creates the file, and the umask may narrow it further.
mode_t ModeOf(TFileAccess access) { return access == TFileAccess::Private ? 0600 : 0644; }

}  // namespace

[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& path, int err) {
    // what is a past participle, giving for example "… konnte nicht gelesen werden: …".
    throw EFileError(fmt::format("Die Datei „{}“ konnte nicht {} werden: {}", path.string(), what, std::strerror(err)));
}

// Loops because write may take fewer bytes than asked. A call interrupted by a signal is retried.
// Any other error returns false and leaves errno for the caller.
bool WriteAllToFd(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, TFileAccess access) {
    TOutputFile file(path, access, TFolderPolicy::MustExist);
    file.Write(bytes);
    file.Commit();
}

void WriteTextFileAtomic(const std::filesystem::path& path, std::string_view utf8, bool withBom, TFileAccess access) {
    if (!withBom) {
        WriteFileAtomic(path, utf8, access);
        return;
    }
    std::string bytes;
    bytes.reserve(utf8.size() + kUtf8Bom.size());
    // The mark and the text go into one buffer, so they are written together in a single atomic
    // replace.
    bytes.append(kUtf8Bom);
    bytes.append(utf8);
    WriteFileAtomic(path, bytes, access);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    bool more = false;
    // With UINT64_MAX as the limit, room never drops below the buffer size, so more stays false.
    return ReadFilePrefix(path, UINT64_MAX, more);
}

std::string ReadFilePrefix(const std::filesystem::path& path, std::uint64_t maxBytes, bool& more) {
    more = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowFileError("gelesen", path, errno);
    std::string out;
    struct stat st{};
    // The size is only a hint for reserve. The loop reads until end of file, so a file that
    // changes size meanwhile is read to its actual end.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), maxBytes)));
    char buf[65536];
    while (true) {
        const std::uint64_t room = maxBytes - out.size();
        // One byte past the limit tells whether more follows.
        const std::size_t want =
            room >= sizeof buf ? sizeof buf : static_cast<std::size_t>(room + 1);
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first, because close may overwrite it.
            const int err = errno;
            ::close(fd);
            ThrowFileError("gelesen", path, err);
        }
        if (n == 0) break;
        if (static_cast<std::uint64_t>(n) > room) {
            out.append(buf, static_cast<std::size_t>(room));
            more = true;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string ReadTextFile(const std::filesystem::path& path) {
    std::string text = ReadFileBytes(path);
    if (std::string_view(text).starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
    return text;
}

void AppendToFile(const std::filesystem::path& path, std::string_view bytes, TFileAccess access) {
    // A named pipe in the log's place must not stop the program: opened
    // without blocking, and written only when it is a plain file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, ModeOf(access));
    if (fd < 0) ThrowFileError("geschrieben", path, errno);
    struct stat st{};
    // A failed fstat keeps its errno. Anything but a regular file, such as a pipe, device or
    // folder, is refused as EINVAL.
    const int statErr = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (statErr != 0) {
        ::close(fd);
        ThrowFileError("geschrieben", path, statErr);
    }
    const bool ok = WriteAllToFd(fd, bytes);
    const int err = errno;
    ::close(fd);
    if (!ok) ThrowFileError("geschrieben", path, err);
}

}  // namespace quarvel
