/*
 * The keeper runs one worker thread that opens the archive and serves a job queue, while callers
 * only record work and read state under FMutex. Add and Delete put each job in the journal first,
 * then queue it and set FPoked. Run wakes on FPoked, clears it, calls Service, and signals FIdle
 * when the round ends. Service takes over what departed copies left, opens the archive through the
 * opener, stores the taken-over turns and serves the queue. Stop sets FStop and FCancel,
 * interrupts a running statement, joins the thread, and then drops the lister and row reader.
 */
#include "archive/ArchiveKeeper.h"

#include <utility>

#include <fmt/format.h>

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// A keeper dropped without a close gives its journal's last write this long.
constexpr auto kDropWait = std::chrono::milliseconds(500);
}  // namespace

TArchiveKeeper::TArchiveKeeper(std::filesystem::path fileName, TLog log, TChanged changed, int listerParts,
                               TOpenFunction openMark)
    : FFileName(std::move(fileName)),
      FLog(std::move(log)),
      FChanged(std::move(changed)),
      FListerParts(listerParts),
      FOpener(
          [this](const std::atomic<bool>* cancelWait) {
              // The connection's lock wait is cleared before it is handed over. EnsureOpen sets it
              // to FCancel once the keeper takes the connection.
              std::unique_ptr<TSqliteDatabase> db = TChatArchive::Connect(FFileName, cancelWait);
              db->SetLockWait(nullptr);
              return db;
          },
          [this](std::exception_ptr failure) {
              {
                  const std::lock_guard lock(FMutex);
                  // Kept for EnsureOpen to rethrow in its next round, and Poke makes sure that
                  // round happens.
                  FWaitFailure = failure;
              }
              Poke();
          }),
      FCopies(std::make_shared<TArchiveCopies>(FFileName, [this](const std::string& line) { Log(line); },
                                               std::move(openMark))),
      FRecovery(FFileName, FCopies, FCancel, [this](const std::string& line) { Log(line); }),
      FJournal(
          FCopies, [this](const std::string& line) { Log(line); }, [this] { Notify(); }) {
    // The thread does nothing until a Poke, such as Start's, sets FPoked.
    FThread = std::thread([this] { Run(); });
}

TArchiveKeeper::~TArchiveKeeper() {
    // Stop joins the keeper thread first, so ServeJobs can no longer call Done or DeleteDone on
    // the journal while it closes.
    Stop();
    // The journal's last write, bounded, comes before the mark goes (a Flush did it already).
    FJournal.Close(TClock::now() + kDropWait);
}

void TArchiveKeeper::Stop() {
    {
        const std::lock_guard lock(FMutex);
        // Set under FMutex so Run's wait predicate cannot miss it between its check and its wait.
        FStop = true;
    }
    FCancel.store(true);
    {
        // A statement that runs (not one that waits: FCancel ends that) ends now.
        const std::lock_guard lock(FConnectionMutex);
        // Takes FConnectionMutex because EnsureOpen publishes FArchive under the same mutex from
        // the keeper thread.
        if (FArchive && FArchive->Connection()) FArchive->Connection()->Interrupt();
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    FOpener.Cancel();
    std::unique_ptr<TArchiveLister> lister;
    std::unique_ptr<TArchiveRowReader> rowReader;
    {
        // Their answer callbacks (Listed and the row lambda) take FMutex, so they are only moved
        // out here and destroyed after the lock is released.
        const std::lock_guard lock(FMutex);
        lister = std::move(FLister);
        rowReader = std::move(FRowReader);
    }
    // Outside the lock: their last answers may still be on the way in.
    lister.reset();
    rowReader.reset();
}

// Start only pokes; take-over and open both happen in the first Service round.
void TArchiveKeeper::Start() { Poke(); }

void TArchiveKeeper::Add(TArchiveEntry entry) {
    {
        const std::lock_guard lock(FMutex);
        // Once Flush has set FFlushed, a new turn is neither journaled nor queued.
        if (FFlushed) return;
        // In the journal before the keeper's thread hears of it.
        TJob job;
        // The journal number ties the job to its record; ServeJobs passes it to Done once the
        // archive holds the turn.
        job.Number = FJournal.Add(entry);
        job.Entry = std::move(entry);
        Queue(std::move(job));
    }
    Poke();
}

bool TArchiveKeeper::AddWritten(TArchiveEntry entry, TClock::time_point deadline) {
    Add(std::move(entry));
    // The turn is queued either way; true only once the journal reports it written by the
    // deadline.
    return FJournal.WaitWritten(deadline);
}

void TArchiveKeeper::Retry() {
    FJournal.Retry();
    Poke();
}

void TArchiveKeeper::Delete(std::vector<std::int64_t> ids, std::string doneLine) {
    // An empty list journals and queues nothing.
    if (ids.empty()) return;
    {
        const std::lock_guard lock(FMutex);
        if (FFlushed) return;
        // In the journal before the keeper's thread hears of it.
        TJob job;
        job.Kind = TJob::TKind::jkDelete;
        job.Number = FJournal.AddDelete(ids);
        job.Ids = std::move(ids);
        job.DoneLine = std::move(doneLine);
        Queue(std::move(job));
    }
    Poke();
}

std::vector<std::int64_t> TArchiveKeeper::DeletesAsked() const {
    const std::lock_guard lock(FMutex);
    std::vector<std::int64_t> ids;
    // Store and count jobs carry no Ids, so only deletes contribute, in queue order and with
    // duplicates kept.
    for (const TJob& job : FJobs) ids.insert(ids.end(), job.Ids.begin(), job.Ids.end());
    return ids;
}

bool TArchiveKeeper::Get(std::int64_t id, TArchiveEntry& entry) {
    // FReader belongs to the caller's thread alone, so Get must always be called from the same
    // thread.
    if (State() != TArchiveState::asOpen) return false;
    return ReadArchiveRowNoWait(FReader, FFileName, id, entry);
}

std::uint64_t TArchiveKeeper::RequestRow(std::int64_t id) {
    const std::lock_guard lock(FMutex);
    // Returns 0 while the archive is not open or after Stop; the reader is created at the first
    // request.
    if (FState != TArchiveState::asOpen || FStop) return 0;
    if (!FRowReader)
        FRowReader = std::make_unique<TArchiveRowReader>(FFileName, [this](TArchiveRowAnswer answer) {
            {
                const std::lock_guard lock(FMutex);
                // A later answer replaces one not yet taken, so only the newest answer is kept.
                FRow = std::move(answer);
            }
            Notify();
        });
    return FRowReader->Request(id);
}

std::optional<TArchiveRowAnswer> TArchiveKeeper::TakeRow() {
    const std::lock_guard lock(FMutex);
    // The exchange leaves FRow empty, so each answer is taken once.
    return std::exchange(FRow, std::nullopt);
}

std::uint64_t TArchiveKeeper::RequestListing(const std::string& filter, int maxRows) {
    const std::lock_guard lock(FMutex);
    // FLister is set only after a successful open, so this returns 0 until then.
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
    // Queued stores of this run plus the turns the recovery still holds from departed copies.
    return FStoresWaiting + FRecovery.Waiting();
}

std::size_t TArchiveKeeper::DeletesWaiting() const {
    const std::lock_guard lock(FMutex);
    return FDeletesWaiting;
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
    // Each getter takes FMutex separately, so the values may come from slightly different moments.
    // Nothing waiting means no notice, even when a reason is still set.
    if (Waiting() == 0 && DeletesWaiting() == 0) return {};
    // A journal failure takes precedence. With reason "X" and journal failure "Y", the text joins
    // them as "X Y".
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
    // Unlike WaitIdle, this ignores a lock wait the opener is still running.
    return !FPoked && !FWorking;
}

bool TArchiveKeeper::WaitIdle(int maxMs) {
    // All three waits share this deadline; with maxMs 200, the whole call takes at most about 200
    // ms.
    const auto deadline = TClock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            if (!FIdle.wait_until(lock, deadline,
                                  [this] { return FStop || (!FPoked && !FWorking && !FOpener.Waiting()); }))
                return false;
        }
        // A journal that failed counts as done: what waits is then kept in memory, and waiting
        // longer would not change that.
        if (!FJournal.WaitWritten(deadline) && FJournal.Failure().empty()) return false;
        const std::lock_guard lock(FMutex);
        // Checked again because a Poke during the journal wait starts another round; in that case
        // the loop waits again.
        if (FStop || (!FPoked && !FWorking)) return true;
    }
}

void TArchiveKeeper::Poke() {
    {
        const std::lock_guard lock(FMutex);
        // Set under FMutex before the notify, so Run cannot check the predicate and then sleep
        // through this wake.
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
        // Cleared before Service, so a Poke arriving during the round causes one more round.
        FPoked = false;
        FWorking = true;
        lock.unlock();
        Service();
        Notify();
        lock.lock();
        FWorking = false;
        FIdle.notify_all();
    }
    // Clears FWorking and wakes FIdle so that waits in Flush and WaitIdle end after a stop.
    FWorking = false;
    FIdle.notify_all();
}

void TArchiveKeeper::Service() {
    // The turns of copies that are gone come before anything of this run.
    if (!FTookOver) FTookOver = FRecovery.TakeOver();
    // While the archive is closed, every queued job stays in the queue for a later round.
    if (!EnsureOpen()) return;
    bool stopped = false;
    if (StoreTakenOver(stopped)) QueueCount();
    if (!stopped) ServeJobs(stopped);
    const std::lock_guard lock(FMutex);
    // The reason is cleared only when the round ran to the end and nothing taken over is left.
    if (!stopped && FRecovery.Empty()) FReason.clear();
}

bool TArchiveKeeper::EnsureOpen() {
    if (FArchive) return true;
    std::exception_ptr waitFailure;
    {
        const std::lock_guard lock(FMutex);
        // Unavailable is final for this run; the saved reason is shown only while work waits.
        if (FState == TArchiveState::asUnavailable) {
            if (FStoresWaiting > 0 || !FRecovery.Empty()) FReason = FUnavailable;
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
        // Take gives null while the wait beside still runs. No connection and no wait running is
        // treated as locked.
        db = FOpener.Take();
        locked = !db && !FOpener.Waiting();
    } catch (const ESqliteError& e) {
        failure = e.what();
        locked = e.IsLocked();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!db) {
        // A lock always replaces the raw message with LockedText.
        if (locked) failure = LockedText();
        const bool told = FLockLogged;
        {
            const std::lock_guard lock(FMutex);
            const bool waits = WorkWaits();
            // No failure means the wait beside still runs; the state stays as it is, asOpening at
            // the start.
            if (failure.empty()) {
                // A wait beside runs: at the start nothing has failed yet; in a
                // lock episode the turns wait for it as for the last try.
                if (FState == TArchiveState::asLocked && waits) FReason = LockedText();
                return false;
            }
            // asLocked is tried again on the next use; asUnavailable stops all later opens through
            // the check above.
            FState = locked ? TArchiveState::asLocked : TArchiveState::asUnavailable;
            if (!locked) FUnavailable = failure;
            if (waits) FReason = failure;
            // Marks every queued store as held, so ServeJobs counts it in the held line once it is
            // stored.
            for (TJob& job : FJobs) job.Held = job.Kind == TJob::TKind::jkStore;
        }
        // A lock is logged once per episode; any other failure is always logged.
        if (!locked || !told) Log("Archiv konnte nicht geöffnet werden: " + failure);
        FLockLogged = FLockLogged || locked;
        return false;
    }
    // From here on, the keeper's lock waits end when FCancel is set by Stop.
    db->SetLockWait(&FCancel);
    auto archive = std::make_unique<TChatArchive>(FFileName);
    archive->Attach(std::move(db));
    {
        const std::lock_guard lock(FConnectionMutex);
        FArchive = std::move(archive);
    }
    int count = -1;
    try {
        // On failure FCount stays -1 until a count job runs after the next change.
        count = FArchive->Count();
    } catch (const std::exception&) {
        // Counted again after the next change.
    }
    // A successful open ends the lock episode, so the next lock is logged again.
    FLockLogged = false;
    Log(fmt::format("Archiv geöffnet: {} ({} Einträge)", FFileName.string(), count));
    auto lister = std::make_unique<TArchiveLister>(
        FFileName, [this](TArchiveListing listing) { Listed(std::move(listing)); }, FListerParts);
    // The lister, the asOpen state and the count appear together under FMutex, so RequestListing
    // and RequestRow see them as one change.
    const std::lock_guard lock(FMutex);
    FLister = std::move(lister);
    FState = TArchiveState::asOpen;
    FCount = count;
    return true;
}

}  // namespace quarvel
