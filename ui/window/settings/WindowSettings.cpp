/*
 * Translates between settings.ini and TWindowSettings. Reading lays the file's values over
 * defaults, clamps sizes and replaces unknown values, and routes each API key through the secret
 * codec. Merging writes a snapshot of each settings state into an empty INI, then writes to the
 * real file only the keys whose lines differ between the two snapshots. WindowSettingsChanges
 * records the same difference, removals included, as an INI of its own, and
 * ApplyWindowSettingsChanges replays such a file. SaveWindowSettingsFile does all of this under
 * the folder lock: read, apply pending changes, merge, write, then remove the pending files.
 */
#include "ui/window/settings/WindowSettings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "common/FolderLock.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "ui/window/settings/PendingSettings.h"
#include "ui/window/settings/SettingsIni.h"

namespace quarvel {

namespace {

// Every per-provider loop goes through this list. ProviderIndex turns each entry's enum value into
// its slot in the arrays of size kProviderCount.
constexpr TClaudeProvider kProviders[kProviderCount] = {TClaudeProvider::cpAnthropic,
                                                        TClaudeProvider::cpDeutschlandGPT};

// Decimal integers; a value that is no integer gives the default.
std::int64_t ReadInteger(const TIniFile& ini, std::string_view section, std::string_view key, std::int64_t def) {
    // A missing key reads as empty text and goes through the same parse as any other value; def
    // comes back whenever TryParseInt64 fails.
    std::int64_t value = 0;
    return TryParseInt64(ini.ReadString(section, key, ""), value) ? value : def;
}

// "0" is false, any other integer true.
bool ReadBool(const TIniFile& ini, std::string_view section, std::string_view key, bool def) {
    // The default is passed on as 1 or 0, so a missing or unparsable line yields def, and a line
    // such as "2" reads as true.
    return ReadInteger(ini, section, key, def ? 1 : 0) != 0;
}

// A non-integer gives def, which is clamped as well, and a large value is cut down, e.g.
// "Breite=250000" gives 100000. std::clamp needs minimum not above 100000.
int ReadSize(const TIniFile& ini, std::string_view key, int def, int minimum) {
    const std::int64_t value = ReadInteger(ini, "Fenster", key, def);
    return static_cast<int>(std::clamp<std::int64_t>(value, minimum, 100000));
}

std::string ReadKey(const TIniFile& ini, std::string_view section, std::string_view key, const TSecretCodec& codec,
                    std::string& problem, std::vector<std::string>& warnings) {
    // problem is overwritten on every read, so a key that reads fine clears an earlier reason.
    TSecretRead read = ReadSecret(ini, section, key, codec);
    problem = read.Problem;
    if (!problem.empty())
        warnings.push_back("settings.ini: gespeicherter Schlüssel [" + std::string(section) + "] " + std::string(key) +
                           " konnte nicht gelesen werden: " + problem);
    // On failure the value is whatever ReadSecret returned; the warning names the section and key
    // so the log shows which stored key failed.
    return std::move(read.Value);
}

// A key written anew (or given up by the user) is no longer the unreadable one.
void WriteKey(TIniFile& ini, std::string_view section, const std::string& value, std::string& problem,
              const TSecretCodec& codec, TEmptySecret empty, std::vector<std::string>& problems) {
    // The key name is always "ApiKey". Whether the stored key was unreadable goes to WriteSecret
    // as a flag. On failure the reason is kept; an empty value leaves the earlier reason in place.
    const std::string failed = WriteSecret(ini, section, "ApiKey", value, !problem.empty(), codec, empty);
    if (!failed.empty()) problems.push_back(failed);
    else if (!value.empty()) problem.clear();
}

// A key the user typed over the environment's value is the user's own again.
bool KeyCameFromEnvironment(const TWindowSettings& s, TClaudeProvider p) {
    // Returns false once the environment variable is unset or holds different text, so a key the
    // user edited is written like a typed one.
    const int i = ProviderIndex(p);
    if (!s.ApiKeyFromEnv[i]) return false;
    const char* value = std::getenv(TClaudeClient::ProviderEnvVariable(p).c_str());
    return value != nullptr && s.ApiKeys[i] == value;
}

}  // namespace

// Built once on first call; ReadWindowSettings matches Effort against this exact-case list.
const std::vector<std::string>& EffortItems() {
    static const std::vector<std::string> items{"low", "medium", "high", "xhigh", "max"};
    return items;
}

std::string ProviderSectionName(TClaudeProvider provider) {
    // Anthropic's Modell and ApiKey share the [Claude] section with the general keys such as
    // Anbieter and Effort; other providers get a section named after them.
    return provider == TClaudeProvider::cpAnthropic ? "Claude" : TClaudeClient::ProviderName(provider);
}

TWindowSettings ReadWindowSettings(const TIniFile& ini, const TWindowSettings& defaults,
                                   const TSecretCodec& codec, std::vector<std::string>& warnings) {
    // Fields not read below keep the caller's defaults; WorkerName and WorkerBenutzer instead fall
    // back to empty text.
    TWindowSettings s = defaults;
    s.WorkerURL = ini.ReadString("Worker", "URL", defaults.WorkerURL);
    if (TrimmedView(s.WorkerURL).empty()) s.WorkerURL = std::string(kDefaultWorkerURL);
    s.WorkerApiKey = ReadKey(ini, "Worker", "ApiKey", codec, s.WorkerApiKeyProblem, warnings);
    s.WorkerName = ini.ReadString("Worker", "Name", "");
    s.WorkerBenutzer = ini.ReadString("Worker", "Benutzer", "");
    s.Provider = TClaudeClient::ProviderFromName(ini.ReadString("Claude", "Anbieter", ""),
                                                 TClaudeProvider::cpAnthropic);
    s.KeySpeichern = ReadBool(ini, "Claude", "KeySpeichern", false);
    for (TClaudeProvider p : kProviders) {
        const int i = ProviderIndex(p);
        const std::string section = ProviderSectionName(p);
        s.Models[i] = ini.ReadString(section, "Modell", TClaudeClient::ProviderDefaultModel(p));
        s.ApiKeyProblems[i].clear();
        // With KeySpeichern off, stored key lines are not decoded at all, so they produce no
        // warnings.
        s.ApiKeys[i] = s.KeySpeichern ? ReadKey(ini, section, "ApiKey", codec, s.ApiKeyProblems[i], warnings) : std::string();
        // Reset on every read; FillApiKeysFromEnvironment sets it again for keys it supplies.
        s.ApiKeyFromEnv[i] = false;
    }
    s.Effort = ini.ReadString("Claude", "Effort", "medium");
    const auto& efforts = EffortItems();
    // The match is exact, so e.g. "MAX" or "extreme" becomes "medium".
    if (std::find(efforts.begin(), efforts.end(), s.Effort) == efforts.end()) s.Effort = "medium";
    s.OhneRueckfrage = ReadBool(ini, "Claude", "OhneRueckfrage", false);
    s.Fallbacks = ReadBool(ini, "Claude", "Fallbacks", true);
    s.Gedaechtnis = ReadBool(ini, "Claude", "Gedaechtnis", true);
    // When maximized, Breite and Hoehe keep their defaults. The write side leaves them alone too,
    // so the size from before maximizing survives in the file.
    if (ReadBool(ini, "Fenster", "Maximiert", false)) {
        s.State = TWindowState::wsMaximized;
    } else {
        s.State = TWindowState::wsNormal;
        s.Breite = ReadSize(ini, "Breite", defaults.Breite, kMinWindowWidth);
        s.Hoehe = ReadSize(ini, "Hoehe", defaults.Hoehe, kMinWindowHeight);
    }
    s.ArchivListe = ReadSize(ini, "ArchivListe", defaults.ArchivListe, kMinArchivList);
    s.WissenListe = ReadSize(ini, "WissenListe", defaults.WissenListe, kMinWissenList);
    return s;
}

// s is not const because WriteKey updates the key problem fields. Without a filter, wanted accepts
// every key.
std::vector<std::string> WriteWindowSettings(TIniFile& ini, TWindowSettings& s, const TSecretCodec& codec,
                                             const TSettingsKeyFilter& only) {
    std::vector<std::string> problems;
    const auto wanted = [&only](std::string_view section, std::string_view key) { return !only || only(section, key); };
    const auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
        if (wanted(section, key)) ini.WriteString(section, key, value);
    };
    const auto writeBool = [&](std::string_view section, std::string_view key, bool value) {
        write(section, key, value ? "1" : "0");
    };
    write("Worker", "URL", s.WorkerURL);
    // The worker key passes TEmptySecret::Write even when empty, whereas a provider key from the
    // environment passes Remove.
    if (wanted("Worker", "ApiKey"))
        WriteKey(ini, "Worker", s.WorkerApiKey, s.WorkerApiKeyProblem, codec, TEmptySecret::Write, problems);
    write("Worker", "Name", s.WorkerName);
    write("Worker", "Benutzer", s.WorkerBenutzer);
    write("Claude", "Anbieter", TClaudeClient::ProviderName(s.Provider));
    for (TClaudeProvider p : kProviders) {
        const int i = ProviderIndex(p);
        const std::string section = ProviderSectionName(p);
        write(section, "Modell", s.Models[i]);
        // The filter is checked before any key branch, so a key it rejects is neither written nor
        // deleted, and its problem is left as it is.
        if (!wanted(section, "ApiKey")) continue;
        // A key taken from the environment stays there: writing it would put a
        // secret on disk that the user never chose to store.
        if (!s.KeySpeichern) {
            // With nothing stored, no unreadable key remains, so its reason goes too.
            ini.DeleteKey(section, "ApiKey");
            s.ApiKeyProblems[i].clear();
        } else if (KeyCameFromEnvironment(s, p)) {
            // Only an empty value reaches WriteKey here, so the environment's text never reaches
            // the codec and the old reason stays.
            WriteKey(ini, section, "", s.ApiKeyProblems[i], codec, TEmptySecret::Remove, problems);
        } else {
            WriteKey(ini, section, s.ApiKeys[i], s.ApiKeyProblems[i], codec, TEmptySecret::Write, problems);
        }
    }
    write("Claude", "Effort", s.Effort);
    writeBool("Claude", "OhneRueckfrage", s.OhneRueckfrage);
    writeBool("Claude", "Fallbacks", s.Fallbacks);
    writeBool("Claude", "Gedaechtnis", s.Gedaechtnis);
    writeBool("Claude", "KeySpeichern", s.KeySpeichern);
    // Maximiert is written in every state; the sizes only in wsNormal, so a minimized window
    // leaves the stored size alone.
    writeBool("Fenster", "Maximiert", s.State == TWindowState::wsMaximized);
    if (s.State == TWindowState::wsNormal) {
        write("Fenster", "Breite", IntToText(s.Breite));
        write("Fenster", "Hoehe", IntToText(s.Hoehe));
    }
    write("Fenster", "ArchivListe", IntToText(s.ArchivListe));
    write("Fenster", "WissenListe", IntToText(s.WissenListe));
    // Runs regardless of the filter, so a merge removes this section as well.
    ini.EraseSection("Sprache");
    return problems;
}

namespace {

// The state written in the clear into an empty file: a key whose line differs
// between two of them (or is there in one only) is one that changed.
TIniFile ClearForm(TWindowSettings s) {
    // Takes the settings by value because writing alters their key problem fields; the returned
    // problems are dropped.
    TIniFile ini;
    WriteWindowSettings(ini, s, TSecretCodec{});
    return ini;
}

std::optional<std::string> Line(const TIniFile& ini, std::string_view section, std::string_view key) {
    // Absent is kept apart from empty, so a deleted ApiKey line and one holding empty text compare
    // unequal.
    return ini.ValueExists(section, key) ? std::optional<std::string>(ini.ReadString(section, key)) : std::nullopt;
}

}  // namespace

std::vector<std::string> MergeWindowSettings(TIniFile& disk, const TWindowSettings& before, TWindowSettings& now,
                                             const TSecretCodec& codec) {
    // Example: before has Breite 1240 and now has 1300, all else equal. Only Fenster.Breite
    // differs between the two snapshots, so only that line is written to disk, and values another
    // copy wrote meanwhile stay.
    const TIniFile was = ClearForm(before);
    const TIniFile is = ClearForm(now);
    return WriteWindowSettings(disk, now, codec, [&](std::string_view section, std::string_view key) {
        // True for a changed line, a line only in now (written) and a line only in before (deleted
        // by WriteWindowSettings).
        return Line(was, section, key) != Line(is, section, key);
    });
}

TIniFile WindowSettingsChanges(const TWindowSettings& before, TWindowSettings& now, const TSecretCodec& codec,
                               std::vector<std::string>& problems) {
    TIniFile changes;
    // In an empty file only the written keys show up; deletions vanish, hence the probe below.
    problems = MergeWindowSettings(changes, before, now, codec);
    // A merge removes a key (a provider key no longer kept) by deleting it
    // from the file, which leaves no trace in an empty one: the merge is tried
    // on a file that has every key, and what it removes there is named in a
    // section of its own.
    const TIniFile was = ClearForm(before);
    // The probe starts from every key before had. probeNow is a copy, so now's problem fields are
    // changed only by the real merge above.
    TIniFile probe = was;
    TWindowSettings probeNow = now;
    MergeWindowSettings(probe, before, probeNow, TSecretCodec{});
    for (const std::string& section : was.Sections())
        for (const std::string& key : was.Keys(section))
            if (!probe.ValueExists(section, key)) changes.WriteString(kRemovedKeysSection, section + "." + key, "");
    return changes;
}

void ApplyWindowSettingsChanges(TIniFile& ini, const TIniFile& changes) {
    for (const std::string& section : changes.Sections()) {
        // Only entries of this section remove keys; every other section's keys are copied over
        // with their values.
        const bool removed = SameTextAscii(section, kRemovedKeysSection);
        for (const std::string& key : changes.Keys(section)) {
            if (!removed) {
                ini.WriteString(section, key, changes.ReadString(section, key));
                continue;
            }
            // Splits at the first dot, e.g. "Claude.ApiKey" becomes section "Claude" and key
            // "ApiKey"; an entry without a dot is skipped.
            const std::size_t dot = key.find('.');
            if (dot != std::string::npos) ini.DeleteKey(key.substr(0, dot), key.substr(dot + 1));
        }
    }
}

TSettingsSave SaveWindowSettingsFile(const std::filesystem::path& file, const TWindowSettings& before,
                                     TWindowSettings& now, const TSecretCodec& codec,
                                     std::chrono::steady_clock::time_point deadline) {
    TSettingsSave result;
    std::error_code ec;
    // Failure here is not reported, since ec is dropped.
    std::filesystem::create_directories(file.parent_path(), ec);
    const TFolderLock lock(file.parent_path(), deadline);
    // Saved is still false, so the caller knows to try again.
    if (lock.Busy()) return result;
    result.WithoutLock = lock.WithoutLock();
    // The file as it stands now, under the lock: a second copy of the program may
    // have written it since this one read it, and only what this copy changed
    // goes over it (unknown keys and sections are kept as well). Changes that
    // copies which have ended could not save go first, this copy's over them.
    TSettingsIniRead disk = ReadSettingsIni(file);
    // The notice may be empty; empty lines are dropped at the end.
    result.Notices.push_back(std::move(disk.Notice));
    TPendingSettings pending = ReadPendingSettings(file.parent_path());
    for (std::string& notice : pending.Notices) result.Notices.push_back(std::move(notice));
    // A full write is used only when no file exists and nothing is pending. Once pending changes
    // are applied, disk.Ini holds them, so a merge is needed to keep them.
    const bool merge = disk.Exists || !pending.Files.empty();
    // Applied in the order ReadPendingSettings gives them, before this copy's merge, so this
    // copy's values win.
    for (const TIniFile& changes : pending.Changes) ApplyWindowSettingsChanges(disk.Ini, changes);
    result.Problems = merge ? MergeWindowSettings(disk.Ini, before, now, codec) : WriteWindowSettings(disk.Ini, now, codec);
    // If this write throws, Saved stays false and the pending files are not removed.
    WriteTextFileAtomic(file, disk.Ini.ToText(), false, TFileAccess::Private);
    result.Saved = true;
    // Only once settings.ini holds them: a kill before here keeps them for the next start.
    for (std::string& failure : RemovePendingSettings(pending)) result.Notices.push_back(std::move(failure));
    // Drops every empty notice, such as a read that had nothing to report.
    std::erase(result.Notices, std::string());
    return result;
}

void FillApiKeysFromEnvironment(TWindowSettings& settings) {
    for (TClaudeProvider p : kProviders) {
        const int i = ProviderIndex(p);
        // A key typed or stored by the user takes precedence; only blank slots are filled.
        if (!TrimmedView(settings.ApiKeys[i]).empty()) continue;
        const char* value = std::getenv(TClaudeClient::ProviderEnvVariable(p).c_str());
        // A set but empty variable is treated like an unset one.
        if (value == nullptr || *value == '\0') continue;
        settings.ApiKeys[i] = value;
        // Marks the key so WriteWindowSettings does not store it while it still equals the
        // variable.
        settings.ApiKeyFromEnv[i] = true;
    }
}

std::string ShownModel(TClaudeProvider provider, const std::string& wanted, const std::string& apiKey) {
    // A key that locks the model overrides the wanted name with the provider's fixed model.
    const std::string want =
        TClaudeClient::KeyLocksModel(TrimmedView(apiKey)) ? TClaudeClient::ProviderFixedModel(provider) : wanted;
    const std::vector<std::string> models = TClaudeClient::ProviderModels(provider);
    // Returns the list's own spelling, so the stored value matches a list entry exactly.
    for (const std::string& m : models)
        if (SameTextAscii(m, want)) return m;
    // An empty list gives empty text.
    return models.empty() ? std::string() : models.front();
}

void ShowModels(TWindowSettings& settings) {
    for (TClaudeProvider p : kProviders) {
        const int i = ProviderIndex(p);
        // Replaces each stored model with its list form, so comparisons and snapshots see the same
        // value a built page would.
        settings.Models[i] = ShownModel(p, settings.Models[i], settings.ApiKeys[i]);
    }
}

}  // namespace quarvel
