#pragma once
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "archive/ArchiveCopies.h"
#include "archive/ChatArchive.h"

namespace quarvel {

// What copies of the program that are gone left beside the archive: their
// journals (see TArchiveJournal) and the one shared file of earlier versions.
// A start takes each over by one rename to this copy's name (so of two copies
// that start together only one gets it), reads it once to count its turns and
// set damaged entries aside, and later stores its turns, leaving out a turn
// that its copy stored just before it died, and does its deletes. Runs on the
// keeper's thread; the cancel flag (the close's deadline) ends every step.
class TArchiveRecovery {
public:
    using TLog = std::function<void(const std::string& line)>;

    TArchiveRecovery(std::filesystem::path archiveFile, std::shared_ptr<TArchiveCopies> copies,
                     const std::atomic<bool>& cancel, TLog log);

    // The files of copies that are gone become this copy's: true when done,
    // false when it is to be tried again (a folder lock, the close).
    bool TakeOver();

    // One round of storing what the files taken over hold, oldest file first.
    struct TRound {
        bool Changed = false;     // rows were added or deleted
        std::size_t Stored = 0;   // turns of files now done
        std::string Failure;      // what ended the round early (German)
        bool Locked = false;      // that was another program's lock
    };
    TRound Store(TChatArchive& archive);

    // Turns that wait in the files taken over. Any thread.
    std::size_t Waiting() const;
    bool Empty() const;

private:
    struct TTaken {
        std::filesystem::path File;  // renamed to this copy's name: nobody else takes it
        std::string Name;            // as it was found, for the log
        std::size_t Turns = 0;       // good entries in it
        bool Keep = false;           // set aside damaged: stays once its turns are stored
    };

    bool TakeOverShared();
    // Reads a file taken over once: counts, sets aside, bounds.
    void Check(const std::filesystem::path& file, const std::string& name);
    void Log(const std::string& line) const;

    const std::filesystem::path FArchiveFile;
    std::shared_ptr<TArchiveCopies> FCopies;
    const std::atomic<bool>& FCancel;
    TLog FLog;
    // The keeper's thread alone.
    bool FMarkTold = false;    // this copy's mark could not be made: said once
    bool FSharedTold = false;  // the shared file waits for a copy of an earlier version: said once
    int FTakenNumber = 0;
    int FSharedTries = 0;
    mutable std::mutex FMutex;
    std::deque<TTaken> FTaken;
};

}  // namespace quarvel
