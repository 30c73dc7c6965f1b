#include "conversation/ArchiveKeeper.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

namespace quarvel {

namespace {

// The keeper's lines name a number of turns: one text for one, one for more
// (both take the number as "{}").
std::string ForCount(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format(fmt::runtime(n == 1 ? one : many), n);
}

}  // namespace

TArchiveKeeper::TArchiveKeeper(std::filesystem::path fileName, TLog log, TChanged changed, int listerParts)
    : FFileName(std::move(fileName)),
      FWaitingFile(FFileName),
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
      FCopies(FWaitingFile.Path()) {
    FThread = std::thread([this] { Run(); });
}

TArchiveKeeper::~TArchiveKeeper() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FCancel.store(true);
    FBreakWait.store(true);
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
        FQueue.push_back(TWaitingTurn{std::move(entry), false, false});
        ++FQueueGeneration;
    }
    // A store that waits for the lock lets the waiting file take this turn first.
    FBreakWait.store(true);
    Poke();
}

void TArchiveKeeper::Retry() { Poke(); }

void TArchiveKeeper::Delete(std::vector<std::int64_t> ids) {
    if (ids.empty()) return;
    {
        const std::lock_guard lock(FMutex);
        FDeletes.push_back(std::move(ids));
    }
    Poke();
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
    return FQueue.size();
}

std::uint64_t TArchiveKeeper::Revision() const {
    const std::lock_guard lock(FMutex);
    return FRevision;
}

std::string TArchiveKeeper::Reason() const {
    const std::lock_guard lock(FMutex);
    return FReason;
}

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
    std::unique_lock lock(FMutex);
    return FIdle.wait_for(lock, std::chrono::milliseconds(maxMs),
                          [this] { return FStop || (!FPoked && !FWorking && !FOpener.Waiting()); });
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
    // Whoever waits for the end (Flush, the destructor) waits for this too.
    lock.unlock();
    Close();
    lock.lock();
    FWorking = false;
    FIdle.notify_all();
}

void TArchiveKeeper::Close() {
    bool flushed = false;
    {
        const std::lock_guard lock(FMutex);
        flushed = FFlushed;
    }
    if (!flushed) {
        // Without a close (a keeper replaced): what waits stays for the next start.
        KeepWaiting(true);
        FCopies.Release();
        return;
    }
    std::size_t mine = 0;
    {
        const std::lock_guard lock(FMutex);
        mine = FQueue.size();
    }
    FKept = KeepWaiting(true, true);
    FCopies.Release();
    if (mine == 0) return;
    const std::string name = FWaitingFile.Path().filename().string();
    if (FFileFailed)
        Log(ForCount(mine, "Archiv: {} Eintrag konnte vor dem Beenden nicht gespeichert werden.",
                     "Archiv: {} Einträge konnten vor dem Beenden nicht gespeichert werden."));
    else
        Log(fmt::format(fmt::runtime(ForCount(FKept,
                                              "Archiv: {} Eintrag wartet auf das Archiv; er ist in „{{}}“ aufbewahrt "
                                              "und wird beim nächsten Start nachgetragen.",
                                              "Archiv: {} Einträge warten auf das Archiv; sie sind in „{{}}“ "
                                              "aufbewahrt und werden beim nächsten Start nachgetragen.")),
                        name));
}

void TArchiveKeeper::Service() {
    // The turns of the last run come before anything of this one.
    if (!FReadWaitingFile) {
        FReadWaitingFile = true;
        ReadWaitingFile();
    }
    if (!EnsureOpen()) {
        KeepWaiting(true);  // the turns wait for the archive to open
        return;
    }
    const bool stored = StoreWaiting();
    const bool deleted = RunDeletes();
    // Counting reads the table: not again without a change (a lock would make it wait).
    if (stored || deleted) Recount();
}

void TArchiveKeeper::SetAsideDamaged(const std::string& failure) {
    const std::string name = FWaitingFile.Path().filename().string();
    // Kept for a look by hand; the archive itself is not touched.
    try {
        const std::filesystem::path aside = FWaitingFile.SetAside();
        Log(fmt::format("Archiv: Die Datei der wartenden Einträge „{}“ ist beschädigt ({}); sie wurde als „{}“ "
                        "beiseitegelegt, das Archiv bleibt unverändert.",
                        name, failure, aside.filename().string()));
    } catch (const std::exception& e) {
        Log(fmt::format("Archiv: Die Datei der wartenden Einträge „{}“ ist beschädigt ({}) und konnte nicht "
                        "beiseitegelegt werden: {}",
                        name, failure, e.what()));
    }
}

void TArchiveKeeper::ReadWaitingFile() {
    if (!FWaitingFile.Exists()) return;
    const std::string name = FWaitingFile.Path().filename().string();
    std::vector<TArchiveEntry> taken;
    try {
        const TArchiveCopies::TLock guard = FCopies.Lock();
        if (!FWaitingFile.Exists()) return;
        std::vector<TWaitingEntry> all;
        std::string failure;
        if (!FWaitingFile.Read(all, failure)) {
            SetAsideDamaged(failure);
            return;
        }
        // The turns of copies that are gone (and of versions that did not
        // tag them) become this copy's; a running copy's stay its own.
        std::map<std::string, bool> running;
        for (TWaitingEntry& e : all) {
            const auto [it, added] = running.try_emplace(e.Copy, false);
            if (added) it->second = FCopies.Running(e.Copy);
            if (it->second) continue;
            taken.push_back(e.Turn);
            e.Copy = FCopies.Id();
        }
        FCopies.RemoveGoneMarks();
        if (all.empty()) FWaitingFile.Remove();
        if (taken.empty()) return;
        FCopies.Mark();
        FWaitingFile.Write(all);
    } catch (const std::exception& e) {
        // Left as it is: the next start tries again.
        Log(fmt::format("Archiv: Die Datei der wartenden Einträge „{}“ konnte nicht gelesen werden: {}", name,
                        e.what()));
        return;
    }
    Log(fmt::format(fmt::runtime(ForCount(taken.size(), "Archiv: {} Eintrag aus „{{}}“ wartet auf das Archiv.",
                                          "Archiv: {} Einträge aus „{{}}“ warten auf das Archiv.")),
                    name));
    const std::lock_guard lock(FMutex);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) FQueue.push_front(TWaitingTurn{std::move(*it), true, true});
    ++FQueueGeneration;
    // Turns of this run that came before are not in the file yet.
    if (FQueue.size() == taken.size()) FFileGeneration = FQueueGeneration;
    FInFile = true;
}

std::size_t TArchiveKeeper::KeepWaiting(bool turnsWait, bool force) {
    std::vector<TArchiveEntry> mine;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(FMutex);
        generation = FQueueGeneration;
        for (const TWaitingTurn& turn : FQueue) mine.push_back(turn.Entry);
    }
    if (!force && generation == FFileGeneration) return 0;
    if (!FInFile && (mine.empty() || !turnsWait)) return 0;
    std::size_t kept = mine.size();
    try {
        const TArchiveCopies::TLock guard = FCopies.Lock();
        std::vector<TWaitingEntry> all;
        std::string failure;
        if (FWaitingFile.Exists() && !FWaitingFile.Read(all, failure)) {
            SetAsideDamaged(failure);
            all.clear();
        }
        // The other copies' turns keep their order, this copy's follow in theirs.
        std::erase_if(all, [this](const TWaitingEntry& e) { return e.Copy == FCopies.Id(); });
        if (force) {
            std::map<std::string, bool> running;
            for (const TWaitingEntry& e : all) {
                const auto [it, added] = running.try_emplace(e.Copy, false);
                if (added) it->second = FCopies.Running(e.Copy);
                kept += it->second ? 0 : 1;
            }
        }
        if (!mine.empty()) FCopies.Mark();
        for (TArchiveEntry& turn : mine) all.push_back(TWaitingEntry{std::move(turn), FCopies.Id()});
        if (all.empty()) FWaitingFile.Remove();
        else FWaitingFile.Write(all);
        FFileGeneration = generation;
        FInFile = !mine.empty();
        FFileFailed = false;
    } catch (const std::exception& e) {
        if (!FFileFailed)
            Log(fmt::format("Archiv: Die wartenden Einträge konnten nicht in „{}“ aufbewahrt werden: {}",
                            FWaitingFile.Path().filename().string(), e.what()));
        FFileFailed = true;
        return 0;
    }
    return kept;
}

bool TArchiveKeeper::EnsureOpen() {
    if (FArchive) return true;
    std::exception_ptr waitFailure;
    {
        const std::lock_guard lock(FMutex);
        if (FState == TArchiveState::asUnavailable) {
            if (!FQueue.empty()) FReason = FUnavailable;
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
            if (failure.empty()) {
                // A wait beside runs: at the start nothing has failed yet; in a
                // lock episode the turns wait for it as for the last try.
                if (FState == TArchiveState::asLocked && !FQueue.empty()) FReason = LockedText();
                return false;
            }
            FState = locked ? TArchiveState::asLocked : TArchiveState::asUnavailable;
            if (!locked) FUnavailable = failure;
            if (!FQueue.empty()) FReason = failure;
            for (TWaitingTurn& turn : FQueue) turn.Held = true;
        }
        if (!locked || !told) Log("Archiv konnte nicht geöffnet werden: " + failure);
        FLockLogged = FLockLogged || locked;
        return false;
    }
    db->SetLockWait(&FCancel);
    auto archive = std::make_unique<TChatArchive>(FFileName);
    archive->Attach(std::move(db));
    int count = -1;
    try {
        count = archive->Count();
    } catch (const std::exception&) {
        // Counted again after the next change.
    }
    FArchive = std::move(archive);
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

void TArchiveKeeper::StoreOne(const TArchiveEntry& entry, bool fromFile, bool waitForLock) {
    TSqliteDatabase& db = *FArchive->Connection();
    // The first try outlasts a moment's read of another connection (the
    // program's own listing or notes), not another program's write.
    if (waitForLock) db.SetLockWait(&FBreakWait);
    else db.SetShortLockWait(kFirstTryMs);
    try {
        if (!fromFile || !FArchive->Holds(entry)) FArchive->Add(entry);
    } catch (...) {
        db.SetLockWait(&FCancel);
        throw;
    }
    db.SetLockWait(&FCancel);
}

bool TArchiveKeeper::StoreWaiting() {
    std::size_t stored = 0;
    std::size_t held = 0;
    bool fileDone = false;
    std::string failure;
    bool locked = false;
    {
        const std::lock_guard lock(FMutex);
        if (FQueue.empty()) return false;
    }
    // A write never waits for the lister's read lock.
    const TArchiveLister::TPause pause(*FLister);
    for (;;) {
        TWaitingTurn next;
        {
            const std::lock_guard lock(FMutex);
            if (FQueue.empty()) break;
            next = FQueue.front();
        }
        // First without waiting: a turn that meets a lock is in the waiting
        // file before the keeper waits for the lock; while it waits, every new
        // turn goes there too.
        for (bool wait = false;; wait = true) {
            try {
                if (wait) {
                    FBreakWait.store(false);
                    KeepWaiting(true);
                }
                StoreOne(next.Entry, next.FromFile, wait);
                failure.clear();
                break;
            } catch (const ESqliteError& e) {
                failure = e.what();
                locked = e.IsLocked();
            } catch (const std::exception& e) {
                failure = e.what();
                locked = false;
            }
            if (!locked || FCancel.load() || (wait && !FBreakWait.load())) break;
        }
        const std::lock_guard lock(FMutex);
        if (!failure.empty()) {
            FReason = locked ? LockedText() : failure;
            for (TWaitingTurn& turn : FQueue) turn.Held = true;
            break;
        }
        held += FQueue.front().Held;
        ++stored;
        fileDone = fileDone || FQueue.front().FromFile;
        FQueue.pop_front();
        ++FQueueGeneration;
        ++FRevision;
        FReason.clear();
    }
    {
        const std::lock_guard lock(FMutex);
        if (fileDone && !FQueue.empty() && FQueue.front().FromFile) fileDone = false;
    }
    KeepWaiting(!failure.empty());
    if (held > 0)
        Log(ForCount(held, "Archiv: {} zurückgehaltener Eintrag nachgetragen.",
                     "Archiv: {} zurückgehaltene Einträge nachgetragen."));
    if (fileDone) {
        const std::string name = FWaitingFile.Path().filename().string();
        Log(FWaitingFile.Exists() ? "Archiv: Die wartenden Einträge des letzten Laufs sind im Archiv."
                                  : "Archiv: Die wartenden Einträge des letzten Laufs sind im Archiv; „" + name +
                                        "“ ist entfernt.");
    }
    // Once per lock episode; the turns wait and are tried again.
    if (!failure.empty() && (!locked || !FLockLogged)) Log("Archiv: Eintrag konnte nicht gespeichert werden: " + failure);
    if (locked) FLockLogged = true;
    else if (failure.empty()) FLockLogged = false;
    return stored > 0;
}

bool TArchiveKeeper::RunDeletes() {
    bool deleted = false;
    std::vector<std::vector<std::int64_t>> deletes;
    {
        const std::lock_guard lock(FMutex);
        deletes.swap(FDeletes);
    }
    if (deletes.empty()) return false;
    const TArchiveLister::TPause pause(*FLister);
    for (const std::vector<std::int64_t>& ids : deletes) {
        try {
            // All or nothing: a failure half-way leaves every row in place.
            TSqliteTransaction transaction(*FArchive->Connection());
            for (const std::int64_t id : ids) FArchive->Delete(id);
            transaction.Commit();
            deleted = true;
            const std::lock_guard lock(FMutex);
            ++FRevision;
        } catch (const std::exception& e) {
            Log(std::string("Archiv: Einträge konnten nicht gelöscht werden: ") + e.what());
        }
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

std::size_t TArchiveKeeper::Flush(std::chrono::steady_clock::time_point deadline) {
    {
        const std::lock_guard lock(FMutex);
        if (FFlushed) return 0;
        // One more try for what waits; nothing else is started now.
        FPoked = FPoked || !FQueue.empty() || !FDeletes.empty();
    }
    FWake.notify_all();
    {
        std::unique_lock lock(FMutex);
        FIdle.wait_until(lock, deadline, [this] {
            if (FPoked || FWorking) return false;
            const bool work = !FQueue.empty() || !FDeletes.empty();
            // An archive that will not open in this run takes nothing more.
            return !work || FState == TArchiveState::asUnavailable;
        });
        FStop = true;
        FFlushed = true;
    }
    // The deadline ends every wait at once: the statement fails as locked.
    // The keeper's thread then leaves what still waits in the waiting file.
    FCancel.store(true);
    FBreakWait.store(true);
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    FOpener.Cancel();
    return FKept;
}

}  // namespace quarvel
