/*
 * Implements the two update-package policies. The Linux one only reports why there is no package.
 * The Windows one downloads from a fixed server path, accepts files that look like executables and
 * starts them through an injected launcher. DefaultUpdatePackage returns the Linux policy.
 */
#include "platform/UpdatePackage.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/AppFolders.h"
#include "platform/BuildSettings.h"

namespace quarvel {

std::string TNoUpdatePackage::Unavailable() const {
    return "Für Linux ist kein Update-Paket eingerichtet. Die neue Version von Quarvel3 kommt über die "
           "Softwareverteilung oder von deinem Administrator.";
}

bool TNoUpdatePackage::Start(const std::filesystem::path&, const std::string&, std::string& error) {
    error = Unavailable();
    return false;
}

TWindowsInstallerPackage::TWindowsInstallerPackage(std::string url, TInstallerLauncher launcher)
    : url_(url.empty() ? std::string("https://") + BuildUpdateServer() + kPath : std::move(url)),
      launcher_(std::move(launcher)) {}

bool TWindowsInstallerPackage::IsValidPackage(const std::filesystem::path& file, std::int64_t size) const {
    // The size is tested first, so a file under 1024 bytes is refused without being opened.
    return size >= 1024 && IsExeFile(file);
}

std::string TWindowsInstallerPackage::StartParameters() const {
    // Gives -d"folder" with no space between; the quotes keep a folder whose name has spaces as
    // one argument.
    return "-d\"" + ExecutableFolder().string() + "\"";
}

bool TWindowsInstallerPackage::Start(const std::filesystem::path& file, const std::string& parameters,
                                     std::string& error) {
    // A default launcher is an empty std::function; calling it would throw bad_function_call, so
    // this case returns a reason instead.
    if (!launcher_) {
        error = "Der Installer konnte nicht gestartet werden: Ein Windows-Installer läuft auf diesem System nicht.";
        return false;
    }
    // The installer's working folder is the folder it was downloaded to.
    return launcher_(file, parameters, file.parent_path(), error);
}

bool IsExeFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char mark[2] = {0, 0};
    const ssize_t n = ::read(fd, mark, 2);
    ::close(fd);
    // An unreadable file or one shorter than two bytes gives false.
    return n == 2 && mark[0] == 'M' && mark[1] == 'Z';
}

std::unique_ptr<IUpdatePackage> DefaultUpdatePackage() { return std::make_unique<TNoUpdatePackage>(); }

}  // namespace quarvel
