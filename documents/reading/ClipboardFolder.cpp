/*
 * Manages the private staging folder that pasted pictures and virtual files are written into. It
 * locates and creates that folder, creates files and sub-folders under free names by exclusive
 * creation, and removes staged content one file at a time or by age. Removals open the folder by
 * descriptor with O_NOFOLLOW and work through the *at calls, so a link met on the way is unlinked
 * rather than followed. TStagedFile owns the descriptor of a newly created file: the caller writes
 * through it and must call Keep, or the destructor deletes the file.
 */
#include "documents/reading/ClipboardFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/AppFolders.h"
#include "common/Exception.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "documents/FileNameRules.h"

namespace quarvel {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxKeptExtensionBytes = 32;  // longer "extensions" are part of the name
constexpr auto kKeepFor = std::chrono::hours(24 * 7);
constexpr int kMaxCleanDepth = 64;

struct TNameParts {
    std::string Stem;
    std::string Extension;  // with its dot, or empty
};

// A dot at position 0 means no extension, so ".bashrc" stays whole as the stem. "a.b.png" splits
// at its last dot into "a.b" and ".png". The size check counts the dot, so the extension may be at
// most 32 bytes including it.
TNameParts SplitName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxKeptExtensionBytes)
        return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

// stem + suffix + extension within 255 bytes; the stem gives way first.
std::string FitName(const TNameParts& parts, std::string_view suffix) {
    const std::size_t fixed = suffix.size() + parts.Extension.size();
    // The stem gets 255 bytes minus the suffix and the extension, or 0 when those alone fill the
    // limit. For example, " (2)" and ".png" take 8 bytes, which leaves 247 for the stem.
    std::string stem = Trimmed(Utf8ByteCut(parts.Stem, kMaxNameBytes > fixed ? kMaxNameBytes - fixed : 0));
    // A stem cut to nothing falls back to "Datei", so the name never consists of only the suffix
    // and the extension.
    if (stem.empty()) stem = "Datei";
    return stem + std::string(suffix) + parts.Extension;
}

// Seconds and nanoseconds of the modification time are combined, so the age check in
// CleanClipboardFolder keeps sub-second precision.
TDateTime ModifiedAt(const struct stat& st) {
    return TDateTime(std::chrono::duration_cast<TDateTime::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Removes the folder `name` below the open folder `parentFd` with everything in
// it. Every step goes through the folder's descriptor and never through a link:
// a link inside is unlinked, its target is left alone.
void RemoveTreeAt(int parentFd, const char* name, int depth) {
    // Past 64 levels nothing is removed, and the parent's AT_REMOVEDIR then fails because that
    // folder is not empty.
    if (depth > kMaxCleanDepth) return;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // After fdopendir succeeds, the stream owns fd and closedir closes it; fd is closed by hand
    // only when fdopendir fails.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view child = entry->d_name;
        if (child == "." || child == "..") continue;
        struct stat st {};
        // Because the entry is not followed, a link to a directory reports as a link, not S_ISDIR,
        // and goes to unlinkat as a plain entry. An entry that cannot be stat'ed is skipped.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) RemoveTreeAt(fd, entry->d_name, depth + 1);
        else ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

std::filesystem::path ClipboardFolderPath() { return UserCacheFolder() / "Quarvel3" / "Zwischenablage"; }

}  // namespace

// The descriptor is closed before the file is deleted. The file is deleted only when Keep never
// succeeded and the path was not moved away.
TStagedFile::~TStagedFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FKept && !FPath.empty()) ::unlink(FPath.c_str());
}

TStagedFile::TStagedFile(TStagedFile&& other) noexcept
    : FPath(std::move(other.FPath)), FFd(other.FFd), FKept(other.FKept) {
    // The moved-from object ends with fd -1 and an empty path, so its destructor neither closes
    // nor deletes anything.
    other.FFd = -1;
    other.FPath.clear();
}

void TStagedFile::Write(std::string_view bytes) {
    if (!WriteAllToFd(FFd, bytes)) ThrowFileError("geschrieben", FPath, errno);
}

void TStagedFile::Keep() {
    const int fd = FFd;
    // FFd is cleared before close, so the destructor never closes it a second time. FKept is set
    // only after a successful close, so a failed close leaves the file to be deleted.
    FFd = -1;
    if (fd >= 0 && ::close(fd) != 0) ThrowFileError("geschrieben", FPath, errno);
    FKept = true;
}

std::filesystem::path ClipboardFolder() {
    const std::filesystem::path folder = ClipboardFolderPath();
    EnsurePrivateFolder(folder.parent_path());
    EnsurePrivateFolder(folder);
    return folder;
}

void RemoveStagedFile(const std::filesystem::path& path) {
    // The comparison is purely textual; lexical normalising makes forms such as "x/./y" equal. The
    // deletion itself then goes through descriptors opened with O_NOFOLLOW.
    const std::filesystem::path file = path.lexically_normal();
    const std::filesystem::path folder = ClipboardFolderPath().lexically_normal();
    const std::filesystem::path parent = file.parent_path();
    // A picture lies in the folder itself, a virtual file in the sub-folder of its paste.
    const bool inFolder = parent == folder;
    // The paste's sub-folder must be a real component; "." or ".." would point at the staging
    // folder or above it.
    const bool inPaste = parent.parent_path() == folder && !parent.filename().empty() &&
                         parent.filename() != "." && parent.filename() != "..";
    // A path that ends in a separator has an empty file name and is left alone.
    if ((!inFolder && !inPaste) || file.filename().empty()) return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (inFolder) {
        ::unlinkat(fd, file.filename().c_str(), 0);
    } else {
        const int sub = ::openat(fd, parent.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            ::unlinkat(sub, file.filename().c_str(), 0);
            ::close(sub);
            // The paste's folder goes with its last file; one still holding others fails to go and stays.
            ::unlinkat(fd, parent.filename().c_str(), AT_REMOVEDIR);
        }
    }
    ::close(fd);
}

void CleanClipboardFolder(const std::filesystem::path& folder, TDateTime now) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // Entries modified at or after this limit stay, so a picture written six days ago survives. At
    // the top level only regular files ending in ".png" (in any letter case) and directories are
    // removed; links and other files remain.
    const TDateTime limit = now - kKeepFor;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || ModifiedAt(st) >= limit) continue;
        if (S_ISREG(st.st_mode) && EndsWith(AsciiLower(name), ".png")) ::unlinkat(fd, entry->d_name, 0);
        else if (S_ISDIR(st.st_mode)) RemoveTreeAt(fd, entry->d_name, 1);
    }
    ::closedir(dir);
}

std::string SafeAttachmentName(std::string_view name) {
    std::string out(name);
    // Forbidden characters are replaced first, then the text is made valid UTF-8 and visible. A
    // result left empty becomes "Datei", and FitName with no suffix cuts it to 255 bytes.
    ReplaceForbiddenFileNameChars(out);
    out = VisibleFileName(SanitizeUtf8(out));
    if (out.empty()) return "Datei";
    return FitName(SplitName(out), {});
}

TStagedFile CreateUniqueFile(const std::filesystem::path& folder, std::string_view name) {
    const TNameParts parts = SplitName(name);
    // Try 1 uses the bare name, and tries 2 to 99999 add " (n)" before the extension.
    for (int counter = 1; counter < 100000; ++counter) {
        const std::string suffix = counter == 1 ? std::string() : fmt::format(" ({})", counter);
        const std::filesystem::path candidate = folder / FitName(parts, suffix);
        // With O_EXCL, any existing entry, a link included, fails with EEXIST and the next name is
        // tried. Any other error raises at once.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return TStagedFile(candidate, fd);
        if (errno != EEXIST) ThrowFileError("angelegt", candidate, errno);
    }
    throw EFileError(fmt::format("Im Ordner „{}“ ist kein freier Name für „{}“ mehr zu finden.", folder.string(),
                                 std::string(name)));
}

std::filesystem::path CreateUniqueFolder(const std::filesystem::path& folder, std::string_view name) {
    for (int counter = 1; counter < 1000; ++counter) {
        const std::filesystem::path candidate =
            folder / (counter == 1 ? std::string(name) : fmt::format("{} ({})", name, counter));
        // An existing entry of any kind makes mkdir fail with EEXIST, so an existing folder is
        // never reused. Up to 999 names are tried.
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
        if (errno != EEXIST)
            throw EFileError(fmt::format("Der Ordner „{}“ konnte nicht angelegt werden: {}", candidate.string(),
                                         std::strerror(errno)));
    }
    throw EFileError(fmt::format("Im Ordner „{}“ ist kein freier Name für „{}“ mehr zu finden.", folder.string(),
                                 std::string(name)));
}

}  // namespace quarvel
