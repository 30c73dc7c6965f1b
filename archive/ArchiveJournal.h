#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveCopies.h"
#include "archive/ArchiveWaitingFile.h"

namespace quarvel {

// This copy's turns and deletes that have not reached the archive, kept in a
// file of its own beside it ("archiv-wartend-<copy>.json", see TArchiveCopies
// and TArchiveWaitingFile) from the moment they are handed in until the
// archive has them, so that neither a lock, the close's deadline nor a kill
// loses one: a later start takes the file over.
//
// Two threads of its own, which wait for nothing but this file: the writer
// appends each new turn or delete with one write the moment it comes (a kill
// right after finds it in the file), and the syncer then makes it durable
// (fdatasync, and the folder for a new file). So a turn never queues behind
// the sync of an earlier one, however busy the disk. Once nothing waits the
// file goes. A write or sync that fails (a full disk, EIO, a quota) keeps
// everything in memory, is told once, and the file is then replaced whole
// through WriteFileAtomic with every change and on Retry until it works.
class TArchiveJournal {
public:
    using TClock = std::chrono::steady_clock;
    using TLog = std::function<void(const std::string& line)>;
    // Writing failed or works again: told on the journal's thread.
    using TChanged = std::function<void()>;

    // What the file holds once the journal has closed.
    struct TClosed {
        std::size_t KeptTurns = 0;    // in the file: the next start stores them
        std::size_t LostTurns = 0;    // in no file
        std::size_t KeptDeletes = 0;
        std::size_t LostDeletes = 0;
        std::string Failure;  // why the rest is in no file (German)
    };

    TArchiveJournal(std::shared_ptr<TArchiveCopies> copies, TLog log, TChanged changed);
    ~TArchiveJournal();  // a close without time left: what the file holds stays
    TArchiveJournal(const TArchiveJournal&) = delete;
    TArchiveJournal& operator=(const TArchiveJournal&) = delete;

    // Keeps the turn; returns its number for Done.
    std::uint64_t Add(const TArchiveEntry& turn);
    // The archive has the turns up to this number (they reach it in order).
    void Done(std::uint64_t number);
    // Keeps a delete of these rows; returns its number for DeleteDone.
    std::uint64_t AddDelete(const std::vector<std::int64_t>& ids);
    // The deletes up to this number are done (or given up); in order too.
    void DeleteDone(std::uint64_t number);
    // A failed write is tried again now.
    void Retry();
    // Waits until the file holds what was handed in, or a write of it has
    // failed, at most until the deadline: false when the file does not hold it.
    bool WaitWritten(TClock::time_point deadline);
    // Waits (tests) until what the file holds is also synced.
    bool WaitSynced(TClock::time_point deadline);
    // The last write and sync, then the threads end; all within the deadline
    // (a thread still inside a system call then ends by itself later, telling
    // no one). Nothing is taken afterwards. Once only.
    TClosed Close(TClock::time_point deadline);

    std::filesystem::path Path() const;
    // Turns kept (in the file, or in memory while writing fails).
    std::size_t Pending() const;
    // Why the last write failed (German); empty while the file holds what waits.
    std::string Failure() const;

    struct TState;

private:
    std::shared_ptr<TState> FState;
    bool FClosed = false;
};

}  // namespace quarvel
