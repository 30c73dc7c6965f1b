/*
 * Reads single archive rows on a background thread. Request stores the newest id and generation
 * under the mutex and wakes Run. Run reads through ReadArchiveRowNoWait without holding the mutex,
 * and it hands the answer to FDeliver only if no newer request came meanwhile. FArchive is used
 * only by that thread and is dropped when the loop ends.
 */
#include "archive/ArchiveRowReader.h"

#include <atomic>
#include <utility>

namespace quarvel {

bool ReadArchiveRowNoWait(std::unique_ptr<TChatArchive>& reader, const std::filesystem::path& fileName,
                          std::int64_t id, TArchiveEntry& entry) {
    // Another program's lock answers "not now" at once instead of SQLite's busy time.
    static const std::atomic<bool> kNoWait{true};
    try {
        if (!reader) {
            auto opened = std::make_unique<TChatArchive>(fileName);
            opened->Open(&kNoWait);
            reader = std::move(opened);
        }
        if (reader->Get(id, entry)) return true;
    } catch (const std::exception&) {
        // A failed open or read drops the connection, so the next request opens a fresh one
        // instead of reusing a broken one.
        reader.reset();
    }
    entry = TArchiveEntry{};
    return false;
}

TArchiveRowReader::TArchiveRowReader(std::filesystem::path fileName, TDeliver deliver)
    : FFileName(std::move(fileName)), FDeliver(std::move(deliver)) {
    FThread = std::thread([this] { Run(); });
}

TArchiveRowReader::~TArchiveRowReader() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

std::uint64_t TArchiveRowReader::Request(std::int64_t id) {
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(FMutex);
        generation = ++FLatest;
        FID = id;
    }
    FWake.notify_all();
    return generation;
}

TArchiveRowAnswer TArchiveRowReader::Read(std::uint64_t generation, std::int64_t id) {
    TArchiveRowAnswer answer;
    answer.Generation = generation;
    answer.ID = id;
    answer.Found = ReadArchiveRowNoWait(FArchive, FFileName, id, answer.Entry);
    return answer;
}

void TArchiveRowReader::Run() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || FDone < FLatest; });
        if (FStop) break;
        const std::uint64_t generation = FLatest;
        const std::int64_t id = FID;
        // The generation is marked done before the read. A request that arrives during the read
        // then makes FDone < FLatest again and wakes the loop once more.
        FDone = generation;
        lock.unlock();
        TArchiveRowAnswer answer = Read(generation, id);
        lock.lock();
        // A newer request came meanwhile: this answer is stale and is dropped.
        if (generation != FLatest || FStop) continue;
        // The answer is delivered without the lock, so a receiver that calls Request from FDeliver
        // does not block on a mutex its own thread already holds.
        lock.unlock();
        FDeliver(std::move(answer));
        lock.lock();
    }
    lock.unlock();
    FArchive.reset();
}

}  // namespace quarvel
