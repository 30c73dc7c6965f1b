/*
 * Works through one directory file descriptor. The folder is opened once without following a link
 * in its place, and every check and removal is made relative to that descriptor. A name is
 * therefore tested and unlinked in the same folder that was listed, even if the path is changed
 * meanwhile.
 */
#include "common/StaleTempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/OutputFile.h"

namespace quarvel {

std::size_t RemoveStaleTempFiles(const std::filesystem::path& folder,
                                 const std::function<bool(std::string_view name)>& alsoOurs,
                                 std::chrono::seconds minAge) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing or unreadable folder, or a link in its place, counts as nothing to remove rather
    // than as an error.
    if (fd < 0) return 0;
    // On success fdopendir takes over fd, and closedir below closes it. Only this failure path
    // closes it by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    const auto cutoff = std::chrono::system_clock::now() - minAge;
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!TOutputFile::IsTempName(name) && !(alsoOurs && alsoOurs(name))) continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link be judged as itself, so the S_ISREG test below refuses
        // it.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec)));
        // Only whole seconds of the modification time count, and a file changed exactly at the
        // cutoff is old enough to go.
        if (changed > cutoff) continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace quarvel
