#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "archive/ArchiveCopies.h"
#include "archive/ArchiveWaitingFile.h"

namespace quarvel {

// This copy's turns that are not yet in the archive, kept in a file of its own
// beside it ("archiv-wartend-<copy>.json", see TArchiveCopies) from the moment
// they are handed in until the archive has them, so that neither a lock, the
// close's deadline nor a kill loses one: a later start takes the file over.
// It is written on a thread of its own that waits for nothing but its own
// file (no lock another process can hold), at once after every change, so a
// turn is in the file a moment after it is handed in, whatever the keeper waits
// for meanwhile. A write that fails (a full disk) keeps the turns in memory
// and is tried again with every change and on Retry.
class TArchiveJournal {
public:
    using TClock = std::chrono::steady_clock;
    using TLog = std::function<void(const std::string& line)>;
    // Writing failed or works again: told on the journal's thread.
    using TChanged = std::function<void()>;

    TArchiveJournal(TArchiveCopies& copies, TLog log, TChanged changed);
    ~TArchiveJournal();  // one last write of what changed, then the thread ends
    TArchiveJournal(const TArchiveJournal&) = delete;
    TArchiveJournal& operator=(const TArchiveJournal&) = delete;

    // Keeps the turn; returns its number for Done.
    std::uint64_t Add(const TArchiveEntry& turn);
    // The archive has the turn: it leaves the file.
    void Done(std::uint64_t number);
    // A failed write is tried again now.
    void Retry();
    // Waits until the file holds what was handed in, or a write of it has
    // failed, at most until the deadline: false when the file does not hold it.
    bool WaitWritten(TClock::time_point deadline);

    std::filesystem::path Path() const;
    // Turns kept (in the file, or in memory while writing fails).
    std::size_t Pending() const;
    // Why the last write failed (German); empty while the file holds the turns.
    std::string Failure() const;

private:
    void Run();
    void WriteOnce();

    TArchiveCopies& FCopies;
    const TArchiveWaitingFile FFile;
    TLog FLog;
    TChanged FChanged;

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FWritten;
    std::map<std::uint64_t, TArchiveEntry> FTurns;  // by number: in the order they came
    std::uint64_t FNext = 1;
    std::uint64_t FGeneration = 0;         // grows with every change of FTurns
    std::uint64_t FWrittenGeneration = 0;  // as the file holds it
    std::uint64_t FTriedGeneration = 0;    // of the last failed write: not again without a change or Retry
    bool FInFile = false;                  // the file exists
    std::string FFailure;
    bool FStop = false;
    std::thread FThread;  // last: it starts once everything above exists
};

}  // namespace quarvel
