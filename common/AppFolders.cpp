#include "common/AppFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Exception.h"
#include "common/Text.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path EnvFolderOr(const char* primary, const char* xdg, const char* fallbackBelowHome) {
    std::string v = Env(primary);
    if (!v.empty()) return fs::path(v);
    v = Env(xdg);
    if (!v.empty() && fs::path(v).is_absolute()) return fs::path(v);
    return HomeFolder() / fallbackBelowHome;
}

}  // namespace

fs::path HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
    }
    return home.empty() ? fs::path("/tmp") : fs::path(home);
}

fs::path AppDataFolder() { return EnvFolderOr("APPDATA", "XDG_CONFIG_HOME", ".config"); }
fs::path LocalAppDataFolder() { return EnvFolderOr("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share"); }

fs::path UpdateDownloadFolder() {
    return EnvFolderOr("LOCALAPPDATA", "XDG_CACHE_HOME", ".cache") / "Quarvel3" / "Update";
}

fs::path DocumentsFolder() {
    const fs::path home = HomeFolder();
    std::string config = Env("XDG_CONFIG_HOME");
    const fs::path dirsFile = (config.empty() ? home / ".config" : fs::path(config)) / "user-dirs.dirs";
    std::ifstream in(dirsFile);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = TrimmedView(line);
        if (!l.starts_with("XDG_DOCUMENTS_DIR=")) continue;
        l.remove_prefix(18);
        if (l.size() >= 2 && l.front() == '"' && l.back() == '"') l = l.substr(1, l.size() - 2);
        std::string value(l);
        if (value.starts_with("$HOME")) value = home.string() + value.substr(5);
        if (!value.empty() && fs::path(value).is_absolute() && fs::path(value) != home) return fs::path(value);
    }
    return home / "Documents";
}

fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

void EnsurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (!folder.parent_path().empty() && folder.parent_path() != folder) fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw EFileError(fmt::format("Der Ordner „{}“ konnte nicht angelegt werden: {}", folder.string(), std::strerror(errno)));
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0)
        throw EFileError(fmt::format("Der Ordner „{}“ ist nicht erreichbar: {}", folder.string(), std::strerror(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw EFileError(fmt::format("Der Ordner „{}“ gehört nicht diesem Benutzer oder ist kein Ordner.", folder.string()));
    if ((st.st_mode & 0777) != 0700) ::chmod(folder.c_str(), 0700);
}

fs::path UserCacheFolder() { return EnvFolderOr("", "XDG_CACHE_HOME", ".cache"); }

fs::path UserTempFolder() {
    std::string runtime = Env("XDG_RUNTIME_DIR");
    fs::path base = !runtime.empty() && fs::path(runtime).is_absolute() ? fs::path(runtime) : UserCacheFolder();
    EnsurePrivateFolder(base);
    return base;
}

fs::path SettingsFolder() {
    const fs::path folder = AppDataFolder() / "Quarvel3";
    EnsurePrivateFolder(folder);
    return folder;
}

}  // namespace quarvel
