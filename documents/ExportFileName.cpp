/*
 * Picks a free export file name in a folder and creates that file empty and exclusively, taking
 * the base name from a file name or a title, using a timestamp when nothing is left, and numbering
 * on clashes. TExportFileReservation calls ReserveExportFile when constructed and, when destroyed
 * without Keep(), deletes the file only if it is still empty.
 */
#include "documents/ExportFileName.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "common/Exception.h"
#include "common/Text.h"
#include "documents/ExportTable.h"

namespace quarvel {

namespace {

// Byte budget of the final name, number suffix and extension included.
constexpr std::size_t kMaxNameBytes = 255;

// Drops everything up to the last slash or backslash and everything from the last dot:
// "out/report.v2.xlsx" gives "report.v2", and ".xlsx" gives "".
std::string_view FileNamePart(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return name;
}

// The longest prefix of at most maxBytes bytes that ends on a code point boundary.
std::string_view CutBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// Uses local time, so the name matches the user's clock.
std::string TimeStampName(TDateTime now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("Export_{:04}{:02}{:02}_{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

std::filesystem::path ReserveExportFile(const std::filesystem::path& folder, std::string_view requestedName,
                                        std::string_view extension, TDateTime now, TExportNameKind kind) {
    std::string base =
        SafeExportFileName(kind == TExportNameKind::Title ? requestedName : FileNamePart(requestedName));
    // An empty result, for example from a requested file name of ".xlsx", falls back to the
    // timestamp name.
    if (base.empty()) base = TimeStampName(now);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw EFileError(
            fmt::format("Der Exportordner „{}“ konnte nicht angelegt werden: {}", folder.string(), ec.message()));
    for (int counter = 1; counter < 100000; ++counter) {
        const std::string suffix = counter == 1 ? std::string(extension) : fmt::format(" ({}){}", counter, extension);
        // Only the base is cut, so the number and the extension always survive; trimming after the
        // cut drops a blank left at the new end.
        const std::size_t room = kMaxNameBytes > suffix.size() ? kMaxNameBytes - suffix.size() : 0;
        const std::string name = Trimmed(CutBytes(base, room)) + suffix;
        const std::filesystem::path candidate = folder / name;
        // O_EXCL makes creation fail with EEXIST when the name is taken, so no two reservations
        // share a file; O_NOFOLLOW refuses a symbolic link as the last component.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a clash moves on to the next number, " (2)", " (3)" and so on; any other error ends
        // the search.
        if (errno != EEXIST)
            throw EFileError(fmt::format("Die Exportdatei „{}“ konnte nicht angelegt werden: {}", candidate.string(),
                                         std::strerror(errno)));
    }
    throw EFileError(fmt::format("Im Exportordner „{}“ ist kein freier Name für „{}“ mehr zu finden.",
                                 folder.string(), base));
}

TExportFileReservation::~TExportFileReservation() {
    if (FKept) return;
    std::error_code ec;
    // A file that already has content stays even without Keep(), and so does one whose checks
    // report an error.
    if (std::filesystem::is_regular_file(FPath, ec) && std::filesystem::file_size(FPath, ec) == 0 && !ec)
        std::filesystem::remove(FPath, ec);
}

}  // namespace quarvel
