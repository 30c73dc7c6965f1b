/*
 * Keeps the turns that wait for the archive in a JSON file beside it. Write turns each entry into
 * an object inside an "eintraege" array and replaces the file atomically with private access. Read
 * accepts only a regular file within kMaxBytes that parses to that array and whose entries are all
 * complete. Otherwise it reports a reason, after which SetAside can move the file to a free
 * ".defekt" name. Remove deletes the file and ignores errors.
 */
#include "conversation/ArchiveWaitingFile.h"

#include "common/Exception.h"
#include "common/Json.h"
#include "common/JsonRead.h"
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
    Json j{{"zeit", FormatLocalDateTime(e.Zeit)}};
    for (const auto& [name, member] : kTexts) j[name] = e.*member;
    for (const auto& [name, member] : kNumbers) j[name] = e.*member;
    return j;
}

bool FromJson(const Json& j, TArchiveEntry& e) {
    // An entry needs a string "frage" and a "zeit". Any other column that is missing is filled by
    // JsonStr or JsonInt.
    if (!j.is_object() || !j.contains("frage") || !j["frage"].is_string() || !j.contains("zeit")) return false;
    // Every value must be a string or an integer, so a nested object, array, float or bool rejects
    // the entry.
    for (const auto& [key, value] : j.items())
        if (!value.is_string() && !value.is_number_integer()) return false;
    e.Zeit = ParseArchiveTime(JsonStr(j, "zeit"));
    for (const auto& [name, member] : kTexts) e.*member = JsonStr(j, name);
    for (const auto& [name, member] : kNumbers) e.*member = JsonInt(j, name);
    return true;
}

}  // namespace

// For example, "/data/archiv.db" gives "/data/archiv-wartend.json".
TArchiveWaitingFile::TArchiveWaitingFile(const fs::path& archiveFile)
    : FPath(archiveFile.parent_path() / (archiveFile.stem().string() + "-wartend.json")) {}

bool TArchiveWaitingFile::Exists() const {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink still counts as present. An
    // error reads as absent.
    return fs::symlink_status(FPath, ec).type() != fs::file_type::not_found && !ec;
}

void TArchiveWaitingFile::Write(const std::vector<TWaitingEntry>& entries) const {
    Json list = Json::array();
    for (const TWaitingEntry& e : entries) {
        Json item = ToJson(e.Turn);
        item[kCopy] = e.Copy;
        list.push_back(std::move(item));
    }
    WriteFileAtomic(FPath, Json{{kEntries, std::move(list)}}.dump(), TFileAccess::Private);
}

bool TArchiveWaitingFile::Read(std::vector<TWaitingEntry>& entries, std::string& failure) const {
    entries.clear();
    std::error_code ec;
    // A symlink, even to a regular file, fails here because the link itself is examined.
    if (!fs::is_regular_file(fs::symlink_status(FPath, ec))) {
        failure = "keine gewöhnliche Datei";
        return false;
    }
    std::string text;
    try {
        bool more = false;
        text = ReadFilePrefix(FPath, kMaxBytes, more);
        // more is set when the file holds bytes beyond kMaxBytes.
        if (more) {
            failure = "größer als erlaubt";
            return false;
        }
    } catch (const std::exception& e) {
        failure = e.what();
        return false;
    }
    const std::optional<Json> j = ParseJsonLenient(text);
    const Json* list = j && j->is_object() ? JsonArrayMember(*j, kEntries) : nullptr;
    if (!list) {
        failure = "sie enthält keine lesbare Liste von Einträgen";
        return false;
    }
    for (const Json& item : *list) {
        TWaitingEntry e;
        if (!FromJson(item, e.Turn)) {
            // One incomplete entry discards all of them, so the caller never gets a partial list.
            entries.clear();
            failure = "ein Eintrag darin ist unvollständig";
            return false;
        }
        // The copy tag is read outside FromJson. A missing tag yields the empty value of an
        // untagged file.
        e.Copy = JsonStr(item, kCopy);
        entries.push_back(std::move(e));
    }
    return true;
}

fs::path TArchiveWaitingFile::SetAside() const {
    fs::path aside = FPath.string() + ".defekt";
    // If ".defekt" is taken, the names tried are ".defekt-2", then ".defekt-3", and so on.
    for (int n = 2; fs::exists(fs::symlink_status(aside)); ++n) aside = FPath.string() + ".defekt-" + std::to_string(n);
    std::error_code ec;
    fs::rename(FPath, aside, ec);
    if (ec) throw EFileError("Die Datei „" + FPath.string() + "“ konnte nicht umbenannt werden: " + ec.message());
    return aside;
}

void TArchiveWaitingFile::Remove() const {
    std::error_code ec;
    // Any failure is swallowed through ec.
    fs::remove(FPath, ec);
}

}  // namespace quarvel
