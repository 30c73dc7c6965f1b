#include "archive/ArchiveKeeper.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/FolderLock.h"
#include "common/Sha256.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// The keeper's lines name a number of turns: one text for one, one for more
// (both take the number as "{}").
std::string ForCount(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format(fmt::runtime(n == 1 ? one : many), n);
}

// How long the start tries for the folder's lock before it leaves the shared
// file of earlier versions for the next try.
constexpr auto kFolderLockWait = std::chrono::milliseconds(1000);
// A keeper dropped without a close gives its journal's last write this long.
constexpr auto kDropWait = std::chrono::milliseconds(500);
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

TArchiveKeeper::TArchiveKeeper(std::filesystem::path fileName, TLog log, TChanged changed, int listerParts)
    : FFileName(std::move(fileName)),
      FLog(std::move(log)),
      FChanged(std::move(changed)),
      FListerParts(listerParts),
      FOpener(
          [this](const std::atomic<bool>* cancelWait) {
              std::unique_ptr<TSqliteDatabase> db = TChatArchive::Connect(FFileName, cancelWait);
              db->SetLockWait(nullptr);
              return db;
          },
          [this](std::exception_ptr failure) {
              {
                  const std::lock_guard lock(FMutex);
                  FWaitFailure = failure;
              }
              Poke();
          }),
      FCopies(std::make_shared<TArchiveCopies>(FFileName)),
      FJournal(
          FCopies, [this](const std::string& line) { Log(line); }, [this] { Notify(); }) {
    FThread = std::thread([this] { Run(); });
}

TArchiveKeeper::~TArchiveKeeper() {
    Stop();
    // The journal's last write, bounded, comes before the mark goes (a Flush did it already).
    FJournal.Close(TClock::now() + kDropWait);
}

void TArchiveKeeper::Stop() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FCancel.store(true);
    {
        // A statement that runs (not one that waits: FCancel ends that) ends now.
        const std::lock_guard lock(FConnectionMutex);
        if (FArchive && FArchive->Connection()) FArchive->Connection()->Interrupt();
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    FOpener.Cancel();
    std::unique_ptr<TArchiveLister> lister;
    std::unique_ptr<TArchiveRowReader> rowReader;
    {
        const std::lock_guard lock(FMutex);
        lister = std::move(FLister);
        rowReader = std::move(FRowReader);
    }
    // Outside the lock: their last answers may still be on the way in.
    lister.reset();
    rowReader.reset();
}

void TArchiveKeeper::Start() { Poke(); }

void TArchiveKeeper::Add(TArchiveEntry entry) {
    {
        const std::lock_guard lock(FMutex);
        if (FFlushed) return;
        // In the journal before the keeper's thread hears of it.
        const std::uint64_t number = FJournal.Add(entry);
        FQueue.push_back(TQueued{number, std::move(entry), false});
    }
    Poke();
}

void TArchiveKeeper::Retry() {
    FJournal.Retry();
    Poke();
}

void TArchiveKeeper::Delete(std::vector<std::int64_t> ids, std::string doneLine) {
    if (ids.empty()) return;
    {
        const std::lock_guard lock(FMutex);
        if (FFlushed) return;
        // In the journal before the keeper's thread hears of it.
        const std::uint64_t number = FJournal.AddDelete(ids);
        FDeletes.push_back(TDeletion{number, std::move(ids), std::move(doneLine)});
    }
    Poke();
}

std::vector<std::int64_t> TArchiveKeeper::DeletesAsked() const {
    const std::lock_guard lock(FMutex);
    std::vector<std::int64_t> ids;
    for (const TDeletion& d : FDeletes) ids.insert(ids.end(), d.Ids.begin(), d.Ids.end());
    return ids;
}

bool TArchiveKeeper::Get(std::int64_t id, TArchiveEntry& entry) {
    if (State() != TArchiveState::asOpen) return false;
    return ReadArchiveRowNoWait(FReader, FFileName, id, entry);
}

std::uint64_t TArchiveKeeper::RequestRow(std::int64_t id) {
    const std::lock_guard lock(FMutex);
    if (FState != TArchiveState::asOpen || FStop) return 0;
    if (!FRowReader)
        FRowReader = std::make_unique<TArchiveRowReader>(FFileName, [this](TArchiveRowAnswer answer) {
            {
                const std::lock_guard lock(FMutex);
                FRow = std::move(answer);
            }
            Notify();
        });
    return FRowReader->Request(id);
}

std::optional<TArchiveRowAnswer> TArchiveKeeper::TakeRow() {
    const std::lock_guard lock(FMutex);
    return std::exchange(FRow, std::nullopt);
}

std::uint64_t TArchiveKeeper::RequestListing(const std::string& filter, int maxRows) {
    const std::lock_guard lock(FMutex);
    return FLister ? FLister->Request(filter, maxRows) : 0;
}

std::optional<TArchiveListing> TArchiveKeeper::TakeListing() {
    const std::lock_guard lock(FMutex);
    return std::exchange(FListing, std::nullopt);
}

TArchiveState TArchiveKeeper::State() const {
    const std::lock_guard lock(FMutex);
    return FState;
}

int TArchiveKeeper::Count() const {
    const std::lock_guard lock(FMutex);
    return FCount;
}

std::size_t TArchiveKeeper::Waiting() const {
    const std::lock_guard lock(FMutex);
    std::size_t n = FQueue.size();
    for (const TTaken& taken : FTaken) n += taken.Turns;
    return n;
}

std::size_t TArchiveKeeper::DeletesWaiting() const {
    const std::lock_guard lock(FMutex);
    return FDeletes.size();
}

std::uint64_t TArchiveKeeper::Revision() const {
    const std::lock_guard lock(FMutex);
    return FRevision;
}

std::string TArchiveKeeper::Reason() const {
    const std::lock_guard lock(FMutex);
    return FReason;
}

std::string TArchiveKeeper::NoticeText() const {
    const std::string reason = Reason();
    const std::string journal = FJournal.Failure();
    if (Waiting() == 0 && DeletesWaiting() == 0) return {};
    if (!journal.empty())
        return "Eine Frage und ihre Antwort konnten weder im Archiv gespeichert noch neben ihm aufbewahrt werden: " +
               (reason.empty() ? journal : reason + " " + journal) + "\r\n" +
               "Quarvel3 behält sie im Speicher und versucht beides vor der nächsten Frage, beim Aktualisieren der "
               "Archivseite und beim Beenden erneut. Gelingt es bis zum Beenden nicht, gehen sie verloren.";
    if (reason.empty()) return {};
    return "Eine Frage und ihre Antwort konnten noch nicht im Archiv gespeichert werden: " + reason + "\r\n" +
           "Quarvel3 versucht es vor der nächsten Frage, beim Aktualisieren der Archivseite und beim Beenden erneut. "
           "Bis dahin ist sie neben dem Archiv aufbewahrt; was beim Beenden noch wartet, wird beim nächsten Start "
           "nachgetragen, sobald das Archiv dann frei ist.";
}

bool TArchiveKeeper::JournalFails() const { return !FJournal.Failure().empty(); }

bool TArchiveKeeper::Flushed() const {
    const std::lock_guard lock(FMutex);
    return FFlushed;
}

std::string TArchiveKeeper::LockedText() const {
    return "Die Archivdatei „" + FFileName.filename().string() + "“ ist von einem anderen Programm gesperrt.";
}

bool TArchiveKeeper::Idle() const {
    const std::lock_guard lock(FMutex);
    return !FPoked && !FWorking;
}

bool TArchiveKeeper::WaitIdle(int maxMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            if (!FIdle.wait_until(lock, deadline,
                                  [this] { return FStop || (!FPoked && !FWorking && !FOpener.Waiting()); }))
                return false;
        }
        if (!FJournal.WaitWritten(deadline) && FJournal.Failure().empty()) return false;
        const std::lock_guard lock(FMutex);
        if (FStop || (!FPoked && !FWorking)) return true;
    }
}

void TArchiveKeeper::Poke() {
    {
        const std::lock_guard lock(FMutex);
        FPoked = true;
    }
    FWake.notify_all();
}

void TArchiveKeeper::Notify() {
    if (FChanged) FChanged();
}

void TArchiveKeeper::Log(const std::string& line) const {
    if (FLog) FLog(line);
}

void TArchiveKeeper::Listed(TArchiveListing listing) {
    {
        const std::lock_guard lock(FMutex);
        FListing = std::move(listing);
    }
    Notify();
}

void TArchiveKeeper::Run() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || FPoked; });
        if (FStop) break;
        FPoked = false;
        FWorking = true;
        lock.unlock();
        Service();
        Notify();
        lock.lock();
        FWorking = false;
        FIdle.notify_all();
    }
    FWorking = false;
    FIdle.notify_all();
}

void TArchiveKeeper::Service() {
    // The turns of copies that are gone come before anything of this run.
    if (!FTookOver) FTookOver = TakeOver();
    if (!EnsureOpen()) return;
    bool locked = false;
    bool changed = StoreTaken(locked);
    if (!locked) changed = StoreQueue(locked) || changed;
    if (!locked) changed = RunDeletes(locked) || changed;
    {
        const std::lock_guard lock(FMutex);
        if (!locked && FQueue.empty() && FTaken.empty() && FDeletes.empty()) FReason.clear();
    }
    // Counting reads the table: not again without a change, nor into a lock just met.
    if (changed && !locked && !FCancel.load()) Recount();
}

bool TArchiveKeeper::TakeOver() {
    try {
        // Files renamed to this copy's name belong to it only while its mark is held.
        FCopies->Mark();
    } catch (const std::exception& e) {
        Log(std::string("Archiv: Die wartenden Einträge anderer Läufe konnten nicht übernommen werden: ") + e.what());
        return true;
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

bool TArchiveKeeper::TakeOverShared() {
    const TArchiveWaitingFile shared(TArchiveWaitingFile::SharedPath(FFileName));
    if (!shared.Exists()) return true;
    const std::string name = shared.Path().filename().string();
    // A copy of an earlier version rewrites this file under the folder's
    // lock: taken for a moment at most, never waited for without end.
    // The first try waits a moment; later ones (with each turn) only ask.
    const auto until = TClock::now() + (FSharedTries++ == 0 ? kFolderLockWait : std::chrono::milliseconds(0));
    TFolderLock folderLock(FCopies->Folder(), TClock::now());
    while (!folderLock.Held() && !FCancel.load() && TClock::now() < until)
        folderLock = TFolderLock(FCopies->Folder(), std::min(until, TClock::now() + std::chrono::milliseconds(50)));
    if (!folderLock.Held()) return false;
    if (!shared.Exists()) return true;
    // A running copy of an earlier version still keeps its turns there: left to it.
    bool running = false;
    std::string failure;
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

void TArchiveKeeper::Check(const fs::path& file, const std::string& name) {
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

bool TArchiveKeeper::EnsureOpen() {
    if (FArchive) return true;
    std::exception_ptr waitFailure;
    {
        const std::lock_guard lock(FMutex);
        if (FState == TArchiveState::asUnavailable) {
            if (!FQueue.empty() || !FTaken.empty()) FReason = FUnavailable;
            return false;
        }
        waitFailure = std::exchange(FWaitFailure, nullptr);
    }
    std::unique_ptr<TSqliteDatabase> db;
    std::string failure;
    bool locked = false;
    try {
        // A wait beside that ended without the file is the answer of this
        // round; the next use (a turn, a refresh, the close) tries again.
        if (waitFailure) std::rethrow_exception(waitFailure);
        db = FOpener.Take();
        locked = !db && !FOpener.Waiting();
    } catch (const ESqliteError& e) {
        failure = e.what();
        locked = e.IsLocked();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!db) {
        if (locked) failure = LockedText();
        const bool told = FLockLogged;
        {
            const std::lock_guard lock(FMutex);
            const bool waits = !FQueue.empty() || !FTaken.empty() || !FDeletes.empty();
            if (failure.empty()) {
                // A wait beside runs: at the start nothing has failed yet; in a
                // lock episode the turns wait for it as for the last try.
                if (FState == TArchiveState::asLocked && waits) FReason = LockedText();
                return false;
            }
            FState = locked ? TArchiveState::asLocked : TArchiveState::asUnavailable;
            if (!locked) FUnavailable = failure;
            if (waits) FReason = failure;
            for (TQueued& turn : FQueue) turn.Held = true;
        }
        if (!locked || !told) Log("Archiv konnte nicht geöffnet werden: " + failure);
        FLockLogged = FLockLogged || locked;
        return false;
    }
    db->SetLockWait(&FCancel);
    auto archive = std::make_unique<TChatArchive>(FFileName);
    archive->Attach(std::move(db));
    {
        const std::lock_guard lock(FConnectionMutex);
        FArchive = std::move(archive);
    }
    int count = -1;
    try {
        count = FArchive->Count();
    } catch (const std::exception&) {
        // Counted again after the next change.
    }
    FLockLogged = false;
    Log(fmt::format("Archiv geöffnet: {} ({} Einträge)", FFileName.string(), count));
    auto lister = std::make_unique<TArchiveLister>(
        FFileName, [this](TArchiveListing listing) { Listed(std::move(listing)); }, FListerParts);
    const std::lock_guard lock(FMutex);
    FLister = std::move(lister);
    FState = TArchiveState::asOpen;
    FCount = count;
    return true;
}

void TArchiveKeeper::Failed(const std::string& failure, bool locked) {
    {
        const std::lock_guard lock(FMutex);
        FReason = locked ? LockedText() : failure;
        for (TQueued& turn : FQueue) turn.Held = true;
    }
    // Once per lock episode; what waits is tried again.
    if (!locked || !FLockLogged) Log("Archiv: Eintrag konnte nicht gespeichert werden: " + failure);
    FLockLogged = FLockLogged || locked;
}

bool TArchiveKeeper::StoreTaken(bool& locked) {
    bool stored = false;
    for (;;) {
        TTaken taken;
        {
            const std::lock_guard lock(FMutex);
            if (FTaken.empty()) break;
            taken = FTaken.front();
        }
        // A write never waits for the lister's read lock.
        const TArchiveLister::TPause pause(*FLister);
        TSqliteDatabase& db = *FArchive->Connection();
        // From the start each time: what an earlier try stored is in the archive and left out now.
        TArchiveHolds holds(*FArchive);
        std::vector<TArchiveEntry> batch;
        std::size_t added = 0;
        std::string failure;
        const auto commit = [&] {
            TSqliteTransaction transaction(db);
            for (const TArchiveEntry& e : batch) {
                if (holds.Holds(e)) continue;
                FArchive->Add(e);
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
                for (const std::int64_t id : deletes) FArchive->Delete(id);
                transaction.Commit();
                ++added;
            }
        } catch (const ESqliteError& e) {
            failure = e.what();
            locked = e.IsLocked();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        stored = stored || added > 0;
        if (!failure.empty()) {
            if (added > 0) {
                const std::lock_guard lock(FMutex);
                ++FRevision;
            }
            Failed(failure, locked);
            locked = true;  // nothing further this round: the next one tries again
            return stored;
        }
        if (!taken.Keep) TArchiveWaitingFile(taken.File).Remove();
        FHeldStored += taken.Turns;
        {
            const std::lock_guard lock(FMutex);
            FTaken.pop_front();
            ++FRevision;
            if (!FTaken.empty()) continue;
        }
        Log("Archiv: Die wartenden Einträge des letzten Laufs sind im Archiv.");
    }
    return stored;
}

bool TArchiveKeeper::StoreQueue(bool& locked) {
    std::size_t stored = 0;
    for (;;) {
        TQueued next;
        {
            const std::lock_guard lock(FMutex);
            if (FQueue.empty()) break;
            next = FQueue.front();
        }
        const TArchiveLister::TPause pause(*FLister);
        std::string failure;
        try {
            FArchive->Add(next.Entry);
        } catch (const ESqliteError& e) {
            failure = e.what();
            locked = e.IsLocked();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            Failed(failure, locked);
            locked = true;
            break;
        }
        FJournal.Done(next.Number);
        const std::lock_guard lock(FMutex);
        FHeldStored += FQueue.front().Held;
        ++stored;
        FQueue.pop_front();
        ++FRevision;
    }
    bool all = false;
    {
        const std::lock_guard lock(FMutex);
        all = FQueue.empty() && FTaken.empty();
    }
    if (all && FHeldStored > 0) {
        Log(ForCount(FHeldStored, "Archiv: {} zurückgehaltener Eintrag nachgetragen.",
                     "Archiv: {} zurückgehaltene Einträge nachgetragen."));
        FHeldStored = 0;
    }
    if (!locked) FLockLogged = false;
    return stored > 0;
}

bool TArchiveKeeper::RunDeletes(bool& locked) {
    bool deleted = false;
    for (;;) {
        TDeletion next;
        {
            const std::lock_guard lock(FMutex);
            if (FDeletes.empty()) break;
            next = FDeletes.front();
        }
        const TArchiveLister::TPause pause(*FLister);
        std::string failure;
        try {
            // All or nothing: a failure half-way leaves every row in place.
            TSqliteTransaction transaction(*FArchive->Connection());
            for (const std::int64_t id : next.Ids) FArchive->Delete(id);
            transaction.Commit();
        } catch (const ESqliteError& e) {
            failure = e.what();
            locked = e.IsLocked();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (locked) {
            // Kept for the next try, with the turns that wait.
            {
                const std::lock_guard lock(FMutex);
                FReason = LockedText();
            }
            if (!FLockLogged)
                Log("Archiv: Einträge konnten noch nicht gelöscht werden: " + LockedText() +
                    " Es wird erneut versucht.");
            FLockLogged = true;
            return deleted;
        }
        FJournal.DeleteDone(next.Number);
        {
            const std::lock_guard lock(FMutex);
            FDeletes.pop_front();
            if (failure.empty()) ++FRevision;
        }
        if (!failure.empty()) {
            Log("Archiv: Einträge konnten nicht gelöscht werden: " + failure);
            continue;
        }
        deleted = true;
        // Only now is it true.
        if (!next.DoneLine.empty()) Log(next.DoneLine);
    }
    return deleted;
}

void TArchiveKeeper::Recount() {
    try {
        const int count = FArchive->Count();
        const std::lock_guard lock(FMutex);
        FCount = count;
    } catch (const std::exception&) {
        // A lock came up: the count stays as it was until the next change.
    }
}

std::size_t TArchiveKeeper::Flush(TClock::time_point deadline) {
    {
        const std::lock_guard lock(FMutex);
        if (FFlushed) return 0;
        FFlushed = true;
        // One more try for what waits; nothing else is started now.
        FPoked = FPoked || !FQueue.empty() || !FTaken.empty() || !FDeletes.empty();
    }
    FJournal.Retry();
    FWake.notify_all();
    {
        std::unique_lock lock(FMutex);
        FIdle.wait_until(lock, deadline - kCloseMargin, [this] {
            if (FPoked || FWorking) return false;
            const bool work = !FQueue.empty() || !FTaken.empty() || !FDeletes.empty();
            // An archive that will not open in this run takes nothing more.
            return !work || FState == TArchiveState::asUnavailable;
        });
    }
    // Every wait ends now: the statement fails as locked, the threads end.
    Stop();
    // The journal's last write within the same deadline; what it says is what the file holds.
    const TArchiveJournal::TClosed closed = FJournal.Close(deadline);
    std::size_t taken = 0;
    {
        const std::lock_guard lock(FMutex);
        for (const TTaken& t : FTaken) taken += t.Turns;
    }
    const std::string name = FJournal.Path().filename().string();
    // What stays where: in the journal is kept, in no file is lost.
    const auto say = [&](std::size_t n, std::string_view one, std::string_view many) {
        if (n > 0) Log(fmt::format(fmt::runtime(ForCount(n, one, many)), name, closed.Failure));
    };
    say(closed.KeptDeletes,
        "Archiv: {} Löschung wartet auf das Archiv; sie ist in „{{0}}“ aufbewahrt und wird beim nächsten Start "
        "ausgeführt.",
        "Archiv: {} Löschungen warten auf das Archiv; sie sind in „{{0}}“ aufbewahrt und werden beim nächsten Start "
        "ausgeführt.");
    say(closed.LostDeletes,
        "Archiv: {} Löschung konnte weder ausgeführt noch in „{{0}}“ aufbewahrt werden ({{1}}); die Einträge bleiben "
        "im Archiv.",
        "Archiv: {} Löschungen konnten weder ausgeführt noch in „{{0}}“ aufbewahrt werden ({{1}}); die Einträge "
        "bleiben im Archiv.");
    say(closed.KeptTurns,
        "Archiv: {} Eintrag wartet auf das Archiv; er ist in „{{0}}“ aufbewahrt und wird beim nächsten Start "
        "nachgetragen.",
        "Archiv: {} Einträge warten auf das Archiv; sie sind in „{{0}}“ aufbewahrt und werden beim nächsten Start "
        "nachgetragen.");
    say(closed.LostTurns,
        "Archiv: {} Eintrag konnte weder im Archiv gespeichert noch in „{{0}}“ aufbewahrt werden ({{1}}); er geht mit "
        "dem Beenden verloren.",
        "Archiv: {} Einträge konnten weder im Archiv gespeichert noch in „{{0}}“ aufbewahrt werden ({{1}}); sie gehen "
        "mit dem Beenden verloren.");
    if (taken > 0)
        Log(ForCount(taken, "Archiv: {} Eintrag eines früheren Laufs wartet weiter und wird beim nächsten Start nachgetragen.",
                     "Archiv: {} Einträge früherer Läufe warten weiter und werden beim nächsten Start nachgetragen."));
    return closed.KeptTurns + taken;
}

}  // namespace quarvel
