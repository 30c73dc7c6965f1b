/*
 * Picks and creates export files. The requested name is reduced to a base: the file-name part or
 * the whole title, made safe and visible, with a timestamp or fallback when empty. ReserveFreeName
 * then creates base plus extension, then base " (2)" plus extension, and so on, each with O_EXCL
 * until a name is not yet taken. TExportFileReservation holds such a file and, unless Keep was
 * called, deletes it on destruction while it is still an empty regular file.
 */
#include "documents/exports/ExportFileName.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "common/Exception.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "documents/FileNameRules.h"
#include "documents/exports/ExportTable.h"

namespace quarvel {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

// Drops everything up to the last / or \, then everything from the last dot: "out/Bericht.v2.xlsx"
// gives "Bericht.v2". A name without a dot stays whole; ".xlsx" alone becomes empty.
std::string_view FileNamePart(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return name;
}

// Uses local time and gives the form Export_yyyymmdd_hhmmss.
std::string TimeStampName(TDateTime now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("Export_{:04}{:02}{:02}_{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::filesystem::path ReserveFreeName(const std::filesystem::path& folder, const std::string& base,
                                      std::string_view extension) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw EFileError(
            fmt::format("Der Exportordner „{}“ konnte nicht angelegt werden: {}", folder.string(), ec.message()));
    for (int counter = 1; counter < 100000; ++counter) {
        // The first try carries no number, so the second one is " (2)".
        const std::string suffix = counter == 1 ? std::string(extension) : fmt::format(" ({}){}", counter, extension);
        // The base is cut by bytes to what the suffix leaves of 255: ".xlsx" leaves 250 and "
        // (12).xlsx" leaves 245.
        const std::size_t room = kMaxNameBytes > suffix.size() ? kMaxNameBytes - suffix.size() : 0;
        const std::string name = Trimmed(Utf8ByteCut(base, room)) + suffix;
        const std::filesystem::path candidate = folder / name;
        // O_EXCL makes the existence check and the creation one step, so two exports racing for a
        // name get different files. O_NOFOLLOW refuses a symbolic link as the final component.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only "already exists" moves on to the next number; any other error ends the search.
        if (errno != EEXIST)
            throw EFileError(fmt::format("Die Exportdatei „{}“ konnte nicht angelegt werden: {}", candidate.string(),
                                         std::strerror(errno)));
    }
    throw EFileError(fmt::format("Im Exportordner „{}“ ist kein freier Name für „{}“ mehr zu finden.",
                                 folder.string(), base));
}

}  // namespace

std::filesystem::path ReserveExportFile(const std::filesystem::path& folder, std::string_view requestedName,
                                        std::string_view extension, TDateTime now, TExportNameKind kind) {
    std::string base =
        VisibleFileName(SafeExportFileName(kind == TExportNameKind::Title ? requestedName : FileNamePart(requestedName)));
    if (base.empty()) base = TimeStampName(now);
    return ReserveFreeName(folder, base, extension);
}

std::filesystem::path ReserveNamedExportFile(const std::filesystem::path& folder, std::string_view stem,
                                             std::string_view extension, std::string_view fallback) {
    std::string base = VisibleFileName(SafeExportFileName(stem));
    if (base.empty()) base = SafeExportFileName(fallback);
    return ReserveFreeName(folder, base, extension);
}

// Removes the file only while it is still an empty regular file, so a file that received content
// survives. Errors go into `ec`, so the destructor never throws.
TExportFileReservation::~TExportFileReservation() {
    if (FKept) return;
    std::error_code ec;
    if (std::filesystem::is_regular_file(FPath, ec) && std::filesystem::file_size(FPath, ec) == 0 && !ec)
        std::filesystem::remove(FPath, ec);
}

}  // namespace quarvel
