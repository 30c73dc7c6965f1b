#include "archive/ArchiveKeeper.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "archive/ArchiveCounts.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// A keeper dropped without a close gives its journal's last write this long.
constexpr auto kDropWait = std::chrono::milliseconds(500);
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
      FCopies(std::make_shared<TArchiveCopies>(FFileName, [this](const std::string& line) { Log(line); })),
      FRecovery(FFileName, FCopies, FCancel, [this](const std::string& line) { Log(line); }),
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

bool TArchiveKeeper::AddWritten(TArchiveEntry entry, TClock::time_point deadline) {
    Add(std::move(entry));
    return FJournal.WaitWritten(deadline);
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
    return FQueue.size() + FRecovery.Waiting();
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
    if (!FTookOver) FTookOver = FRecovery.TakeOver();
    if (!EnsureOpen()) return;
    bool locked = false;
    bool changed = StoreTaken(locked);
    if (!locked) changed = StoreQueue(locked) || changed;
    if (!locked) changed = RunDeletes(locked) || changed;
    {
        const std::lock_guard lock(FMutex);
        if (!locked && FQueue.empty() && FRecovery.Empty() && FDeletes.empty()) FReason.clear();
    }
    // Counting reads the table: not again without a change, nor into a lock just met.
    if (changed && !locked && !FCancel.load()) Recount();
}

bool TArchiveKeeper::EnsureOpen() {
    if (FArchive) return true;
    std::exception_ptr waitFailure;
    {
        const std::lock_guard lock(FMutex);
        if (FState == TArchiveState::asUnavailable) {
            if (!FQueue.empty() || !FRecovery.Empty()) FReason = FUnavailable;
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
            const bool waits = !FQueue.empty() || !FRecovery.Empty() || !FDeletes.empty();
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
    if (FRecovery.Empty()) return false;
    // A write never waits for the lister's read lock.
    const TArchiveLister::TPause pause(*FLister);
    const TArchiveRecovery::TRound round = FRecovery.Store(*FArchive);
    FHeldStored += round.Stored;
    if (round.Changed) {
        const std::lock_guard lock(FMutex);
        ++FRevision;
    }
    if (!round.Failure.empty()) {
        locked = round.Locked;
        Failed(round.Failure, locked);
        locked = true;  // nothing further this round: the next one tries again
    }
    return round.Changed;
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
        all = FQueue.empty() && FRecovery.Empty();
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

}  // namespace quarvel
