/*
 * Loads and saves the window's settings in an ini file: the worker connection, the chosen provider
 * with a model and API key for each provider, the effort and option flags, and the window and list
 * sizes. API keys pass through the optional Protect/Unprotect pair of the codec.
 * ReadWindowSettings clears every ApiKeyFromEnv flag; FillApiKeysFromEnvironment, called
 * afterwards, fills blank keys from the environment and sets those flags. WriteWindowSettings
 * checks the flags so a key that still equals the environment's value is not written to disk.
 */
#include "ui/window/WindowSettings.h"

#include <algorithm>
#include <cstdlib>

#include "common/Text.h"

namespace quarvel {

namespace {

// The providers that reading, writing and the environment fill loop over; ProviderIndex maps each
// one to its slot in Models, ApiKeys and ApiKeyFromEnv.
constexpr TClaudeProvider kProviders[kProviderCount] = {TClaudeProvider::cpAnthropic,
                                                        TClaudeProvider::cpDeutschlandGPT};

// The value is kept 64 bits wide until clamped, so a huge stored number cannot wrap when narrowed
// to int; for example, 20 with a larger minimum gives the minimum, and 999999 gives 100000.
int ReadSize(const TIniFile& ini, std::string_view key, int def, int minimum) {
    const std::int64_t value = ini.ReadInteger("Fenster", key, def);
    return static_cast<int>(std::clamp<std::int64_t>(value, minimum, 100000));
}

std::string ReadKey(const TIniFile& ini, std::string_view section, std::string_view key,
                    const TSecretCodec& codec, std::vector<std::string>& warnings) {
    std::string stored = ini.ReadString(section, key, "");
    // An empty entry or a codec without Unprotect returns the stored text as it is.
    if (stored.empty() || !codec.Unprotect) return stored;
    try {
        // A failing Unprotect costs only this key: a warning is recorded and the key reads as
        // empty, and the rest of the settings still load.
        return codec.Unprotect(stored);
    } catch (const std::exception& e) {
        warnings.push_back("settings.ini: gespeicherter Schlüssel [" + std::string(section) + "] " +
                           std::string(key) + " konnte nicht gelesen werden: " + e.what());
        return {};
    }
}

void WriteKey(TIniFile& ini, std::string_view section, std::string_view key, const std::string& value,
              const TSecretCodec& codec) {
    // Empty values skip Protect and are written empty; without a Protect function the key is
    // written as plain text.
    ini.WriteString(section, key, codec.Protect && !value.empty() ? codec.Protect(value) : value);
}

// A key the user typed over the environment's value is the user's own again.
bool KeyCameFromEnvironment(const TWindowSettings& s, TClaudeProvider p) {
    // True only while the key is still flagged as taken from the environment and still equals the
    // variable's current value; a key the user edited no longer matches, so it is stored like any
    // other.
    const int i = ProviderIndex(p);
    if (!s.ApiKeyFromEnv[i]) return false;
    const char* value = std::getenv(TClaudeClient::ProviderEnvVariable(p).c_str());
    return value != nullptr && s.ApiKeys[i] == value;
}

}  // namespace

// The accepted effort values; ReadWindowSettings turns any other stored value into "medium".
const std::vector<std::string>& EffortItems() {
    static const std::vector<std::string> items{"low", "medium", "high", "xhigh", "max"};
    return items;
}

std::string ProviderSectionName(TClaudeProvider provider) {
    // The Anthropic provider keeps its model and key in the "Claude" section beside the general
    // options; every other provider gets a section named by ProviderName.
    return provider == TClaudeProvider::cpAnthropic ? "Claude" : TClaudeClient::ProviderName(provider);
}

TWindowSettings ReadWindowSettings(const TIniFile& ini, const TWindowSettings& defaults,
                                   const TSecretCodec& codec, std::vector<std::string>& warnings) {
    // Starting from the defaults leaves every field not read here at its default value.
    TWindowSettings s = defaults;
    s.WorkerURL = ini.ReadString("Worker", "URL", defaults.WorkerURL);
    // A blank or whitespace-only URL, even a blank default, falls back to kDefaultWorkerURL.
    if (TrimmedView(s.WorkerURL).empty()) s.WorkerURL = std::string(kDefaultWorkerURL);
    s.WorkerApiKey = ReadKey(ini, "Worker", "ApiKey", codec, warnings);
    s.WorkerName = ini.ReadString("Worker", "Name", "");
    s.WorkerBenutzer = ini.ReadString("Worker", "Benutzer", "");
    // An empty or unknown provider name selects cpAnthropic.
    s.Provider = TClaudeClient::ProviderFromName(ini.ReadString("Claude", "Anbieter", ""),
                                                 TClaudeProvider::cpAnthropic);
    s.KeySpeichern = ini.ReadBool("Claude", "KeySpeichern", false);
    for (TClaudeProvider p : kProviders) {
        const int i = ProviderIndex(p);
        const std::string section = ProviderSectionName(p);
        s.Models[i] = ini.ReadString(section, "Modell", TClaudeClient::ProviderDefaultModel(p));
        // With KeySpeichern off, stored keys are ignored and left empty. The environment flag is
        // cleared here because only FillApiKeysFromEnvironment sets it.
        s.ApiKeys[i] = s.KeySpeichern ? ReadKey(ini, section, "ApiKey", codec, warnings) : std::string();
        s.ApiKeyFromEnv[i] = false;
    }
    s.Effort = ini.ReadString("Claude", "Effort", "medium");
    const auto& efforts = EffortItems();
    if (std::find(efforts.begin(), efforts.end(), s.Effort) == efforts.end()) s.Effort = "medium";
    s.OhneRueckfrage = ini.ReadBool("Claude", "OhneRueckfrage", false);
    s.Fallbacks = ini.ReadBool("Claude", "Fallbacks", true);
    s.Gedaechtnis = ini.ReadBool("Claude", "Gedaechtnis", true);
    // A maximized window keeps the default width and height, matching WriteWindowSettings, which
    // saves the size only for a normal window.
    if (ini.ReadBool("Fenster", "Maximiert", false)) {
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

void WriteWindowSettings(TIniFile& ini, const TWindowSettings& s, const TSecretCodec& codec) {
    ini.WriteString("Worker", "URL", s.WorkerURL);
    WriteKey(ini, "Worker", "ApiKey", s.WorkerApiKey, codec);
    ini.WriteString("Worker", "Name", s.WorkerName);
    ini.WriteString("Worker", "Benutzer", s.WorkerBenutzer);
    ini.WriteString("Claude", "Anbieter", TClaudeClient::ProviderName(s.Provider));
    for (TClaudeProvider p : kProviders) {
        const int i = ProviderIndex(p);
        const std::string section = ProviderSectionName(p);
        // The model is always written. With KeySpeichern off, the DeleteKey branch below removes
        // any key stored earlier, so turning saving off clears the keys from the file.
        ini.WriteString(section, "Modell", s.Models[i]);
        // A key taken from the environment stays there: writing it would put a
        // secret on disk that the user never chose to store.
        if (s.KeySpeichern && !KeyCameFromEnvironment(s, p)) WriteKey(ini, section, "ApiKey", s.ApiKeys[i], codec);
        else ini.DeleteKey(section, "ApiKey");
    }
    ini.WriteString("Claude", "Effort", s.Effort);
    ini.WriteBool("Claude", "OhneRueckfrage", s.OhneRueckfrage);
    ini.WriteBool("Claude", "Fallbacks", s.Fallbacks);
    ini.WriteBool("Claude", "Gedaechtnis", s.Gedaechtnis);
    ini.WriteBool("Claude", "KeySpeichern", s.KeySpeichern);
    ini.WriteBool("Fenster", "Maximiert", s.State == TWindowState::wsMaximized);
    // A maximized window leaves the last normal size in the file untouched.
    if (s.State == TWindowState::wsNormal) {
        ini.WriteInteger("Fenster", "Breite", s.Breite);
        ini.WriteInteger("Fenster", "Hoehe", s.Hoehe);
    }
    ini.WriteInteger("Fenster", "ArchivListe", s.ArchivListe);
    ini.WriteInteger("Fenster", "WissenListe", s.WissenListe);
    // The "Sprache" section is removed on every save.
    ini.EraseSection("Sprache");
}

// Call after ReadWindowSettings. Only keys that are blank after trimming are filled, and only from
// a variable that is set and non-empty; the flag then keeps WriteWindowSettings from saving the
// key.
void FillApiKeysFromEnvironment(TWindowSettings& settings) {
    for (TClaudeProvider p : kProviders) {
        const int i = ProviderIndex(p);
        if (!TrimmedView(settings.ApiKeys[i]).empty()) continue;
        const char* value = std::getenv(TClaudeClient::ProviderEnvVariable(p).c_str());
        if (value == nullptr || *value == '\0') continue;
        settings.ApiKeys[i] = value;
        settings.ApiKeyFromEnv[i] = true;
    }
}

}  // namespace quarvel
