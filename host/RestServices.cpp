/*
 * Reads and writes the saved worker connections in an INI file, where each section whose name
 * begins with "Service" holds URL, Name, ApiKey and LastUser. ReadIni is the only reader. It goes
 * through ReadOwnFile with a 16 MiB cap, turns a missing file into nothing, and turns a
 * non-regular or oversized file into an EFileError. Loading, saving and deleting all match
 * connections by NormalizeServiceURL, and saving and deleting find their section through
 * FindServiceSection. API keys pass through a TSecretCodec built for the file's folder, and every
 * write goes through WriteIni. Save and Delete catch any std::exception and return it as the
 * message with false.
 */
#include "host/RestServices.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "common/AppFolders.h"
#include "common/Exception.h"
#include "common/OwnFile.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "platform/SecretCodec.h"
#include "platform/SecretProtector.h"

namespace quarvel {

namespace {

// At most the first seven characters are compared, because substr clamps to the name's length.
// "Serv" is compared as "Serv" and fails, while "Service3" and "ServiceArchiv" both pass.
bool IsServiceSection(std::string_view name) { return SameTextAscii(name.substr(0, 7), "Service"); }

// A few kilobytes in use (a damaged stored key may make it a megabyte); a
// file beyond this is none of ours, and reading it would stall the start.
constexpr std::uint64_t kMaxServicesBytes = 16 * 1024 * 1024;

// The file as it stands; nothing when it is not there. Opened without blocking
// and without following a link, and used only as a plain file of a sane size.
std::optional<TIniFile> ReadIni(const std::filesystem::path& file) {
    const TOwnFileRead read = ReadOwnFile(file, kMaxServicesBytes);
    const std::string name = file.filename().string();
    // Missing is the only state that gives nullopt, so callers treat an absent file as zero
    // connections. NotRegular and TooLarge raise instead; the TooLarge message quotes the Size
    // that ReadOwnFile reported.
    switch (read.State) {
        case TOwnFileState::Missing:
            return std::nullopt;
        case TOwnFileState::NotRegular:
            throw EFileError(fmt::format("{} ist keine gewöhnliche Datei (eine Verknüpfung, eine Pipe oder ein Ordner) "
                                         "und wird nicht verwendet.",
                                         name));
        case TOwnFileState::TooLarge:
            throw EFileError(fmt::format("{} ist mit {} Bytes zu groß (höchstens 16 MiB) und wird nicht verwendet.", name,
                                         read.Size));
        case TOwnFileState::Read:
            break;
    }
    return TIniFile::Parse(read.Bytes);
}

// Holds keys, so it is private to the user and replaced in one step.
void WriteIni(const std::filesystem::path& file, const TIniFile& ini) {
    WriteTextFileAtomic(file, ini.ToText(), true, TFileAccess::Private);
}

// A bare name such as "services.ini" has an empty parent_path, so the protector is given "."
// rather than an empty path. In every case the protector is tied to the folder that holds the
// file.
TSecretCodec CodecFor(const std::filesystem::path& file) {
    return TSecretCodec::Of(
        TSecretProtector::InFolder(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path()));
}

}  // namespace

std::string TRestServiceEntry::Caption() const {
    // An entry read without a name carries its URL as name; it is shown once.
    return TrimmedView(Name).empty() || Name == URL ? URL : Name + " (" + URL + ")";
}

// Uses the same normalization as FindServiceSection, so two entries with equal keys land in the
// same section when saved.
std::string TRestServiceEntry::ConnectionKey() const { return NormalizeServiceURL(URL); }

std::string NormalizeServiceURL(std::string_view url) {
    std::string key = UnicodeLower(Trimmed(url));
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

std::filesystem::path ServicesFileName(const std::filesystem::path& folder) { return folder / "services.ini"; }

std::vector<TRestServiceEntry> LoadRestServices(const std::filesystem::path& file) {
    std::vector<TRestServiceEntry> result;
    const std::optional<TIniFile> read = ReadIni(file);
    if (!read) return result;
    const TIniFile& ini = *read;
    const TSecretCodec codec = CodecFor(file);
    for (const std::string& section : ini.Sections()) {
        if (!IsServiceSection(section)) continue;
        TRestServiceEntry entry;
        entry.URL = Trimmed(ini.ReadString(section, "URL"));
        // A section without a URL is never listed, but it stays in the file because nothing here
        // removes it.
        if (entry.URL.empty()) continue;
        entry.Name = Trimmed(ini.ReadString(section, "Name"));
        // With the URL as the name, Caption shows the URL only once.
        if (entry.Name.empty()) entry.Name = entry.URL;
        // A key that this user's key file cannot open is asked for again; the file keeps it.
        TSecretRead key = ReadSecret(ini, section, "ApiKey", codec);
        entry.ApiKey = Trimmed(key.Value);
        // The problem travels with the entry so that SaveRestService can tell WriteSecret, through
        // !ApiKeyProblem.empty(), to keep the stored text.
        entry.ApiKeyProblem = std::move(key.Problem);
        entry.LastUser = Trimmed(ini.ReadString(section, "LastUser"));
        result.push_back(std::move(entry));
    }
    return result;
}

// Returns the first matching section in the order Sections() yields, or an empty string when none
// matches; callers test the result with empty().
std::string FindServiceSection(const TIniFile& ini, std::string_view url) {
    const std::string wanted = NormalizeServiceURL(url);
    for (const std::string& section : ini.Sections())
        if (IsServiceSection(section) && NormalizeServiceURL(ini.ReadString(section, "URL")) == wanted) return section;
    return {};
}

bool SaveRestService(const std::filesystem::path& file, const TRestServiceEntry& entry, std::string& message,
                     std::string* keyProblem) {
    // Both outputs are cleared first, so a reused string never carries text from an earlier call.
    message.clear();
    if (keyProblem) keyProblem->clear();
    if (TrimmedView(entry.URL).empty()) {
        message = "Keine Service-URL angegeben.";
        return false;
    }
    try {
        // The folder is made before reading. A missing file reads as an empty TIniFile, so the
        // first save creates services.ini.
        if (file.has_parent_path()) EnsurePrivateFolder(file.parent_path());
        TIniFile ini = ReadIni(file).value_or(TIniFile{});
        std::string section = FindServiceSection(ini, entry.URL);
        if (!section.empty()) {
            message = fmt::format("Verbindung \"{}\" ({}) aktualisiert.", entry.Name, section);
        } else {
            // Takes the lowest free number. With Service1 and Service3 present the loop stops at n
            // = 2, so the new section is Service2.
            int n = 1;
            while (ini.SectionExists("Service" + std::to_string(n))) ++n;
            section = "Service" + std::to_string(n);
            message = fmt::format("Verbindung \"{}\" als {} angelegt.", entry.Name, section);
        }
        ini.WriteString(section, "Name", entry.Name);
        ini.WriteString(section, "URL", Trimmed(entry.URL));
        // An empty result means the key was written. WriteIni still runs when it is not empty, so
        // Name, URL and LastUser are saved either way.
        const std::string failed =
            WriteSecret(ini, section, "ApiKey", Trimmed(entry.ApiKey), !entry.ApiKeyProblem.empty(), CodecFor(file));
        ini.WriteString(section, "LastUser", Trimmed(entry.LastUser));
        WriteIni(file, ini);
        if (failed.empty()) return true;
        if (keyProblem) *keyProblem = failed;
        else message += " Der ApiKey wurde nicht gespeichert: " + failed;
        // The result stays true because the connection itself was saved; only the key is reported
        // as not written.
        return true;
    } catch (const std::exception& e) {
        message = e.what();
        return false;
    }
}

// A missing file and an unknown URL both give false with a message. Only the first matching
// section is erased, and the file is rewritten only after an erase.
bool DeleteRestService(const std::filesystem::path& file, std::string_view url, std::string& message) {
    message.clear();
    try {
        std::optional<TIniFile> read = ReadIni(file);
        if (!read) {
            message = "Keine gespeicherten Verbindungen vorhanden.";
            return false;
        }
        TIniFile& ini = *read;
        const std::string section = FindServiceSection(ini, url);
        if (section.empty()) {
            message = "Verbindung nicht gefunden: " + std::string(url);
            return false;
        }
        ini.EraseSection(section);
        WriteIni(file, ini);
        message = "Verbindung entfernt: " + std::string(url);
        return true;
    } catch (const std::exception& e) {
        message = e.what();
        return false;
    }
}

}  // namespace quarvel
