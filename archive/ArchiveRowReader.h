#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/ChatArchive.h"

namespace quarvel {

// The answer to one row request.
struct TArchiveRowAnswer {
    std::uint64_t Generation = 0;
    std::int64_t ID = 0;
    // False when the row is not there or could not be read now (another
    // program holds the file locked); Entry is then empty.
    bool Found = false;
    TArchiveEntry Entry;
};

// One row read by its id through reader, a connection that never waits for a
// lock (opened on first use, dropped after a failure so that the next read
// opens it again): false when the row is not there or cannot be read now.
bool ReadArchiveRowNoWait(std::unique_ptr<TChatArchive>& reader, const std::filesystem::path& fileName,
                          std::int64_t id, TArchiveEntry& entry);

// Reads one row of the archive again by its id on a thread of its own, through
// a connection of its own that never waits for a lock, so that choosing a row
// never keeps the window from its events. Only the newest request counts: the
// answer to a request that a newer one replaced is never delivered.
class TArchiveRowReader {
public:
    // Called on the reader's thread; the receiver hands the answer to its own thread.
    using TDeliver = std::function<void(TArchiveRowAnswer answer)>;

    TArchiveRowReader(std::filesystem::path fileName, TDeliver deliver);
    ~TArchiveRowReader();  // waits for the read under way (it never waits for a lock)
    TArchiveRowReader(const TArchiveRowReader&) = delete;
    TArchiveRowReader& operator=(const TArchiveRowReader&) = delete;

    // Replaces any earlier request; returns its generation (increasing from 1).
    std::uint64_t Request(std::int64_t id);

private:
    void Run();
    TArchiveRowAnswer Read(std::uint64_t generation, std::int64_t id);

    const std::filesystem::path FFileName;
    TDeliver FDeliver;
    std::unique_ptr<TChatArchive> FArchive;  // the thread's connection, opened by it
    std::mutex FMutex;
    std::condition_variable FWake;
    std::uint64_t FLatest = 0;  // generation of the newest request
    std::uint64_t FDone = 0;    // newest generation read
    std::int64_t FID = 0;
    bool FStop = false;
    std::thread FThread;  // last: it starts once everything above exists
};

}  // namespace quarvel
