#pragma once
#include <filesystem>

namespace quarvel {

// The Linux homes of the folders a Windows desktop program uses.
std::filesystem::path AppDataFolder();       // APPDATA, else XDG_CONFIG_HOME, else ~/.config
std::filesystem::path LocalAppDataFolder();  // LOCALAPPDATA, else XDG_DATA_HOME, else ~/.local/share
std::filesystem::path DocumentsFolder();     // XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents
std::filesystem::path HomeFolder();          // HOME, else the account's home, else /tmp
std::filesystem::path ExecutableFolder();    // folder of /proc/self/exe

// XDG_CACHE_HOME when it is absolute, else ~/.cache; only named, not created.
std::filesystem::path UserCacheFolder();

// The user's private temporary folder (XDG_RUNTIME_DIR, else XDG_CACHE_HOME or
// ~/.cache), created 0700 and checked to be ours.
std::filesystem::path UserTempFolder();

// Where downloaded update packages go: LOCALAPPDATA, else XDG_CACHE_HOME, else
// ~/.cache, + "Quarvel3/Update" (not created here).
std::filesystem::path UpdateDownloadFolder();

// "Quarvel3" below AppDataFolder(), created 0700 when missing.
std::filesystem::path SettingsFolder();

// Creates the folder (and missing parents) and makes sure the last one is a real
// folder of this user with mode 0700. Raises EFileError.
void EnsurePrivateFolder(const std::filesystem::path& folder);

}  // namespace quarvel
