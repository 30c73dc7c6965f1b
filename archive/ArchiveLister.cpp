#include "archive/ArchiveLister.h"

#include <algorithm>

#include <sqlite3.h>

#include "common/Text.h"

namespace quarvel {

namespace {

// The lister's connection maps the file instead of copying every page it
// reads: a search reads the whole table, and the copies were half its time.
constexpr const char* kMapWholeFile = "PRAGMA mmap_size=1073741824";

bool IsInterrupt(const ESqliteError& e) { return (e.Code() & 0xff) == SQLITE_INTERRUPT; }

constexpr int kMaxParts = 4;
// Below this many ids one connection answers faster than several.
constexpr std::int64_t kSplitFrom = 4096;

}  // namespace

TArchiveLister::TArchiveLister(std::filesystem::path fileName, TDeliver deliver, int parts)
    : FFileName(std::move(fileName)), FDeliver(std::move(deliver)) {
    const int spare = static_cast<int>(std::thread::hardware_concurrency()) - 1;
    FParts = parts > 0 ? parts : std::clamp(spare, 1, kMaxParts);
    FThread = std::thread([this] { Run(); });
}

TArchiveLister::~TArchiveLister() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
        FEndWait.store(true);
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
    // Only while a statement runs: the connections live at least that long.
    if (FRunning)
        for (TSqliteDatabase* connection : FConnections) connection->Interrupt();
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

std::vector<TArchiveEntry> TArchiveLister::Search(const std::string& filter, int maxRows) {
    TChatArchive& first = *FArchives.front();
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    const int parts = static_cast<int>(FArchives.size());
    if (parts == 1 || TrimmedView(filter).empty() || !first.IdRange(lowest, highest) ||
        highest - lowest < kSplitFrom)
        return first.List(filter, maxRows);
    // Part 0 holds the newest ids. Each part's newest maxRows rows together
    // hold the newest maxRows rows of all.
    const std::int64_t span = highest - lowest + 1;
    std::vector<std::vector<TArchiveEntry>> found(parts);
    std::vector<std::exception_ptr> failures(parts);
    auto part = [&](int k) {
        const std::int64_t high = highest - span * k / parts;
        const std::int64_t low = k == parts - 1 ? lowest : highest - span * (k + 1) / parts + 1;
        try {
            found[k] = FArchives[k]->ListRange(filter, maxRows, low, high);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < parts; ++k) helpers.emplace_back(part, k);
    part(0);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    std::vector<TArchiveEntry> rows = std::move(found[0]);
    for (int k = 1; k < parts && static_cast<int>(rows.size()) < maxRows; ++k)
        for (TArchiveEntry& e : found[k]) {
            if (static_cast<int>(rows.size()) >= maxRows) break;
            rows.push_back(std::move(e));
        }
    return rows;
}

void TArchiveLister::Run() {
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
            if (FArchives.empty()) {
                // Opened here, so the connections belong to this thread and its
                // helpers alone; a failure is answered and the next request tries again.
                std::vector<std::unique_ptr<TChatArchive>> opened;
                for (int k = 0; k < FParts; ++k) {
                    opened.push_back(std::make_unique<TChatArchive>(FFileName));
                    opened.back()->Open(&FEndWait);
                    opened.back()->Connection()->Execute(kMapWholeFile);
                }
                lock.lock();
                FArchives = std::move(opened);
                for (const auto& a : FArchives) FConnections.push_back(a->Connection());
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
                listing.Entries = Search(listing.Filter, maxRows);
                listing.Rows = MakeArchiveRowTexts(listing.Entries);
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
    FConnections.clear();
    std::vector<std::unique_ptr<TChatArchive>> archives = std::move(FArchives);
    lock.unlock();
    archives.clear();
}

}  // namespace quarvel
