#include "ui/window/settings/SettingsFile.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "ui/window/settings/PendingSettings.h"
#include "ui/window/settings/SettingsIni.h"
#include "ui/window/settings/SettingsWatcher.h"
#include "ui/window/settings/StoredKeyNotice.h"

namespace quarvel {

TSettingsFile::TSettingsFile(TSettingsFileContext context) : FContext(std::move(context)) {}

void TSettingsFile::Log(const std::string& line) const {
    if (FContext.Log) FContext.Log(line);
}

void TSettingsFile::LogOnce(const std::string& line) {
    if (std::find(FLoggedOnce.begin(), FLoggedOnce.end(), line) != FLoggedOnce.end()) return;
    FLoggedOnce.push_back(line);
    Log(line);
}

void TSettingsFile::SetSaveStatus(std::string status) {
    if (status == FSaveStatus) return;
    FSaveStatus = std::move(status);
    if (FContext.StatusChanged) FContext.StatusChanged(FSaveStatus);
}

void TSettingsFile::Load(const TWindowSettings& defaults) {
    TIniFile ini;
    try {
        TSettingsIniRead read = ReadSettingsIni(FContext.File);
        if (!read.Notice.empty()) Log(read.Notice + "; es gelten die Voreinstellungen.");
        ini = std::move(read.Ini);
    } catch (const std::exception& e) {
        Log(std::string("settings.ini konnte nicht gelesen werden: ") + e.what());
    }
    // What copies that have ended could not save yet is shown as if saved;
    // the first save puts it into the file.
    const TPendingSettings kept = ReadPendingSettings(FContext.File.parent_path());
    for (const std::string& notice : kept.Notices) LogOnce(notice);
    for (const TIniFile& changes : kept.Changes) ApplyWindowSettingsChanges(ini, changes);
    FKeptChanges = !kept.Files.empty();
    if (FKeptChanges)
        Log(fmt::format("settings.ini: Aufbewahrte Änderungen eines beendeten Quarvel3 übernommen ({} Datei{}).",
                        kept.Files.size(), kept.Files.size() == 1 ? "" : "en"));
    std::vector<std::string> warnings;
    FStored = ReadWindowSettings(ini, defaults, FContext.Codec, warnings);
    for (const std::string& w : warnings) Log(w);
    for (const std::string& problem : FStored.ApiKeyProblems)
        if (!problem.empty()) FContext.KeyNotice->ReadFailed(problem);
    if (!FStored.WorkerApiKeyProblem.empty()) FContext.KeyNotice->ReadFailed(FStored.WorkerApiKeyProblem);
    FValues = FStored;
}

void TSettingsFile::StartWatching(QObject* parent) {
    // The values as start-up left them (defaults, keys from the environment)
    // are what the file stands for: only what changes from here on is written.
    FStored = FContext.Current();
    FWatcher = new TSettingsWatcher([this] { SaveChanged(); }, parent);
    if (FKeptChanges) FWatcher->Changed();
}

void TSettingsFile::Changed() {
    if (FWatcher) FWatcher->Changed();
}

bool TSettingsFile::Save(std::chrono::steady_clock::time_point deadline) {
    TWindowSettings s = FContext.Current();
    const TSettingsSave save = SaveWindowSettingsFile(FContext.File, FStored, s, FContext.Codec, deadline);
    if (!save.Saved) {
        // Another copy holds the settings folder (its own save, or the archive's
        // waiting turns): what the file holds stays as last read, so the next
        // try writes this copy's changes onto what that copy wrote.
        const bool retry = FWatcher && FWatcher->RetryLater();
        if (retry)
            Log("settings.ini: Der Einstellungsordner ist von einem anderen laufenden Quarvel3 gesperrt; "
                "die Einstellungen werden gleich erneut gespeichert.");
        else if (!FWatcher || FWatcher->Stopped())
            KeepChanges(s);
        if (!FWatcher || !FWatcher->Stopped()) SetSaveStatus(std::string(kLockedStatus));
        return false;
    }
    if (FWatcher) FWatcher->Saved();
    FKeptChanges = false;
    if (!save.WithoutLock.empty())
        LogOnce("settings.ini wird ohne Sperre gespeichert, da dieses Dateisystem keine Sperren kennt: " +
                save.WithoutLock + ".");
    for (const std::string& notice : save.Notices) LogOnce(notice + ".");
    const std::vector<std::string>& problems = save.Problems;
    if (!problems.empty()) {
        // A key that could not be protected still counts as changed: the next save tries it again.
        s.WorkerApiKey = FStored.WorkerApiKey;
        s.ApiKeys = FStored.ApiKeys;
        s.KeySpeichern = FStored.KeySpeichern;
    }
    FStored = s;
    for (const std::string& problem : problems)
        if (FContext.KeyNotice->WriteFailed(problem)) Log("settings.ini: Schlüssel nicht gespeichert: " + problem);
    SetSaveStatus({});
    return true;
}

void TSettingsFile::KeepChanges(TWindowSettings& now) {
    std::vector<std::string> problems;
    const TIniFile changes = WindowSettingsChanges(FStored, now, FContext.Codec, problems);
    if (changes.Sections().empty()) return;  // nothing of this copy's is missing from the file
    try {
        const std::filesystem::path kept = KeepPendingSettings(FContext.File.parent_path(), changes);
        Log("settings.ini: Der Einstellungsordner blieb von einem anderen laufenden Quarvel3 gesperrt; die Änderungen "
            "sind in „" + kept.filename().string() + "“ aufbewahrt und werden beim nächsten Start übernommen.");
    } catch (const std::exception& e) {
        Log(std::string("settings.ini wurde nicht gespeichert: Der Einstellungsordner blieb von einem anderen "
                        "laufenden Quarvel3 gesperrt, und die Änderungen konnten nicht aufbewahrt werden: ") +
            e.what());
    }
}

void TSettingsFile::SaveChanged() {
    if (FContext.Current() == FStored && !FKeptChanges) return;
    try {
        Save();
    } catch (const std::exception& e) {
        Log(std::string("settings.ini konnte nicht gespeichert werden: ") + e.what());
        SetSaveStatus(std::string("Änderungen konnten nicht gespeichert werden: ") + e.what() +
                      ". Sie werden beim nächsten Ändern und beim Beenden erneut gespeichert.");
    }
}

void TSettingsFile::StopWatching() {
    if (FWatcher) FWatcher->Stop();
}

}  // namespace quarvel
