#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SecretCodec.h"
#include "ui/window/settings/WindowSettings.h"

class QObject;

namespace quarvel {

class TSettingsWatcher;
class TStoredKeyNotice;

// What settings.ini's keeping needs of the window.
struct TSettingsFileContext {
    std::filesystem::path File;
    TSecretCodec Codec;
    TStoredKeyNotice* KeyNotice = nullptr;  // not owned; never null
    std::function<void(const std::string& line)> Log;
    // The values as the window holds them this moment: Values() with what only
    // the window knows (its size and state, the lists' widths, the user name).
    std::function<TWindowSettings()> Current;
    // The save's state for the settings page's status line: empty when every
    // change is in settings.ini, else a German sentence.
    std::function<void(const std::string& status)> StatusChanged;
};

// settings.ini of this user: read at start-up, written once a change has
// rested, after a login and on closing, merged with what another running copy
// wrote meanwhile. It keeps the values the settings page shows (the page edits
// them in place, and they are there whether the page is built or not) and the
// values as the file last had them, which decide what a save writes.
class TSettingsFile {
public:
    explicit TSettingsFile(TSettingsFileContext context);

    const std::filesystem::path& FileName() const { return FContext.File; }
    // Reads the file over the defaults (the window's start-up size): both the
    // values and what the file holds are its values from then on.
    void Load(const TWindowSettings& defaults);
    TWindowSettings& Values() { return FValues; }
    const TWindowSettings& Values() const { return FValues; }
    const TWindowSettings& Stored() const { return FStored; }

    // From here on a change is the user's: it reaches settings.ini once it has
    // rested. The watcher is a child of parent.
    void StartWatching(QObject* parent);
    TSettingsWatcher* Watcher() const { return FWatcher; }
    // A value changed by the window itself (not through a watched control).
    void Changed();

    // Raises when settings.ini cannot be written; a key that cannot be
    // protected keeps its stored text and is reported to the user instead.
    // Without a deadline (one try, the window never waits) a save that finds
    // the settings folder locked by another copy is tried again once the
    // watcher's rest is over; false when nothing was written.
    bool Save(std::chrono::steady_clock::time_point deadline = {});
    // Once a change has rested; nothing is written while the file already holds every value.
    void SaveChanged();
    // The close: nothing more is saved after its own save.
    void StopWatching();

    // What the settings page's status line says of the save: empty while
    // everything is saved (the page's own sentence then), else why not yet.
    const std::string& SaveStatus() const { return FSaveStatus; }
    static constexpr std::string_view kLockedStatus =
        "Änderungen noch nicht gespeichert: Ein anderes laufendes Quarvel3 hält die Einstellungen gerade gesperrt. "
        "Sie werden gespeichert, sobald es sie freigibt, und gehen auch beim Beenden nicht verloren.";

private:
    void Log(const std::string& line) const;
    // A line that would say the same at every save is logged once.
    void LogOnce(const std::string& line);
    void SetSaveStatus(std::string status);
    // The close found the folder still locked: this copy's changes are kept beside settings.ini.
    void KeepChanges(TWindowSettings& now);

    TSettingsFileContext FContext;
    TWindowSettings FValues;
    TWindowSettings FStored;  // what settings.ini holds, as last read or written
    TSettingsWatcher* FWatcher = nullptr;  // from the end of start-up
    // Changes that ended copies kept beside settings.ini were read at the
    // start and are not in settings.ini yet: the next save writes them.
    bool FKeptChanges = false;
    std::string FSaveStatus;
    std::vector<std::string> FLoggedOnce;
};

}  // namespace quarvel
