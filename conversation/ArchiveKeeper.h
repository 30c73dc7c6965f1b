#pragma once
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
#include "conversation/ArchiveCopies.h"
#include "conversation/ArchiveLister.h"
#include "conversation/ArchiveRowReader.h"
#include "conversation/ArchiveWaitingFile.h"
#include "conversation/ChatArchive.h"

namespace quarvel {

enum class TArchiveState {
    asOpening,      // the first open is under way
    asOpen,         // connected (a turn may still wait for a lock that came later)
    asLocked,       // another program held the file locked; tried again on the next use
    asUnavailable,  // it cannot be opened for another reason, for this run
};

// The chat archive as the program keeps it: the connection, the opening (also
// while another program holds archiv.db locked), the turns that wait for it,
// the listing, and the close. Every call returns at once except Flush, which
// waits at most until its deadline: the statements run on the keeper's own
// thread (the listing on the lister's), so whoever calls never waits for a
// lock. A turn that cannot be stored waits in order and is tried again before
// the next one, on Retry and at the close. From the moment a turn waits, the
// waiting file beside the archive holds it, tagged with this copy, and follows
// the queue until nothing waits, so that neither the close's deadline nor a
// kill loses it: a later start adds the turns of copies that are gone first
// (see TArchiveCopies), and a turn that was stored just before its copy died
// is not stored again.
class TArchiveKeeper {
public:
    // How long a turn's first try waits for a lock before it goes to the
    // waiting file (and the keeper waits for the lock beside).
    static constexpr int kFirstTryMs = 50;

    using TLog = std::function<void(const std::string& line)>;
    // Something changed (state, count, waiting turns, rows, a listing): told on
    // one of the keeper's threads; the receiver reads the rest on its own.
    using TChanged = std::function<void()>;

    // listerParts: see TArchiveLister.
    TArchiveKeeper(std::filesystem::path fileName, TLog log, TChanged changed, int listerParts = 0);
    ~TArchiveKeeper();  // ends every wait at once; what waits stays in the waiting file for the next start
    TArchiveKeeper(const TArchiveKeeper&) = delete;
    TArchiveKeeper& operator=(const TArchiveKeeper&) = delete;

    // The waiting file of the last run first, then the archive is opened.
    void Start();
    // Queues the turn; the archive gets the turns in the order they came.
    void Add(TArchiveEntry entry);
    // A locked archive, or turns waiting for one, are tried again now.
    void Retry();
    // Deletes the rows in one transaction, all or none (a failure is logged).
    void Delete(std::vector<std::int64_t> ids);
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
    // Turns that wait for the archive (of this run and the last).
    std::size_t Waiting() const;
    // Grows whenever rows are stored or deleted.
    std::uint64_t Revision() const;
    // Why turns wait (German), empty when the last try stored them all.
    std::string Reason() const;
    // The text for a lock held by another program.
    std::string LockedText() const;
    // Nothing to do now (a wait beside for a lock does not count).
    bool Idle() const;
    // Waits (tests, benchmarks) until the keeper has nothing left to do now.
    bool WaitIdle(int maxMs);

    // The close: the turns still waiting are tried until the deadline, the
    // rest stay in the waiting file; the keeper then takes no more work.
    // Returns how many turns the file keeps for the next start: this copy's
    // and those of copies that have ended (a running copy keeps its own).
    std::size_t Flush(std::chrono::steady_clock::time_point deadline);
    bool Flushed() const;

    const std::filesystem::path& FileName() const { return FFileName; }
    const TArchiveWaitingFile& WaitingFile() const { return FWaitingFile; }

private:
    void Run();
    void Service();
    void ReadWaitingFile();
    void SetAsideDamaged(const std::string& failure);
    // The waiting file follows the queue: this copy's part is rewritten when
    // turns wait (turnsWait) or the file holds some of them already. force at
    // the close: rewritten in any case, and the turns kept for the next start
    // are counted.
    std::size_t KeepWaiting(bool turnsWait, bool force = false);
    void Close();
    bool EnsureOpen();
    bool StoreWaiting();  // true when rows were stored
    // Stores one turn; a turn from the waiting file that is in the archive
    // already (its copy died right after storing it) is not stored again.
    void StoreOne(const TArchiveEntry& entry, bool fromFile, bool waitForLock);
    bool RunDeletes();    // true when rows were deleted
    void Recount();
    void Poke();
    void Notify();
    void Log(const std::string& line) const;
    void Listed(TArchiveListing listing);

    const std::filesystem::path FFileName;
    const TArchiveWaitingFile FWaitingFile;
    TLog FLog;
    TChanged FChanged;
    int FListerParts = 0;

    std::atomic<bool> FCancel{false};  // ends the keeper's lock waits (the close's deadline)
    // Ends a store's wait for the lock: the queue changed (the waiting file
    // follows it first), or the close has come.
    std::atomic<bool> FBreakWait{false};
    TLockWaitOpener FOpener;
    TArchiveCopies FCopies;

    // The keeper's thread alone.
    std::unique_ptr<TChatArchive> FArchive;
    bool FReadWaitingFile = false;
    bool FLockLogged = false;  // one log line per lock episode
    std::uint64_t FFileGeneration = 0;  // of the queue, as the waiting file holds it
    bool FInFile = false;               // the waiting file holds turns of this copy
    bool FFileFailed = false;           // one log line until writing it works again
    std::size_t FKept = 0;              // the close's answer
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
    struct TWaitingTurn {
        TArchiveEntry Entry;
        bool Held = false;      // a try has failed for it already (or it came from the waiting file)
        bool FromFile = false;  // taken over from a copy that is gone
    };
    std::deque<TWaitingTurn> FQueue;
    std::uint64_t FQueueGeneration = 0;  // grows with every change of FQueue
    std::exception_ptr FWaitFailure;  // how the last wait beside ended, not looked at yet
    std::vector<std::vector<std::int64_t>> FDeletes;
    std::unique_ptr<TArchiveLister> FLister;  // set by the keeper's thread once open
    std::optional<TArchiveListing> FListing;
    std::unique_ptr<TArchiveRowReader> FRowReader;  // made at the first row request
    std::optional<TArchiveRowAnswer> FRow;
    std::thread FThread;  // last: it starts once everything above exists
};

}  // namespace quarvel
