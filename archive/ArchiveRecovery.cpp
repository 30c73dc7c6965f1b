#include "archive/ArchiveRecovery.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "archive/ArchiveCounts.h"
#include "archive/ArchiveWaitingFile.h"
#include "common/FolderLock.h"
#include "common/Sha256.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// How long the start tries for the folder's lock before it leaves the shared
// file of earlier versions for the next try.
constexpr auto kFolderLockWait = std::chrono::milliseconds(1000);
// Turns of a taken-over file stored in one transaction.
constexpr std::size_t kTakenBatch = 256;
// Damaged entries named in the log line; the rest only counted.
constexpr std::size_t kBadShown = 3;

// All of a turn but its id, as one key.
std::string ContentKey(const TArchiveEntry& e) {
    std::string bytes;
    for (const std::string* text : {&e.GespraechID, &e.Frage, &e.Antwort, &e.Datenbank, &e.Benutzer, &e.Modell,
                                    &e.Werkzeuge, &e.Dateien, &e.Fehler})
        bytes += fmt::format("{}:{};", text->size(), *text);
    bytes += fmt::format("{};{};{}", e.DauerMs, e.TokenIn, e.TokenOut);
    return Sha256Bytes(bytes);
}

// The turns that the archive holds already, by their second: each second is
// read once, so checking n turns costs the rows of their seconds, not n times them.
class TArchiveHolds {
public:
    explicit TArchiveHolds(TChatArchive& archive) : FArchive(archive) {}
    bool Holds(const TArchiveEntry& e) {
        const std::string zeit = FormatArchiveTime(e.Zeit);
        auto it = FBySecond.find(zeit);
        if (it == FBySecond.end()) {
            std::set<std::string> keys;
            for (const TArchiveEntry& row : FArchive.AtTime(zeit)) keys.insert(ContentKey(row));
            it = FBySecond.emplace(zeit, std::move(keys)).first;
        }
        return it->second.contains(ContentKey(e));
    }

private:
    TChatArchive& FArchive;
    std::map<std::string, std::set<std::string>> FBySecond;
};

}  // namespace

TArchiveRecovery::TArchiveRecovery(std::filesystem::path archiveFile, std::shared_ptr<TArchiveCopies> copies,
                                   const std::atomic<bool>& cancel, TLog log)
    : FArchiveFile(std::move(archiveFile)), FCopies(std::move(copies)), FCancel(cancel), FLog(std::move(log)) {}

bool TArchiveRecovery::TakeOver() {
    try {
        // Files renamed to this copy's name belong to it only while its mark is held.
        FCopies->Mark();
    } catch (const std::exception& e) {
        // Tried again with the next turn; said once.
        if (!FMarkTold)
            Log(std::string("Archiv: Die wartenden Einträge anderer Läufe konnten noch nicht übernommen werden: ") +
                e.what());
        FMarkTold = true;
        return false;
    }
    const bool sharedDone = TakeOverShared();
    for (const fs::path& file : FCopies->GoneFiles()) {
        if (FCancel.load()) return false;
        const fs::path mine = FCopies->Folder() / fmt::format("{}-{}-{}.json", FCopies->Stem(), FCopies->Id(), ++FTakenNumber);
        std::error_code ec;
        // One rename: of two copies that start together only one gets it.
        fs::rename(file, mine, ec);
        if (!ec) Check(mine, file.filename().string());
    }
    FCopies->RemoveGoneMarks();
    return sharedDone;
}

bool TArchiveRecovery::TakeOverShared() {
    const TArchiveWaitingFile shared(TArchiveWaitingFile::SharedPath(FArchiveFile));
    if (!shared.Exists()) return true;
    const std::string name = shared.Path().filename().string();
    if (!shared.OwnRegular()) {
        Log("Archiv: „" + name + "“ ist keine gewöhnliche Datei dieses Benutzers; sie bleibt unberührt.");
        return true;
    }
    // A copy of an earlier version rewrites this file under the folder's
    // lock: taken for a moment at most, never waited for without end.
    // The first try waits a moment; later ones (with each turn) only ask.
    const auto until = std::chrono::steady_clock::now() + (FSharedTries++ == 0 ? kFolderLockWait : std::chrono::milliseconds(0));
    TFolderLock folderLock(FCopies->Folder(), std::chrono::steady_clock::now());
    while (!folderLock.Held() && !FCancel.load() && std::chrono::steady_clock::now() < until)
        folderLock = TFolderLock(FCopies->Folder(), std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    if (!folderLock.Held()) return false;
    if (!shared.Exists()) return true;
    // A running copy of an earlier version still keeps its turns there: left to it.
    // A file larger than any copy writes is no copy's: it is set aside unread.
    bool running = false;
    std::string failure;
    if (shared.Size() <= TArchiveWaitingFile::kMaxFileBytes)
        shared.ReadEach(
            [&](TWaitingEntry&& e) {
                running = !e.Copy.empty() && FCopies->Running(e.Copy);
                return !running && !FCancel.load();
            },
            [this](std::size_t, std::string_view, const std::string&) { return !FCancel.load(); }, failure);
    if (FCancel.load()) return false;
    if (running) {
        if (!FSharedTold)
            Log("Archiv: „" + name + "“ gehört einem laufenden Quarvel3 einer früheren Version; es bleibt ihm.");
        FSharedTold = true;
        return true;
    }
    const fs::path mine = FCopies->Folder() / fmt::format("{}-{}-{}.json", FCopies->Stem(), FCopies->Id(), ++FTakenNumber);
    std::error_code ec;
    fs::rename(shared.Path(), mine, ec);
    if (ec) {
        Log(fmt::format("Archiv: Die Datei der wartenden Einträge „{}“ konnte nicht übernommen werden: {}", name,
                        ec.message()));
        return true;
    }
    Check(mine, name);
    return true;
}

void TArchiveRecovery::Check(const fs::path& file, const std::string& name) {
    // Read once through to count its turns and set damaged entries aside; the
    // good ones are stored from the file later.
    const TArchiveWaitingFile taken(file);
    const TArchiveWaitingFile asFound(file.parent_path() / name);
    const std::uintmax_t size = taken.Size();
    if (size > TArchiveWaitingFile::kMaxFileBytes) {
        // Larger than anything we write: not read at all, kept whole for a look by hand.
        const fs::path aside = asFound.AsideName();
        std::error_code ec;
        fs::rename(file, aside, ec);
        Log(fmt::format("Archiv: Die Datei der wartenden Einträge „{}“ ist mit {} MB zu groß für eine Datei von "
                        "Quarvel3; sie wurde ungelesen als „{}“ beiseitegelegt{}.",
                        name, size / (1024 * 1024), aside.filename().string(),
                        ec ? ", das gelang nicht: " + ec.message() : std::string()));
        return;
    }
    std::size_t good = 0;
    std::size_t deletes = 0;
    std::vector<std::string> bad;
    std::string reasons;  // of the first few only: one line, however many there are
    std::string failure;
    const bool readable = taken.ReadEach(
        [&](TWaitingEntry&&) {
            ++good;
            return !FCancel.load();
        },
        [&](std::size_t position, std::string_view text, const std::string& reason) {
            bad.emplace_back(text);
            if (bad.size() <= kBadShown) reasons += fmt::format("{}Eintrag {}: {}", reasons.empty() ? "" : "; ", position, reason);
            return !FCancel.load();
        },
        failure,
        [&](std::vector<std::int64_t>&&) {
            ++deletes;
            return !FCancel.load();
        });
    // The close came first: the file stays under this copy's name, for the next start.
    if (FCancel.load()) return;
    if (bad.size() > kBadShown) reasons += fmt::format("; {} weitere", bad.size() - kBadShown);
    bool keep = false;
    fs::path from = file;
    try {
        if (!bad.empty()) {
            const fs::path aside = asFound.SetAsideEntries(bad);
            Log(fmt::format(fmt::runtime(ForCount(bad.size(),
                                                  "Archiv: {} Eintrag in „{{0}}“ ist beschädigt ({{1}}); er wurde in "
                                                  "„{{2}}“ beiseitegelegt, die übrigen werden nachgetragen.",
                                                  "Archiv: {} Einträge in „{{0}}“ sind beschädigt ({{1}}); sie wurden "
                                                  "in „{{2}}“ beiseitegelegt, die übrigen werden nachgetragen.")),
                            name, reasons, aside.filename().string()));
        }
        if (!readable && size > 0) {
            // Kept whole for a look by hand (one rename, however large); the
            // good entries before the damage are stored from it.
            const fs::path aside = asFound.AsideName();
            fs::rename(file, aside);
            from = aside;
            keep = true;
            Log(fmt::format("Archiv: Die Datei der wartenden Einträge „{}“ ist beschädigt ({}); sie wurde als „{}“ "
                            "beiseitegelegt{}",
                            name, failure, aside.filename().string(),
                            good == 0 ? ", das Archiv bleibt unverändert."
                                      : ForCount(good, "; {} lesbarer Eintrag davor wird nachgetragen.",
                                                 "; {} lesbare Einträge davor werden nachgetragen.")));
        }
    } catch (const std::exception& e) {
        Log(fmt::format("Archiv: Beschädigte Einträge aus „{}“ konnten nicht beiseitegelegt werden: {}", name, e.what()));
    }
    if (good == 0 && deletes == 0) {
        if (!keep) taken.Remove();
        return;
    }
    if (good > 0)
        Log(fmt::format(fmt::runtime(ForCount(good, "Archiv: {} Eintrag aus „{{}}“ wartet auf das Archiv.",
                                              "Archiv: {} Einträge aus „{{}}“ warten auf das Archiv.")),
                        name));
    if (deletes > 0)
        Log(fmt::format(fmt::runtime(ForCount(deletes, "Archiv: {} Löschung aus „{{}}“ wird nachgeholt.",
                                              "Archiv: {} Löschungen aus „{{}}“ werden nachgeholt.")),
                        name));
    const std::lock_guard lock(FMutex);
    FTaken.push_back(TTaken{from, name, good, keep});
}

TArchiveRecovery::TRound TArchiveRecovery::Store(TChatArchive& archive) {
    TRound round;
    for (;;) {
        TTaken taken;
        {
            const std::lock_guard lock(FMutex);
            if (FTaken.empty()) break;
            taken = FTaken.front();
        }
        TSqliteDatabase& db = *archive.Connection();
        // From the start each time: what an earlier try stored is in the archive and left out now.
        TArchiveHolds holds(archive);
        std::vector<TArchiveEntry> batch;
        std::size_t added = 0;
        const auto commit = [&] {
            TSqliteTransaction transaction(db);
            for (const TArchiveEntry& e : batch) {
                if (holds.Holds(e)) continue;
                archive.Add(e);
                ++added;
            }
            transaction.Commit();
            batch.clear();
        };
        try {
            std::string unreadable;
            std::vector<std::int64_t> deletes;
            taken.Turns = 0;
            TArchiveWaitingFile(taken.File).ReadEach(
                [&](TWaitingEntry&& e) {
                    ++taken.Turns;
                    batch.push_back(std::move(e.Turn));
                    if (batch.size() >= kTakenBatch) commit();
                    return !FCancel.load();
                },
                [&](std::size_t, std::string_view, const std::string&) { return !FCancel.load(); }, unreadable,
                [&](std::vector<std::int64_t>&& ids) {
                    deletes.insert(deletes.end(), ids.begin(), ids.end());
                    return !FCancel.load();
                });
            if (FCancel.load()) throw ESqliteError("Das Beenden kam dem Nachtragen zuvor.", SQLITE_BUSY);
            commit();
            if (!deletes.empty()) {
                // A row deleted already is no error: a delete done twice is done once.
                TSqliteTransaction transaction(db);
                for (const std::int64_t id : deletes) archive.Delete(id);
                transaction.Commit();
                ++added;
            }
        } catch (const ESqliteError& e) {
            round.Failure = e.what();
            round.Locked = e.IsLocked();
        } catch (const std::exception& e) {
            round.Failure = e.what();
        }
        round.Changed = round.Changed || added > 0;
        // Nothing further this round: the next one tries again.
        if (!round.Failure.empty()) return round;
        if (!taken.Keep) TArchiveWaitingFile(taken.File).Remove();
        round.Stored += taken.Turns;
        round.Changed = true;
        {
            const std::lock_guard lock(FMutex);
            FTaken.pop_front();
            if (!FTaken.empty()) continue;
        }
        Log("Archiv: Die wartenden Einträge des letzten Laufs sind im Archiv.");
    }
    return round;
}

std::size_t TArchiveRecovery::Waiting() const {
    const std::lock_guard lock(FMutex);
    std::size_t n = 0;
    for (const TTaken& taken : FTaken) n += taken.Turns;
    return n;
}

bool TArchiveRecovery::Empty() const {
    const std::lock_guard lock(FMutex);
    return FTaken.empty();
}

void TArchiveRecovery::Log(const std::string& line) const {
    if (FLog) FLog(line);
}

}  // namespace quarvel
