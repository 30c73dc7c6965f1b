/*
 * Finds, reads, removes and writes the files of kept changes that sit beside settings.ini.
 * ReadPendingSettings gathers the files by name, orders them by modification time and reads each
 * one as settings.ini itself is read. The caller applies their changes and, after a save, passes
 * the same result to RemovePendingSettings, so only the files actually read are deleted.
 * KeepPendingSettings writes a new file under a name built from 64 random bits.
 */
#include "ui/window/settings/PendingSettings.h"

#include <algorithm>
#include <random>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "common/OutputFile.h"
#include "common/TextFile.h"
#include "ui/window/settings/SettingsIni.h"

namespace quarvel {

namespace fs = std::filesystem;

bool IsPendingSettingsName(std::string_view name) {
    // Something must stand between prefix and suffix, so the bare prefix followed by the suffix is
    // not taken.
    return name.size() > kPendingSettingsPrefix.size() + kPendingSettingsSuffix.size() &&
           name.starts_with(kPendingSettingsPrefix) && name.ends_with(kPendingSettingsSuffix);
}

TPendingSettings ReadPendingSettings(const fs::path& folder) {
    struct TFound {
        fs::file_time_type Time;
        fs::path Path;
    };
    std::vector<TFound> found;
    std::error_code ec;
    // A folder that cannot be opened, or an entry that fails to advance, ends the scan quietly
    // with what has been found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsPendingSettingsName(name)) continue;
        std::error_code timeError;
        const fs::file_time_type time = it->last_write_time(timeError);
        // A file whose time cannot be read sorts as the oldest, so any other file's value for the
        // same key wins over it.
        found.push_back({timeError ? fs::file_time_type::min() : time, it->path()});
    }
    // Older changes first: where two copies changed the same key, the later one stays.
    std::sort(found.begin(), found.end(),
              [](const TFound& a, const TFound& b) { return std::tie(a.Time, a.Path) < std::tie(b.Time, b.Path); });
    // Ties in time were broken by path, so the order is the same on every read. Files past
    // kMostPendingFiles never enter Files, so RemovePendingSettings leaves them on disk for a
    // later read.
    if (found.size() > kMostPendingFiles) found.resize(kMostPendingFiles);
    TPendingSettings pending;
    for (const TFound& f : found) {
        try {
            TSettingsIniRead read = ReadSettingsIni(f.Path);
            if (!read.Notice.empty()) pending.Notices.push_back(std::move(read.Notice));
            // A file gone since the scan, not a plain file, or set aside for its size gives no
            // changes and is not listed for removal; only its notice, if any, is kept.
            if (!read.Exists) continue;
            pending.Files.push_back(f.Path);
            pending.Changes.push_back(std::move(read.Ini));
        } catch (const std::exception& e) {
            // A file that fails to read is reported and left on disk, so the next read tries it
            // again.
            pending.Notices.push_back(e.what());
        }
    }
    return pending;
}

std::vector<std::string> RemovePendingSettings(const TPendingSettings& pending) {
    std::vector<std::string> failures;
    for (const fs::path& file : pending.Files) {
        std::error_code ec;
        // remove returns false without an error for a file that is already gone, and that does not
        // count as a failure.
        if (!fs::remove(file, ec) && ec)
            failures.push_back(fmt::format("{} konnte nicht entfernt werden: {}", file.filename().string(), ec.message()));
    }
    if (!pending.Files.empty()) {
        try {
            // All the files share one folder, so that folder is handed to SyncFolderOf once,
            // through the first file.
            SyncFolderOf(pending.Files.front());
        } catch (...) {
            // The removal stands; a crash now may only bring back changes that are in settings.ini already.
        }
    }
    return failures;
}

fs::path KeepPendingSettings(const fs::path& folder, const TIniFile& changes) {
    std::random_device random;
    // The first draw fills the upper 32 bits and the second is XORed into the lower ones. The name
    // holds the id as 16 zero-padded hex digits; id 0xAB gives
    // settings-wartend-00000000000000ab.ini.
    const std::uint64_t id = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    const fs::path file =
        folder / fmt::format("{}{:016x}{}", kPendingSettingsPrefix, id, kPendingSettingsSuffix);
    WriteTextFileAtomic(file, changes.ToText(), false, TFileAccess::Private);
    return file;
}

}  // namespace quarvel
