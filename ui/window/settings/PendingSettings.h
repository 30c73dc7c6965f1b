#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

namespace quarvel {

// Changes a copy of the program could not write into settings.ini before it
// ended (another copy held the settings folder to the last moment), kept
// beside it, one file per copy: "settings-wartend-<id>.ini" (0600), holding
// what WindowSettingsChanges gives. The next start shows them, and the next
// save under the folder's lock, by whichever copy, writes them into
// settings.ini before its own changes and removes their files.
constexpr std::string_view kPendingSettingsPrefix = "settings-wartend-";
constexpr std::string_view kPendingSettingsSuffix = ".ini";

bool IsPendingSettingsName(std::string_view name);

struct TPendingSettings {
    std::vector<std::filesystem::path> Files;  // the files read, oldest first
    std::vector<TIniFile> Changes;             // one per file
    std::vector<std::string> Notices;          // German lines for the log: files not used
};

// The kept changes in the folder, oldest first (at most kMostPendingFiles at a
// time; the rest come with the next save). Each file is read as settings.ini
// is: without blocking or following a link, plain files only, bounded.
constexpr std::size_t kMostPendingFiles = 32;
TPendingSettings ReadPendingSettings(const std::filesystem::path& folder);

// Once settings.ini holds them; a file that cannot be removed is named in the result.
std::vector<std::string> RemovePendingSettings(const TPendingSettings& pending);

// Writes this copy's changes beside settings.ini under a name of its own
// (durably, 0600) and returns that name. Raises EFileError.
std::filesystem::path KeepPendingSettings(const std::filesystem::path& folder, const TIniFile& changes);

}  // namespace quarvel
