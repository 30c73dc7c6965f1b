#include "ui/window/settings/SettingsFile.h"

#include <utility>

#include "common/TextFile.h"
#include "ui/window/settings/SettingsWatcher.h"
#include "ui/window/settings/StoredKeyNotice.h"

namespace quarvel {

TSettingsFile::TSettingsFile(TSettingsFileContext context) : FContext(std::move(context)) {}

void TSettingsFile::Log(const std::string& line) const {
    if (FContext.Log) FContext.Log(line);
}

void TSettingsFile::Load(const TWindowSettings& defaults) {
    TIniFile ini;
    std::error_code ec;
    try {
        if (std::filesystem::exists(FContext.File, ec)) ini = TIniFile::Parse(ReadTextFile(FContext.File));
    } catch (const std::exception& e) {
        Log(std::string("settings.ini konnte nicht gelesen werden: ") + e.what());
    }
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
            Log("settings.ini wurde nicht gespeichert: Der Einstellungsordner blieb von einem anderen "
                "laufenden Quarvel3 gesperrt.");
        return false;
    }
    if (FWatcher) FWatcher->Saved();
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
    return true;
}

void TSettingsFile::SaveChanged() {
    if (FContext.Current() == FStored) return;
    try {
        Save();
    } catch (const std::exception& e) {
        Log(std::string("settings.ini konnte nicht gespeichert werden: ") + e.what());
    }
}

void TSettingsFile::StopWatching() {
    if (FWatcher) FWatcher->Stop();
}

}  // namespace quarvel
