/*
 * Builds and reads the waiting files described in the header; ReadEach tells a journal from the
 * older single list by the file's first bytes. A journal is read in two passes. The first pass
 * collects the highest stored and deleted marks. The second pass skips turns and deletes numbered
 * at or below those marks and reports the rest through good, bad and deletes. The older list is
 * cut into entries by TEntrySplitter as bytes arrive, and each entry is parsed alone, so memory
 * grows with one entry and not with the file. Damaged entries can be written beside the file under
 * a free ".defekt" name.
 */
#include "archive/ArchiveWaitingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
constexpr const char* kJournal = "journal";
constexpr const char* kNumber = "nr";
constexpr const char* kDelete = "loeschung";
constexpr const char* kIds = "ids";
constexpr const char* kStored = "gespeichert";
constexpr const char* kDeleted = "geloescht";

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

// "zeit" is written in archive form, then every column of kTexts and kNumbers under its name.
// FromJson walks the same tables through member pointers, so a row added to a table is both
// written and read.
Json ToJson(const TArchiveEntry& e) {
    Json j{{"zeit", FormatArchiveTime(e.Zeit)}};
    for (const auto& [name, member] : kTexts) j[name] = e.*member;
    for (const auto& [name, member] : kNumbers) j[name] = e.*member;
    return j;
}

// Empty when the value is a turn, else why not.
std::string FromJson(const Json& j, TWaitingEntry& e) {
    // A turn needs an object with a string "frage" and some "zeit". Every field must be a string
    // or an integer, so a nested object, array, float, boolean or null anywhere rejects the whole
    // entry.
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
    // maxEntry caps the bytes kept of one entry; a longer entry keeps only its start and is
    // reported as too large.
    explicit TEntrySplitter(std::size_t maxEntry) : FMaxEntry(maxEntry) {}

    // Takes the next bytes; tells each entry that ends in them. False once the
    // caller wants no more, or the text is no such list.
    template <class TEntry>
    bool Feed(std::string_view bytes, const TEntry& entry) {
        for (const char c : bytes) {
            // Once broken or stopped, every further byte is refused, so a caller that keeps
            // feeding sees false at once.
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
    // kArrayNext lies between entries of the list and kElement inside one; kAfter follows the
    // list's "]", kBroken means the text is no such list, and kStopped means the caller asked to
    // stop.
    enum TPhase { kTop, kMembers, kKey, kColon, kArrayNext, kElement, kAfter, kBroken, kStopped };

    // Strings and brackets outside an entry.
    void Track(char c) {
        // An escaped byte is skipped, so in "a\"b" the quote after the backslash does not end the
        // string.
        if (FInString) {
            if (FEscape) FEscape = false;
            else if (c == '\\') FEscape = true;
            else if (c == '"') FInString = false;
            return;
        }
        // Brackets inside strings are never counted; only those outside change FDepth.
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
                // Only 16 bytes of a key are kept. That is enough to compare with the 9-byte
                // "eintraege", and a longer key, once cut, can never equal it.
                if (FKey.size() < 16) FKey.push_back(c);
                return;
            case kColon:
                if (IsSpace(c)) return;
                if (!FColonSeen && c == ':') {
                    FColonSeen = true;
                    return;
                }
                // Only the key "eintraege", a colon and "[" open the list; depth 2 is the list's
                // own level, and entries lie above it.
                if (FColonSeen && c == '[' && FKey == kEntries) {
                    FPhase = kArrayNext;
                    FDepth = 2;
                    FFirst = true;
                    return;
                }
                // Any other value sends the same byte back through kMembers, so its brackets are
                // tracked and skipped. For example, in {"x": [1], "eintraege": [...]} the "[" of x
                // raises the depth to 2 and its "]" brings it back to 1.
                FPhase = kMembers;
                Outside(c);
                return;
            case kArrayNext:
                if (IsSpace(c)) return;
                // A comma counts only after an entry and only once. "]" ends the list only when
                // the list is empty or no comma waits; otherwise the byte begins an entry.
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
                // The entry's first byte is kept and tracked, so an entry that opens with "{"
                // raises the depth to 3 and the commas inside it stay inside.
                FPhase = kElement;
                FText.clear();
                FTooLarge = false;
                FText.push_back(c);
                Track(c);
                return;
            case kAfter:
                Track(c);
                // After the list the rest of the object is only tracked; a closing bracket beyond
                // those opened breaks the text.
                if (FDepth < 0) FPhase = kBroken;
                return;
            default:
                return;
        }
    }

    template <class TEntry>
    bool Step(char c, const TEntry& entry) {
        // Outside strings at the list's own level, a comma or "]" ends the entry. Trailing spaces
        // are cut and the text is told. For example, [{"a":1}, 5] yields {"a":1} and then 5.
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
        // Bytes past FMaxEntry are still tracked, so the end of an oversized entry is found even
        // though its text is cut.
        if (FText.size() < FMaxEntry) FText.push_back(c);
        else FTooLarge = true;
        Track(c);
        // Depth below 2 inside an entry means a bracket closed the list without a "]" at its
        // level, as the second "}" in [{"a":1}}].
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
    // For "/x/archiv.db" this gives "/x/archiv-wartend.json"; stem drops only the last extension.
    return archiveFile.parent_path() / (archiveFile.stem().string() + "-wartend.json");
}

bool TArchiveWaitingFile::Exists() const {
    std::error_code ec;
    // symlink_status counts a dangling link as present; an error reads as absent.
    return fs::symlink_status(FPath, ec).type() != fs::file_type::not_found && !ec;
}

bool TArchiveWaitingFile::OwnRegular() const {
    struct stat st{};
    // lstat does not follow links, so a link to a regular file of this user is refused.
    return ::lstat(FPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

std::uintmax_t TArchiveWaitingFile::Size() const {
    struct stat st {};
    if (::lstat(FPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uintmax_t>(st.st_size);
}

// ReadEach recognizes a journal when its first non-space bytes are {"journal".
std::string TArchiveWaitingFile::JournalHead() { return std::string("{\"") + kJournal + "\":1}\n"; }

std::string TArchiveWaitingFile::TurnLine(std::uint64_t number, const TWaitingEntry& entry) {
    Json item{{kNumber, number}};
    Json turn = ToJson(entry.Turn);
    // The turn's columns are merged into the object that holds "nr", so a line is one flat object
    // that FromJson reads like an entry of the older list.
    for (auto& [key, value] : turn.items()) item[key] = std::move(value);
    item[kCopy] = entry.Copy;
    return item.dump() + "\n";
}

std::string TArchiveWaitingFile::DeleteLine(std::uint64_t number, const std::vector<std::int64_t>& ids) {
    return Json{{kDelete, number}, {kIds, ids}}.dump() + "\n";
}

// MarkOf finds a mark only by the exact prefix {"gespeichert": or {"geloescht":, so these lines
// must begin that way, with no space before the number.
std::string TArchiveWaitingFile::StoredLine(std::uint64_t upTo) { return Json{{kStored, upTo}}.dump() + "\n"; }

std::string TArchiveWaitingFile::DeletedLine(std::uint64_t upTo) { return Json{{kDeleted, upTo}}.dump() + "\n"; }

namespace {

// Reads fd from its start in pieces; piece returns false to stop. False with
// the reason when reading fails.
bool ReadPieces(int fd, const std::function<bool(std::string_view)>& piece, std::string& failure) {
    // The seek is needed because ReadEach has already read head bytes from fd, and a journal is
    // read from the start twice.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        failure = std::strerror(errno);
        return false;
    }
    std::vector<char> buf(65536);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            failure = std::strerror(errno);
            return false;
        }
        // End of file and a piece returning false both end with true: a stop asked for by the
        // caller is no failure.
        if (n == 0 || !piece(std::string_view(buf.data(), static_cast<std::size_t>(n)))) return true;
    }
}

// Splits text into lines as the pieces come; a line is told with its end
// (false: the text ended inside it), at most maxLine bytes of it kept.
class TLineSplitter {
public:
    explicit TLineSplitter(std::size_t maxLine) : FMaxLine(maxLine) {}
    // line(text, tooLarge, ended) returns false to stop.
    template <class TLine>
    bool Feed(std::string_view bytes, const TLine& line) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view part = bytes.substr(0, end);
            // room is what is left of FMaxLine for this line. Bytes past it are dropped, but the
            // newline is still found; with maxLine 32, a 40-byte line keeps 32 bytes and is told
            // as too large.
            const std::size_t room = FMaxLine - std::min(FMaxLine, FLine.size());
            FLine.append(part.substr(0, room));
            FTooLarge = FTooLarge || part.size() > room;
            // A piece with no newline leaves the line open for the next piece.
            if (end == std::string_view::npos) return true;
            bytes.remove_prefix(end + 1);
            const bool go = line(FLine, FTooLarge, true);
            FLine.clear();
            FTooLarge = false;
            if (!go) return false;
        }
        return true;
    }
    template <class TLine>
    void Finish(const TLine& line) {
        // Text after the last newline is told with ended false; an empty end is told only when
        // bytes were dropped.
        if (!FLine.empty() || FTooLarge) line(FLine, FTooLarge, false);
    }

private:
    std::size_t FMaxLine;
    std::string FLine;
    bool FTooLarge = false;
};

// The number after "{\"<key>\":" at the start of a line, 0 when it is no such mark.
std::uint64_t MarkOf(std::string_view line, std::string_view key) {
    const std::string start = "{\"" + std::string(key) + "\":";
    // "{\"gespeichert\":12}" gives 12. A turn line, or a space after the colon, gives 0, since a
    // failed from_chars leaves n at 0.
    if (!line.starts_with(start)) return 0;
    line.remove_prefix(start.size());
    std::uint64_t n = 0;
    std::from_chars(line.data(), line.data() + line.size(), n);
    return n;
}

}  // namespace

bool TArchiveWaitingFile::ReadEach(const TGood& good, const TBad& bad, std::string& failure,
                                   const TDelete& deletes) const {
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
    // Which form: the first bytes tell.
    char head[64];
    ssize_t got = 0;
    // Up to 64 first bytes decide the form; leading whitespace is skipped before comparing.
    do got = ::read(fd, head, sizeof head);
    while (got < 0 && (errno == EINTR || errno == EAGAIN));
    std::string_view first(head, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!first.empty() && IsSpace(first.front())) first.remove_prefix(1);
    std::size_t position = 0;
    if (first.starts_with(std::string("{\"") + kJournal + "\"")) {
        // What reached the archive first: its marks come after what they cover.
        std::uint64_t stored = 0;
        std::uint64_t deleted = 0;
        // The first pass keeps only 32 bytes of each line, so long turn lines cost no memory. The
        // highest marks anywhere in the file bound the second pass.
        TLineSplitter marks(32);
        if (!ReadPieces(fd,
                        [&](std::string_view piece) {
                            return marks.Feed(piece, [&](const std::string& line, bool, bool) {
                                stored = std::max(stored, MarkOf(line, kStored));
                                deleted = std::max(deleted, MarkOf(line, kDeleted));
                                return true;
                            });
                        },
                        failure))
            return false;
        TLineSplitter lines(kMaxEntryBytes);
        bool go = true;
        bool headSeen = false;
        const auto line = [&](const std::string& text, bool tooLarge, bool ended) {
            // The first line is the journal head and is skipped unread.
            if (!headSeen) {
                headSeen = true;
                return true;
            }
            // Blank lines are passed over and take no position.
            if (text.empty() && !tooLarge) return true;
            ++position;
            if (tooLarge) return go = bad(position, std::string_view(text).substr(0, 200), "zu groß");
            if (!ended) return go = bad(position, text, "unvollständig");
            // Marks were already taken in the first pass.
            if (MarkOf(text, kStored) != 0 || MarkOf(text, kDeleted) != 0) return true;
            const std::optional<Json> j = ParseJsonLenient(text);
            if (j && j->is_object() && j->contains(kDelete)) {
                const Json& ids = (*j)[kIds];
                const Json& number = (*j)[kDelete];
                std::vector<std::int64_t> list;
                // A delete needs an unsigned number and an array of integers; one id that is not
                // an integer rejects the whole line.
                bool ok = number.is_number_unsigned() && ids.is_array();
                for (const Json& id : ok ? ids : Json::array()) {
                    if (!id.is_number_integer()) ok = false;
                    else list.push_back(id.get<std::int64_t>());
                }
                if (!ok) return go = bad(position, text, "keine Löschung");
                // With {"geloescht":3} anywhere in the file, deletes 1 to 3 have reached the
                // archive and are skipped.
                if (number.get<std::uint64_t>() <= deleted) return true;
                // Without a deletes callback, pending deletes are passed over and reading goes on.
                return go = !deletes || deletes(std::move(list));
            }
            if (j && j->is_object() && (!j->contains(kNumber) || !(*j)[kNumber].is_number_unsigned()))
                return go = bad(position, text, "ohne Nummer");
            // With {"gespeichert":5}, turns 1 to 5 have reached the archive and are skipped.
            if (j && j->is_object() && (*j)[kNumber].get<std::uint64_t>() <= stored) return true;
            TWaitingEntry e;
            const std::string why = j ? FromJson(*j, e) : "kein lesbarer Wert";
            if (!why.empty()) return go = bad(position, text, why);
            return go = good(std::move(e));
        };
        if (!ReadPieces(fd, [&](std::string_view piece) { return lines.Feed(piece, line); }, failure)) return false;
        // A last line without its newline is told only when nothing stopped the reading; a
        // nonempty one is always bad as incomplete.
        if (go) lines.Finish(line);
        return true;
    }
    // Any other start is read as the older single list.
    TEntrySplitter splitter(kMaxEntryBytes);
    const auto entry = [&](const std::string& text, bool tooLarge) {
        ++position;
        if (tooLarge) return bad(position, std::string_view(text).substr(0, 200), "zu groß");
        const std::optional<Json> j = ParseJsonLenient(text);
        TWaitingEntry e;
        const std::string why = j ? FromJson(*j, e) : "kein lesbarer Wert";
        if (!why.empty()) return bad(position, text, why);
        return good(std::move(e));
    };
    if (!ReadPieces(fd, [&](std::string_view piece) { return splitter.Feed(piece, entry); }, failure)) return false;
    // A stop asked for by the caller counts as read. Otherwise the list must have closed fully,
    // else the file is refused, though entries already told stand.
    if (splitter.Stopped() || splitter.Complete()) return true;
    failure = "sie enthält keine lesbare Liste von Einträgen";
    return false;
}

fs::path TArchiveWaitingFile::AsideName() const {
    fs::path aside = FPath.string() + ".defekt";
    // With "x.defekt" present this tries "x.defekt-2", then "x.defekt-3"; dangling links count as
    // taken.
    for (int n = 2; fs::exists(fs::symlink_status(aside)); ++n) aside = FPath.string() + ".defekt-" + std::to_string(n);
    return aside;
}

fs::path TArchiveWaitingFile::SetAsideEntries(const std::vector<std::string>& texts) const {
    // As the entries stood, for a look by hand.
    std::string bytes = std::string("{\"") + kEntries + "\": [";
    // The entries are wrapped as {"eintraege": [ … ]}, so the aside file reads again as an older
    // list.
    for (std::size_t i = 0; i < texts.size(); ++i) bytes += (i ? ",\n" : "\n") + texts[i];
    bytes += "\n]}\n";
    const fs::path aside = AsideName();
    WriteFileAtomic(aside, bytes, TFileAccess::Private);
    return aside;
}

void TArchiveWaitingFile::Remove() const {
    std::error_code ec;
    // The error is ignored, so a file already gone is no failure.
    fs::remove(FPath, ec);
}

}  // namespace quarvel
