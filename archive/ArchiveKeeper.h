#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/LockWaitOpener.h"
#include "archive/ArchiveCopies.h"
#include "archive/ArchiveJournal.h"
#include "archive/ArchiveLister.h"
#include "archive/ArchiveRecovery.h"
#include "archive/ArchiveRowReader.h"
#include "archive/ArchiveWaitingFile.h"
#include "archive/ChatArchive.h"

namespace quarvel {

enum class TArchiveState {
    asOpening,      // the first open is under way
    asOpen,         // connected (a turn may still wait for a lock that came later)
    asLocked,       // another program held the file locked; tried again on the next use
    asUnavailable,  // it cannot be opened for another reason, for this run
};

// The chat archive as the program keeps it: the connection, the opening (also
// while another program holds archiv.db locked), the turns that wait for it,
// the deletes, the listing, and the close. Every call returns at once except
// Flush, which waits at most until its deadline: the statements run on the
// keeper's own thread (the listing on the lister's, a row on the row
// reader's), so whoever calls never waits for a lock.
//
// A turn or a delete is in this copy's journal (TArchiveJournal) before the
// keeper waits for anything: the journal writes it on its own thread, which
// waits for nothing another process holds, and the keeper takes it out once
// the archive has it. The keeper only opens and serves one queue of jobs
// (store a turn, delete rows, count them) in the order they came, with one
// loop; a lock ends the round, and what it stopped is tried again first, with
// the next turn, on Retry and at the close. A start first takes over what
// copies that are gone left (see TArchiveRecovery) and stores it before
// anything of this run.
//
// Connections to archiv.db and how each waits for another's lock:
//
// | connection                 | thread          | waits for a lock                                  |
// |----------------------------|-----------------|---------------------------------------------------|
// | opener's (TLockWaitOpener) | keeper / beside | not at a Take; beside until opened or cancelled   |
// | keeper's (store, delete,   | keeper          | up to SQLite's busy time (5 s); the close's       |
// |   count)                   |                 |   deadline ends the wait and interrupts a statement|
// | lister's (TArchiveLister)  | lister + helpers| up to the busy time; its end stops it at once     |
// | row reader's, Get's        | reader / caller | never                                             |
//
// Files beside it: the journal and a mark of this copy (flock, held while it
// runs), both written without a lock of the folder; the folder's lock
// (TFolderLock, under a deadline) only while the shared waiting file of
// earlier versions is taken over.
class TArchiveKeeper {
public:
    using TLog = std::function<void(const std::string& line)>;
    // Something changed (state, count, waiting turns, rows, a listing): told on
    // one of the keeper's threads; the receiver reads the rest on its own.
    using TChanged = std::function<void()>;
    using TClock = std::chrono::steady_clock;

    // The close stops every wait this long before its deadline, for the
    // threads to end and the journal's last write within it.
    static constexpr std::chrono::milliseconds kCloseMargin{150};

    // listerParts: see TArchiveLister; openMark: see TArchiveCopies (tests).
    TArchiveKeeper(std::filesystem::path fileName, TLog log, TChanged changed, int listerParts = 0,
                   TOpenFunction openMark = {});
    ~TArchiveKeeper();  // a close without time: what waits stays in the journal for the next start
    TArchiveKeeper(const TArchiveKeeper&) = delete;
    TArchiveKeeper& operator=(const TArchiveKeeper&) = delete;

    // The journals of copies that are gone first, then the archive is opened.
    void Start();
    // Keeps the turn in the journal and queues it; the archive gets the turns in the order they came.
    void Add(TArchiveEntry entry);
    // Add, then waits on the caller's thread (a turn's own, never the
    // window's) until the journal's file holds the turn, at most until the
    // deadline: false when it does not yet (it waits in memory, as after a
    // failed write, and is written as soon as the file can be).
    bool AddWritten(TArchiveEntry entry, TClock::time_point deadline);
    // A locked archive, turns or deletes waiting for one, a journal that could
    // not be written: tried again now.
    void Retry();
    // Deletes the rows in one transaction, all or none, beside the caller;
    // kept in the journal like a turn until then (a delete the close leaves
    // is done at the next start). doneLine is logged once the transaction has
    // committed; a lock keeps the delete waiting with the turns, any other
    // failure is logged.
    void Delete(std::vector<std::int64_t> ids, std::string doneLine = {});
    // One row read again, never waiting for a lock: false when it is not
    // there or cannot be read now. Call from one thread only.
    bool Get(std::int64_t id, TArchiveEntry& entry);
    // One row read again beside the caller (see TArchiveRowReader); its
    // answer comes with a change notice, for TakeRow. 0 while the archive is not open.
    std::uint64_t RequestRow(std::int64_t id);
    std::optional<TArchiveRowAnswer> TakeRow();
    // A listing (see TArchiveLister); 0 while the archive is not open.
    std::uint64_t RequestListing(const std::string& filter, int maxRows);
    // The newest listing delivered since the last call.
    std::optional<TArchiveListing> TakeListing();

    TArchiveState State() const;
    // Rows in the archive as last counted; -1 while not known.
    int Count() const;
    // Turns that wait for the archive (of this run and of copies that are gone).
    std::size_t Waiting() const;
    // Deletes that wait for the archive.
    std::size_t DeletesWaiting() const;
    // Grows whenever rows are stored or deleted.
    std::uint64_t Revision() const;
    // Why turns or deletes wait (German), empty when the last try did them all.
    std::string Reason() const;
    // What the user is told while turns wait (German, lines split by "\r\n"):
    // why, and what the program then does; empty while nothing waits.
    std::string NoticeText() const;
    // The journal could not be written: what waits is kept in memory only.
    bool JournalFails() const;
    // The text for a lock held by another program.
    std::string LockedText() const;
    // Nothing to do now (a wait beside for a lock does not count).
    bool Idle() const;
    // Waits (tests, benchmarks) until the keeper has nothing left to do now
    // and the journal holds what waits.
    bool WaitIdle(int maxMs);

    // The close: what waits is tried until shortly before the deadline, then
    // every wait ends; all of it, the threads' ends and the journal's last
    // write included, within the deadline. The keeper then takes no more work.
    // Returns how many turns the journal keeps for the next start.
    std::size_t Flush(TClock::time_point deadline);
    bool Flushed() const;

    const std::filesystem::path& FileName() const { return FFileName; }
    // This copy's journal file.
    TArchiveWaitingFile WaitingFile() const { return TArchiveWaitingFile(FJournal.Path()); }
    // Waits (tests) until the journal's file is also synced.
    bool WaitJournalSynced(int maxMs) { return FJournal.WaitSynced(TClock::now() + std::chrono::milliseconds(maxMs)); }
    // The rows whose delete was asked for and has not reached the archive.
    std::vector<std::int64_t> DeletesAsked() const;

private:
    // One job of the keeper's queue: the jobs are served in the order they
    // came, by one loop on the keeper's thread.
    struct TJob {
        enum class TKind { jkStore, jkDelete, jkCount };
        TKind Kind = TKind::jkStore;
        std::uint64_t Number = 0;         // in the journal (store, delete)
        TArchiveEntry Entry;              // store
        bool Held = false;                // store: a try has failed for it already
        std::vector<std::int64_t> Ids;    // delete
        std::string DoneLine;             // delete
    };

    void Run();
    void Service();
    void Stop();
    bool EnsureOpen();
    // Each returns true when rows changed; a lock or a failed store ends the round (*stopped).
    bool StoreTakenOver(bool& stopped);
    bool ServeJobs(bool& stopped);
    // One job's try; the failure in German, *locked for another program's lock.
    std::string TryJob(const TJob& job, bool& locked);
    void Queue(TJob job);
    void QueueCount();
    void PopJob();
    // Turns, deletes or what copies that are gone left wait (FMutex held).
    bool WorkWaits() const;
    void Recount();
    void Failed(const std::string& failure, bool locked);
    void Poke();
    void Notify();
    void Log(const std::string& line) const;
    void Listed(TArchiveListing listing);

    const std::filesystem::path FFileName;
    TLog FLog;
    TChanged FChanged;
    int FListerParts = 0;

    std::atomic<bool> FCancel{false};  // ends the keeper's lock waits (the close's deadline)
    TLockWaitOpener FOpener;
    std::shared_ptr<TArchiveCopies> FCopies;  // shared with the journal's threads
    TArchiveRecovery FRecovery;
    TArchiveJournal FJournal;

    // The keeper's thread alone.
    bool FTookOver = false;
    bool FLockLogged = false;  // one log line per lock episode
    std::size_t FHeldStored = 0;  // for the log line once the turns are in
    // Set once by the keeper's thread; FConnectionMutex guards it against the close's interrupt.
    std::mutex FConnectionMutex;
    std::unique_ptr<TChatArchive> FArchive;
    // The caller's thread alone (Get).
    std::unique_ptr<TChatArchive> FReader;

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    bool FPoked = false;
    bool FWorking = false;
    bool FStop = false;
    bool FFlushed = false;
    TArchiveState FState = TArchiveState::asOpening;
    int FCount = -1;
    std::uint64_t FRevision = 0;
    std::string FReason;
    std::string FUnavailable;  // why the archive cannot be opened in this run
    std::deque<TJob> FJobs;
    std::size_t FStoresWaiting = 0;   // of FJobs
    std::size_t FDeletesWaiting = 0;  // of FJobs
    bool FCountQueued = false;
    std::exception_ptr FWaitFailure;  // how the last wait beside ended, not looked at yet
    std::unique_ptr<TArchiveLister> FLister;  // set by the keeper's thread once open
    std::optional<TArchiveListing> FListing;
    std::unique_ptr<TArchiveRowReader> FRowReader;  // made at the first row request
    std::optional<TArchiveRowAnswer> FRow;
    std::thread FThread;  // last: it starts once everything above exists
};

}  // namespace quarvel
