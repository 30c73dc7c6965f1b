#include "ui/window/ArchiveLister.h"

#include <sqlite3.h>

namespace quarvel {

namespace {

// The lister's connection maps the file instead of copying every page it
// reads: a search reads the whole table, and the copies were half its time.
constexpr const char* kMapWholeFile = "PRAGMA mmap_size=1073741824";

bool IsInterrupt(const ESqliteError& e) { return (e.Code() & 0xff) == SQLITE_INTERRUPT; }

}  // namespace

TArchiveLister::TArchiveLister(std::filesystem::path fileName, TDeliver deliver)
    : FFileName(std::move(fileName)), FDeliver(std::move(deliver)) {
    FThread = std::thread([this] { Run(); });
}

TArchiveLister::~TArchiveLister() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
        InterruptLocked();
    }
    FWake.notify_all();
    FThread.join();
}

std::uint64_t TArchiveLister::Request(const std::string& filter, int maxRows) {
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(FMutex);
        generation = ++FLatest;
        FFilter = filter;
        FMaxRows = maxRows;
        InterruptLocked();
    }
    FWake.notify_all();
    return generation;
}

std::uint64_t TArchiveLister::Latest() const {
    const std::lock_guard lock(FMutex);
    return FLatest;
}

void TArchiveLister::InterruptLocked() {
    // Only while a statement runs: the connection lives at least that long.
    if (FRunning && FConnection) sqlite3_interrupt(FConnection->Handle());
}

TArchiveLister::TPause::TPause(TArchiveLister& lister) : FLister(lister) {
    const std::lock_guard lock(FLister.FMutex);
    ++FLister.FPauses;
    FLister.InterruptLocked();
}

TArchiveLister::TPause::~TPause() {
    {
        const std::lock_guard lock(FLister.FMutex);
        --FLister.FPauses;
    }
    FLister.FWake.notify_all();
}

void TArchiveLister::Run() {
    std::unique_ptr<TChatArchive> archive;
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || (FPauses == 0 && FDone < FLatest); });
        if (FStop) break;
        TArchiveListing listing;
        listing.Generation = FLatest;
        listing.Filter = FFilter;
        const int maxRows = FMaxRows;
        lock.unlock();
        bool interrupted = false;
        try {
            if (!archive) {
                // Opened here, so the connection belongs to this thread alone; a
                // failure is answered and the next request tries again.
                auto opened = std::make_unique<TChatArchive>(FFileName);
                opened->Open();
                opened->Connection()->Execute(kMapWholeFile);
                archive = std::move(opened);
                lock.lock();
                FConnection = archive->Connection();
                lock.unlock();
            }
            lock.lock();
            // A request or pause that came while the connection was opened is seen now.
            const bool current = !FStop && FPauses == 0 && listing.Generation == FLatest;
            FRunning = current;
            lock.unlock();
            if (!current) {
                interrupted = true;
            } else {
                listing.Entries = archive->List(listing.Filter, maxRows);
            }
        } catch (const ESqliteError& e) {
            if (IsInterrupt(e)) interrupted = true;
            else listing.Failure = std::current_exception();
        } catch (...) {
            listing.Failure = std::current_exception();
        }
        lock.lock();
        FRunning = false;
        // An interrupted query is repeated once nothing holds it back, unless a
        // newer request replaced it; an answer that is already stale is dropped.
        if (interrupted || listing.Generation != FLatest) continue;
        FDone = listing.Generation;
        lock.unlock();
        FDeliver(std::move(listing));
        lock.lock();
    }
    FConnection = nullptr;
    lock.unlock();
    archive.reset();
}

}  // namespace quarvel
