#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversation/ClaudeClient.h"
#include "platform/IniFile.h"
#include "platform/SecretCodec.h"
#include "ui/window/pagekit/PageSizes.h"

namespace quarvel {

enum class TWindowState { wsNormal, wsMaximized, wsMinimized };

constexpr int kProviderCount = 2;

// The values that settings.ini keeps, as the window's controls hold them.
struct TWindowSettings {
    std::string WorkerURL;
    std::string WorkerApiKey;
    // Why a stored key could not be read when the file was loaded (empty when it
    // could): its text stays in the file until the user types a new key.
    std::string WorkerApiKeyProblem;
    std::string WorkerName;
    std::string WorkerBenutzer;
    TClaudeProvider Provider = TClaudeProvider::cpAnthropic;
    std::array<std::string, kProviderCount> Models;
    std::array<std::string, kProviderCount> ApiKeys;
    std::array<std::string, kProviderCount> ApiKeyProblems;
    // Keys filled from the provider's environment variable; never written to disk.
    std::array<bool, kProviderCount> ApiKeyFromEnv{false, false};
    std::string Effort = "medium";
    bool OhneRueckfrage = false;
    bool Fallbacks = true;
    bool Gedaechtnis = true;
    bool KeySpeichern = false;
    TWindowState State = TWindowState::wsNormal;
    int Breite = 1240;
    int Hoehe = 840;
    int ArchivListe = 380;
    int WissenListe = 300;

    bool operator==(const TWindowSettings&) const = default;
};

// The worker address used when the field is blank.
constexpr std::string_view kDefaultWorkerURL = "http://127.0.0.1:9002/api/v1/";

const std::vector<std::string>& EffortItems();  // "low" ... "max"
std::string ProviderSectionName(TClaudeProvider provider);
inline int ProviderIndex(TClaudeProvider provider) { return static_cast<int>(provider); }

// Reads the file's values over the given defaults (the controls' current
// values). A stored key that cannot be decrypted reads as empty, keeps its
// reason in the settings and adds a German line to warnings.
TWindowSettings ReadWindowSettings(const TIniFile& ini, const TWindowSettings& defaults,
                                   const TSecretCodec& codec, std::vector<std::string>& warnings);

// Writes the values into the INI (other sections and keys are kept). A key
// that cannot be protected keeps its stored text; the reasons are returned and
// everything else is written. A key written anew is readable from then on.
// With `only`, a key is written (or removed) only where it answers true.
using TSettingsKeyFilter = std::function<bool(std::string_view section, std::string_view key)>;
std::vector<std::string> WriteWindowSettings(TIniFile& ini, TWindowSettings& settings, const TSecretCodec& codec,
                                             const TSettingsKeyFilter& only = {});

// Writes onto the file as it stands on disk at this moment only the keys whose
// stored form differs between `before` (what this copy last read or wrote) and
// `now`: a second copy of the program may have changed the others meanwhile, and
// its change stays. An API key counts by its clear value. Returns as
// WriteWindowSettings does.
std::vector<std::string> MergeWindowSettings(TIniFile& disk, const TWindowSettings& before, TWindowSettings& now,
                                             const TSecretCodec& codec);

// What a copy changed, as a file of its own: the keys MergeWindowSettings
// would write (in their stored form) and, in the section kRemovedKeysSection,
// the keys it would remove as "<section>.<key>=". Kept beside settings.ini
// when a copy ends before it could save them.
constexpr std::string_view kRemovedKeysSection = "Entfernt";
TIniFile WindowSettingsChanges(const TWindowSettings& before, TWindowSettings& now, const TSecretCodec& codec,
                               std::vector<std::string>& problems);
// Writes such changes onto a file's INI: their keys set, their removed keys removed.
void ApplyWindowSettingsChanges(TIniFile& ini, const TIniFile& changes);

// What saving settings.ini came to.
struct TSettingsSave {
    // False when the settings folder's lock was not had by the deadline (another
    // copy holds it): nothing was read or written, and the caller tries again.
    bool Saved = false;
    std::vector<std::string> Problems;  // as WriteWindowSettings returns them
    // Why the file was saved without the folder's lock though nobody held it
    // (a file system without locks), German; empty when it was locked.
    std::string WithoutLock;
    // German lines for the log: a file that was not used as it was (not a
    // plain file, too large and set aside).
    std::vector<std::string> Notices;
};

// settings.ini read, merged with this copy's changes (MergeWindowSettings; a
// file that is not there gets everything) and written in place, all under the
// settings folder's short lock that the running copies share: two copies
// saving at the same moment keep both changes, as the second reads what the
// first wrote. The changes that copies which have ended kept beside the file
// (PendingSettings.h) go in first and their files are removed. The lock is
// waited for until the deadline (a deadline in the past: one try, no wait).
// Errors of reading or writing are raised.
TSettingsSave SaveWindowSettingsFile(const std::filesystem::path& file, const TWindowSettings& before,
                                     TWindowSettings& now, const TSecretCodec& codec,
                                     std::chrono::steady_clock::time_point deadline);

// Fills keys that are blank after trimming from the providers' environment variables.
void FillApiKeysFromEnvironment(TWindowSettings& settings);

// The model a provider's list shows for the wanted one: the list's entry of
// that name in any letter case, else the list's first; a key that fixes the
// model gets that model.
std::string ShownModel(TClaudeProvider provider, const std::string& wanted, const std::string& apiKey);
// Every provider's model as its list shows it, so the values are the same
// whether or not the settings page has been built.
void ShowModels(TWindowSettings& settings);

}  // namespace quarvel
