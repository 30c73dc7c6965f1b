/*
 * Reads settings.ini, or a file of its kind, through ReadOwnFile and turns the outcome into a
 * parsed TIniFile, an existence flag and a German line for the log. Only a plain file within
 * kMaxSettingsBytes is parsed. A file over the bound is renamed aside by SetAside, which takes the
 * first free suffix without overwriting anything.
 */
#include "ui/window/settings/SettingsIni.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/OwnFile.h"

namespace quarvel {

namespace {

// Renames the file to the first free name "<name>.zu-gross[-n]"; the name it
// got, or empty with the reason in `error`.
std::filesystem::path SetAside(const std::filesystem::path& file, std::string& error) {
    // Up to 100 names are tried: ".zu-gross", then ".zu-gross-2" to ".zu-gross-100".
    for (int n = 1; n <= 100; ++n) {
        std::filesystem::path aside = file;
        aside += n == 1 ? std::string(".zu-gross") : fmt::format(".zu-gross-{}", n);
        // RENAME_NOREPLACE makes the rename fail with EEXIST rather than overwrite a file set
        // aside earlier, and the loop then moves on to the next name.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system without the no-replace rename: a name nobody has is taken.
            struct stat st{};
            if (::lstat(aside.c_str(), &st) == 0) continue;
            // The plain rename is tried only when lstat found no such name. An lstat error other
            // than ENOENT, or a failed rename, becomes the error checked below.
            if (errno == ENOENT && ::rename(file.c_str(), aside.c_str()) == 0) return aside;
            err = errno;
        }
        // EEXIST means the name is taken, so the next one is tried. Any other error ends the
        // search, with strerror's text as the reason.
        if (err != EEXIST) {
            error = std::strerror(err);
            return {};
        }
    }
    error = "alle Ausweichnamen sind belegt";
    return {};
}

}  // namespace

TSettingsIniRead ReadSettingsIni(const std::filesystem::path& file) {
    TSettingsIniRead result;
    const std::string name = file.filename().string();
    // The read is bounded by kMaxSettingsBytes; anything ReadOwnFile raises passes on to the
    // caller.
    TOwnFileRead read = ReadOwnFile(file, kMaxSettingsBytes);
    switch (read.State) {
        case TOwnFileState::Missing:
            // A missing file is not an error: the result stays empty, with Exists false and no
            // notice.
            break;
        case TOwnFileState::Read:
            result.Ini = TIniFile::Parse(read.Bytes);
            result.Exists = true;
            break;
        case TOwnFileState::NotRegular:
            result.Notice = fmt::format("{} ist keine gewöhnliche Datei (eine Verknüpfung, eine Pipe oder ein Ordner) "
                                        "und wird nicht gelesen",
                                        name);
            break;
        case TOwnFileState::TooLarge: {
            std::string error;
            // Exists stays false, so the caller uses no values from the large file. Setting it
            // aside keeps later starts from meeting it again.
            const std::filesystem::path aside = SetAside(file, error);
            result.Notice =
                aside.empty()
                    ? fmt::format("{} ist mit {} Bytes zu groß (höchstens 1 MiB), wird nicht gelesen und konnte nicht "
                                  "beiseitegelegt werden: {}",
                                  name, read.Size, error)
                    : fmt::format("{} ist mit {} Bytes zu groß (höchstens 1 MiB) und wurde als „{}“ beiseitegelegt",
                                  name, read.Size, aside.filename().string());
            break;
        }
    }
    return result;
}

}  // namespace quarvel
