#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveRowText.h"
#include "archive/ChatArchive.h"

namespace quarvel {

// The answer to one listing request.
struct TArchiveListing {
    std::uint64_t Generation = 0;
    std::string Filter;  // as requested, untrimmed
    std::vector<TArchiveEntry> Entries;
    std::vector<TArchiveRowText> Rows;  // what each entry's row shows, in the same order
    std::exception_ptr Failure;  // the archive's error (German); empty when the listing succeeded
};

// Lists the archive on a thread of its own, through connections of its own, so
// that searching a large archive never blocks the window. A search reads the
// whole table; it is split by id over a few connections that read side by side
// and joined again, newest part first. Only the newest request counts: a newer
// one interrupts the query still running, and the answer to an older one is
// never delivered.
class TArchiveLister {
public:
    // Called on the lister's thread; the receiver hands the listing to its own thread.
    using TDeliver = std::function<void(TArchiveListing listing)>;

    // parts: how many connections share a search (0: one per spare processor, at most 4).
    TArchiveLister(std::filesystem::path fileName, TDeliver deliver, int parts = 0);
    ~TArchiveLister();  // ends the running query and any wait for a lock at once, and waits for the thread
    TArchiveLister(const TArchiveLister&) = delete;
    TArchiveLister& operator=(const TArchiveLister&) = delete;

    // Replaces any earlier request; returns its generation (increasing from 1).
    std::uint64_t Request(const std::string& filter, int maxRows);
    std::uint64_t Latest() const;

    // While a pause lives, no query runs, and one in flight is interrupted and
    // repeated afterwards: a write on another connection then never waits for
    // the lister's read lock.
    class TPause {
    public:
        explicit TPause(TArchiveLister& lister);
        ~TPause();
        TPause(const TPause&) = delete;
        TPause& operator=(const TPause&) = delete;

    private:
        TArchiveLister& FLister;
    };

private:
    void Run();
    void InterruptLocked();
    std::vector<TArchiveEntry> Search(const std::string& filter, int maxRows);

    std::filesystem::path FFileName;
    TDeliver FDeliver;
    int FParts = 1;
    std::vector<std::unique_ptr<TChatArchive>> FArchives;  // the thread's connections, opened by it
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::uint64_t FLatest = 0;       // generation of the newest request
    std::uint64_t FDone = 0;         // newest generation answered (or superseded while running)
    std::string FFilter;
    int FMaxRows = 0;
    int FPauses = 0;
    bool FStop = false;
    // Set at the end: a connection's wait for another program's lock ends at
    // once (an interrupt does not end SQLite's busy wait).
    std::atomic<bool> FEndWait{false};
    bool FRunning = false;           // a query runs on FConnection
    std::vector<TSqliteDatabase*> FConnections;  // for interrupting, while they live
    std::thread FThread;
};

}  // namespace quarvel
