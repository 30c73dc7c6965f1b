// The keeper's queue: turns to store, rows to delete and counts, served in
// the order they came by one loop on the keeper's thread; a lock ends the
// round, and the job it stopped is first in line for the next.
#include "archive/ArchiveKeeper.h"

#include "archive/ArchiveCounts.h"

namespace quarvel {

void TArchiveKeeper::Queue(TJob job) {
    FStoresWaiting += job.Kind == TJob::TKind::jkStore;
    FDeletesWaiting += job.Kind == TJob::TKind::jkDelete;
    FJobs.push_back(std::move(job));
}

void TArchiveKeeper::QueueCount() {
    // Counting reads the table: once for the changes before it, not again without one.
    const std::lock_guard lock(FMutex);
    if (FCountQueued) return;
    FCountQueued = true;
    TJob job;
    job.Kind = TJob::TKind::jkCount;
    FJobs.push_back(std::move(job));
}

void TArchiveKeeper::PopJob() {
    const TJob::TKind kind = FJobs.front().Kind;
    FStoresWaiting -= kind == TJob::TKind::jkStore;
    FDeletesWaiting -= kind == TJob::TKind::jkDelete;
    FCountQueued = FCountQueued && kind != TJob::TKind::jkCount;
    FJobs.pop_front();
}

bool TArchiveKeeper::WorkWaits() const { return FStoresWaiting > 0 || FDeletesWaiting > 0 || !FRecovery.Empty(); }

void TArchiveKeeper::Failed(const std::string& failure, bool locked) {
    {
        const std::lock_guard lock(FMutex);
        FReason = locked ? LockedText() : failure;
        for (TJob& job : FJobs) job.Held = job.Kind == TJob::TKind::jkStore;
    }
    // Once per lock episode; what waits is tried again.
    if (!locked || !FLockLogged) Log("Archiv: Eintrag konnte nicht gespeichert werden: " + failure);
    FLockLogged = FLockLogged || locked;
}

bool TArchiveKeeper::StoreTakenOver(bool& stopped) {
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
        Failed(round.Failure, round.Locked);
        stopped = true;  // nothing further this round: the next one tries again
    }
    return round.Changed;
}

std::string TArchiveKeeper::TryJob(const TJob& job, bool& locked) {
    // A write never waits for the lister's read lock.
    const TArchiveLister::TPause pause(*FLister);
    try {
        if (job.Kind == TJob::TKind::jkStore) {
            FArchive->Add(job.Entry);
        } else {
            // All or nothing: a failure half-way leaves every row in place.
            TSqliteTransaction transaction(*FArchive->Connection());
            for (const std::int64_t id : job.Ids) FArchive->Delete(id);
            transaction.Commit();
        }
    } catch (const ESqliteError& e) {
        locked = e.IsLocked();
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

bool TArchiveKeeper::ServeJobs(bool& stopped) {
    bool changed = false;
    for (;;) {
        const TJob* next = nullptr;
        {
            const std::lock_guard lock(FMutex);
            if (FJobs.empty()) break;
            // Only this thread takes jobs out, and a deque keeps its elements in
            // place while others are appended: read without a copy or the lock.
            next = &FJobs.front();
        }
        const TJob& job = *next;
        if (job.Kind == TJob::TKind::jkCount) {
            // A failure leaves the count as it was until the next change.
            if (!FCancel.load()) Recount();
            const std::lock_guard lock(FMutex);
            PopJob();
            continue;
        }
        bool locked = false;
        const std::string failure = TryJob(job, locked);
        const bool store = job.Kind == TJob::TKind::jkStore;
        if (store && !failure.empty()) {
            // The turn waits, first in line; so does everything after it.
            Failed(failure, locked);
            stopped = true;
            break;
        }
        if (locked) {
            // The delete waits for the next try, first in line.
            {
                const std::lock_guard lock(FMutex);
                FReason = LockedText();
            }
            if (!FLockLogged)
                Log("Archiv: Einträge konnten noch nicht gelöscht werden: " + LockedText() +
                    " Es wird erneut versucht.");
            FLockLogged = true;
            stopped = true;
            break;
        }
        if (store) FJournal.Done(job.Number);
        else FJournal.DeleteDone(job.Number);
        // Only now is it true; a delete that failed otherwise is given up.
        const std::string line = !failure.empty() ? "Archiv: Einträge konnten nicht gelöscht werden: " + failure
                                                  : job.DoneLine;
        {
            const std::lock_guard lock(FMutex);
            FHeldStored += store && job.Held;
            if (failure.empty()) ++FRevision;
            PopJob();  // job is gone from here on
        }
        if (!line.empty()) Log(line);
        if (failure.empty()) {
            changed = true;
            FLockLogged = false;  // the archive took a change: a lock met later is a new one
            QueueCount();
        }
    }
    bool allStored = false;
    {
        const std::lock_guard lock(FMutex);
        allStored = FStoresWaiting == 0 && FRecovery.Empty();
    }
    if (allStored && FHeldStored > 0) {
        Log(ForCount(FHeldStored, "Archiv: {} zurückgehaltener Eintrag nachgetragen.",
                     "Archiv: {} zurückgehaltene Einträge nachgetragen."));
        FHeldStored = 0;
    }
    return changed;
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
