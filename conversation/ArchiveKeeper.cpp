#include "conversation/ArchiveKeeper.h"

#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace quarvel {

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
          }) {
    FThread = std::thread([this] { Run(); });
}

TArchiveKeeper::~TArchiveKeeper() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FCancel.store(true);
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
        FQueue.push_back(TWaitingTurn{std::move(entry), false});
    }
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
    FWorking = false;
    FIdle.notify_all();
}

void TArchiveKeeper::Service() {
    // The turns of the last run come before anything of this one.
    if (!FReadWaitingFile) {
        FReadWaitingFile = true;
        ReadWaitingFile();
    }
    if (!EnsureOpen()) return;
    const bool stored = StoreWaiting();
    const bool deleted = RunDeletes();
    // Counting reads the table: not again without a change (a lock would make it wait).
    if (stored || deleted) Recount();
}

void TArchiveKeeper::ReadWaitingFile() {
    if (!FWaitingFile.Exists()) return;
    const std::string name = FWaitingFile.Path().filename().string();
    std::vector<TArchiveEntry> entries;
    std::string failure;
    if (!FWaitingFile.Read(entries, failure)) {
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
        return;
    }
    if (entries.empty()) {
        FWaitingFile.Remove();
        return;
    }
    Log(fmt::format("Archiv: {} Einträge aus „{}“ warten auf das Archiv.", entries.size(), name));
    const std::lock_guard lock(FMutex);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) FQueue.push_front(TWaitingTurn{std::move(*it), true});
    FFromFile = entries.size();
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
        TArchiveEntry next;
        {
            const std::lock_guard lock(FMutex);
            if (FQueue.empty()) break;
            next = FQueue.front().Entry;
        }
        try {
            FArchive->Add(next);
        } catch (const ESqliteError& e) {
            failure = e.what();
            locked = e.IsLocked();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        const std::lock_guard lock(FMutex);
        if (!failure.empty()) {
            FReason = locked ? LockedText() : failure;
            for (TWaitingTurn& turn : FQueue) turn.Held = true;
            break;
        }
        held += FQueue.front().Held;
        ++stored;
        FQueue.pop_front();
        ++FRevision;
        FReason.clear();
        if (FFromFile > 0 && --FFromFile == 0) fileDone = true;
    }
    if (held > 0) Log(fmt::format("Archiv: {} zurückgehaltene Einträge nachgetragen.", held));
    if (fileDone) {
        FWaitingFile.Remove();
        Log("Archiv: Die wartenden Einträge des letzten Laufs sind im Archiv; „" +
            FWaitingFile.Path().filename().string() + "“ ist entfernt.");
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
    FCancel.store(true);
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    FOpener.Cancel();
    // A close that came before the keeper had read the last run's file keeps those first.
    if (!FReadWaitingFile) {
        FReadWaitingFile = true;
        ReadWaitingFile();
    }
    std::vector<TArchiveEntry> left;
    std::size_t fromFile = 0;
    {
        const std::lock_guard lock(FMutex);
        for (TWaitingTurn& turn : FQueue) left.push_back(std::move(turn.Entry));
        fromFile = FFromFile;
        FQueue.clear();
    }
    if (left.empty()) return 0;
    // A second copy of the program may have kept its own waiting turns in the
    // file since this one read it: they stay, ahead of this run's. The file
    // still holds what this run took from it, so those are not written twice.
    std::vector<TArchiveEntry> kept;
    std::string failure;
    if (FWaitingFile.Exists() && FWaitingFile.Read(kept, failure)) {
        kept.insert(kept.end(), std::make_move_iterator(left.begin() + static_cast<std::ptrdiff_t>(fromFile)),
                    std::make_move_iterator(left.end()));
        left = std::move(kept);
        fromFile = 0;
    }
    try {
        FWaitingFile.Write(left);
        Log(fmt::format("Archiv: {} Einträge warten auf das Archiv; sie sind in „{}“ aufbewahrt und werden beim "
                        "nächsten Start nachgetragen.",
                        left.size(), FWaitingFile.Path().filename().string()));
    } catch (const std::exception& e) {
        Log(fmt::format("Archiv: {} Einträge konnten vor dem Beenden nicht gespeichert werden: {}",
                        left.size() - fromFile, e.what()));
    }
    return left.size();
}

}  // namespace quarvel
