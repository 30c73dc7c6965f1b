#include "archive/ArchiveWaitingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Exception.h"
#include "common/FileIo.h"
#include "common/Json.h"
#include "common/JsonRead.h"
#include "common/OwnFile.h"
#include "common/TextFile.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntries = "eintraege";
constexpr const char* kCopy = "kopie";

// The columns of a turn by their names in the archive.
const std::pair<const char*, std::string TArchiveEntry::*> kTexts[] = {
    {"gespraech_id", &TArchiveEntry::GespraechID}, {"frage", &TArchiveEntry::Frage},
    {"antwort", &TArchiveEntry::Antwort},          {"datenbank", &TArchiveEntry::Datenbank},
    {"benutzer", &TArchiveEntry::Benutzer},        {"modell", &TArchiveEntry::Modell},
    {"werkzeuge", &TArchiveEntry::Werkzeuge},      {"dateien", &TArchiveEntry::Dateien},
    {"fehler", &TArchiveEntry::Fehler},
};
const std::pair<const char*, std::int32_t TArchiveEntry::*> kNumbers[] = {
    {"dauer_ms", &TArchiveEntry::DauerMs}, {"token_in", &TArchiveEntry::TokenIn}, {"token_out", &TArchiveEntry::TokenOut}};

Json ToJson(const TArchiveEntry& e) {
    Json j{{"zeit", FormatArchiveTime(e.Zeit)}};
    for (const auto& [name, member] : kTexts) j[name] = e.*member;
    for (const auto& [name, member] : kNumbers) j[name] = e.*member;
    return j;
}

// Empty when the value is a turn, else why not.
std::string FromJson(const Json& j, TWaitingEntry& e) {
    if (!j.is_object() || !j.contains("frage") || !j["frage"].is_string() || !j.contains("zeit"))
        return "keine Frage mit Zeit";
    for (const auto& [key, value] : j.items())
        if (!value.is_string() && !value.is_number_integer()) return "das Feld „" + key + "“ hat einen falschen Typ";
    e.Turn.Zeit = ParseArchiveTime(JsonStr(j, "zeit"));
    for (const auto& [name, member] : kTexts) e.Turn.*member = JsonStr(j, name);
    for (const auto& [name, member] : kNumbers) e.Turn.*member = JsonInt(j, name);
    e.Copy = JsonStr(j, kCopy);
    return {};
}

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Splits {"eintraege": [e1, e2, …]} into the texts of its entries as the
// bytes come, by strings and brackets alone: each entry is parsed on its own.
class TEntrySplitter {
public:
    explicit TEntrySplitter(std::size_t maxEntry) : FMaxEntry(maxEntry) {}

    // Takes the next bytes; tells each entry that ends in them. False once the
    // caller wants no more, or the text is no such list.
    template <class TEntry>
    bool Feed(std::string_view bytes, const TEntry& entry) {
        for (const char c : bytes) {
            if (FPhase == kBroken || FPhase == kStopped) return false;
            if (FPhase != kElement) Outside(c);
            else if (!Step(c, entry)) return false;
        }
        return FPhase != kBroken && FPhase != kStopped;
    }
    // The whole text was a list of entries.
    bool Complete() const { return FPhase == kAfter && FDepth == 0 && !FInString; }
    bool Stopped() const { return FPhase == kStopped; }

private:
    enum TPhase { kTop, kMembers, kKey, kColon, kArrayNext, kElement, kAfter, kBroken, kStopped };

    // Strings and brackets outside an entry.
    void Track(char c) {
        if (FInString) {
            if (FEscape) FEscape = false;
            else if (c == '\\') FEscape = true;
            else if (c == '"') FInString = false;
            return;
        }
        if (c == '"') FInString = true;
        else if (c == '{' || c == '[') ++FDepth;
        else if (c == '}' || c == ']') --FDepth;
    }

    void Outside(char c) {
        switch (FPhase) {
            case kTop:
                if (IsSpace(c)) return;
                if (c != '{') FPhase = kBroken;
                else FPhase = kMembers, FDepth = 1;
                return;
            case kMembers:
                // A string at the object's own level is a key when a colon follows.
                if (FDepth == 1 && !FInString && c == '"') {
                    FPhase = kKey;
                    FKey.clear();
                    FInString = true;
                    return;
                }
                Track(c);
                if (FDepth <= 0) FPhase = kBroken;  // ended without the list
                return;
            case kKey:
                if (FEscape) FEscape = false;
                else if (c == '\\') FEscape = true;
                else if (c == '"') {
                    FInString = false;
                    FPhase = kColon;
                    FColonSeen = false;
                    return;
                }
                if (FKey.size() < 16) FKey.push_back(c);
                return;
            case kColon:
                if (IsSpace(c)) return;
                if (!FColonSeen && c == ':') {
                    FColonSeen = true;
                    return;
                }
                if (FColonSeen && c == '[' && FKey == kEntries) {
                    FPhase = kArrayNext;
                    FDepth = 2;
                    FFirst = true;
                    return;
                }
                FPhase = kMembers;
                Outside(c);
                return;
            case kArrayNext:
                if (IsSpace(c)) return;
                if (c == ',' && !FFirst && !FComma) {
                    FComma = true;
                    return;
                }
                if (c == ']' && (FFirst || !FComma)) {
                    FPhase = kAfter;
                    FDepth = 1;
                    return;
                }
                if (!FFirst && !FComma) {
                    FPhase = kBroken;
                    return;
                }
                FPhase = kElement;
                FText.clear();
                FTooLarge = false;
                FText.push_back(c);
                Track(c);
                return;
            case kAfter:
                Track(c);
                if (FDepth < 0) FPhase = kBroken;
                return;
            default:
                return;
        }
    }

    template <class TEntry>
    bool Step(char c, const TEntry& entry) {
        if (!FInString && FDepth == 2 && (c == ',' || c == ']')) {
            while (!FText.empty() && IsSpace(FText.back())) FText.pop_back();
            FFirst = false;
            FComma = c == ',';
            FPhase = c == ',' ? kArrayNext : kAfter;
            if (c == ']') FDepth = 1;
            if (!entry(FText, FTooLarge)) {
                FPhase = kStopped;
                return false;
            }
            return true;
        }
        if (FText.size() < FMaxEntry) FText.push_back(c);
        else FTooLarge = true;
        Track(c);
        if (FDepth < 2) FPhase = kBroken;
        return true;
    }

    std::size_t FMaxEntry;
    TPhase FPhase = kTop;
    int FDepth = 0;
    bool FInString = false;
    bool FEscape = false;
    bool FColonSeen = false;
    bool FFirst = true;   // no entry yet in the list
    bool FComma = false;  // a comma came after the last entry
    std::string FKey;
    std::string FText;
    bool FTooLarge = false;
};

}  // namespace

fs::path TArchiveWaitingFile::SharedPath(const fs::path& archiveFile) {
    return archiveFile.parent_path() / (archiveFile.stem().string() + "-wartend.json");
}

bool TArchiveWaitingFile::Exists() const {
    std::error_code ec;
    return fs::symlink_status(FPath, ec).type() != fs::file_type::not_found && !ec;
}

void TArchiveWaitingFile::Write(const std::vector<TWaitingEntry>& entries) const {
    Json list = Json::array();
    for (const TWaitingEntry& e : entries) {
        Json item = ToJson(e.Turn);
        item[kCopy] = e.Copy;
        list.push_back(std::move(item));
    }
    const std::string bytes = Json{{kEntries, std::move(list)}}.dump();
    // Renamed into place before it is synced: a copy killed a moment after a
    // turn has it in the file; the sync after it is for a power cut.
    const fs::path temp = FPath.string() + ".neu";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) ThrowFileError("geschrieben", FPath, errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temp.c_str());
            ThrowFileError("geschrieben", FPath, err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::rename(temp.c_str(), FPath.c_str()) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        ThrowFileError("geschrieben", FPath, err);
    }
    ::fdatasync(fd);
    ::close(fd);
}

bool TArchiveWaitingFile::OwnRegular() const {
    struct stat st{};
    return ::lstat(FPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool TArchiveWaitingFile::ReadEach(const TGood& good, const TBad& bad, std::string& failure) const {
    // A pipe put in its place between a look and the open never holds the reader up.
    const TOwnFile file(FPath);
    if (file.State() == TOwnFile::TState::Foreign) {
        failure = "keine gewöhnliche Datei dieses Benutzers";
        return false;
    }
    if (!file.Opened()) {
        failure = std::strerror(file.Error());
        return false;
    }
    const int fd = file.Fd();
    TEntrySplitter splitter(kMaxEntryBytes);
    std::size_t position = 0;
    const auto entry = [&](const std::string& text, bool tooLarge) {
        ++position;
        if (tooLarge) {
            bad(position, std::string_view(text).substr(0, 200), "zu groß");
            return true;
        }
        const std::optional<Json> j = ParseJsonLenient(text);
        TWaitingEntry e;
        const std::string why = j ? FromJson(*j, e) : "kein lesbarer Wert";
        if (!why.empty()) {
            bad(position, text, why);
            return true;
        }
        return good(std::move(e));
    };
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = std::strerror(errno);
            return false;
        }
        if (n == 0 || !splitter.Feed(std::string_view(buf, static_cast<std::size_t>(n)), entry)) break;
    }
    if (splitter.Stopped() || splitter.Complete()) return true;
    failure = "sie enthält keine lesbare Liste von Einträgen";
    return false;
}

fs::path TArchiveWaitingFile::AsideName() const {
    fs::path aside = FPath.string() + ".defekt";
    for (int n = 2; fs::exists(fs::symlink_status(aside)); ++n) aside = FPath.string() + ".defekt-" + std::to_string(n);
    return aside;
}

fs::path TArchiveWaitingFile::SetAsideEntries(const std::vector<std::string>& texts) const {
    // As the entries stood, for a look by hand.
    std::string bytes = std::string("{\"") + kEntries + "\": [";
    for (std::size_t i = 0; i < texts.size(); ++i) bytes += (i ? ",\n" : "\n") + texts[i];
    bytes += "\n]}\n";
    const fs::path aside = AsideName();
    WriteFileAtomic(aside, bytes, TFileAccess::Private);
    return aside;
}

void TArchiveWaitingFile::Remove() const {
    std::error_code ec;
    fs::remove(FPath, ec);
}

}  // namespace quarvel
