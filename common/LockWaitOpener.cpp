#include "common/LockWaitOpener.h"

#include <chrono>

namespace quarvel {

TLockWaitOpener::TLockWaitOpener(TConnect connect, TEnded ended)
    : FConnect(std::move(connect)), FEnded(std::move(ended)) {}

TLockWaitOpener::~TLockWaitOpener() {
    FCancel.store(true);
    Join();
}

void TLockWaitOpener::Join() {
    if (FThread.joinable()) FThread.join();
}

bool TLockWaitOpener::Waiting() const {
    const std::lock_guard lock(FMutex);
    return FWaiting;
}

bool TLockWaitOpener::Locked() const {
    const std::lock_guard lock(FMutex);
    return FEpisode;
}

void TLockWaitOpener::Cancel() {
    FCancel.store(true);
    Join();
    FCancel.store(false);
}

std::unique_ptr<TSqliteDatabase> TLockWaitOpener::Take(bool* episodeStarted) {
    if (episodeStarted) *episodeStarted = false;
    {
        const std::lock_guard lock(FMutex);
        if (FOpened) {
            FEpisode = false;
            return std::move(FOpened);
        }
    }
    static const std::atomic<bool> kNoWait{true};
    try {
        std::unique_ptr<TSqliteDatabase> db = FConnect(&kNoWait);
        const std::lock_guard lock(FMutex);
        FEpisode = false;
        return db;
    } catch (const ESqliteError& e) {
        if (!e.IsLocked()) throw;
    }
    {
        std::unique_lock lock(FMutex);
        // The wait under way answers for this episode; a second one would only
        // compete with it for the same lock. A lock that has just ended may
        // have gone to that wait: a moment for it hands its connection over.
        if (FWaiting) {
            FWaitDone.wait_for(lock, std::chrono::milliseconds(kHandOverMs), [this] { return !FWaiting; });
            if (FOpened) {
                FEpisode = false;
                return std::move(FOpened);
            }
            if (FWaiting) return nullptr;
        }
    }
    Join();  // a wait that has ended
    {
        const std::lock_guard lock(FMutex);
        if (episodeStarted) *episodeStarted = !FEpisode;
        FEpisode = true;
        FWaiting = true;
    }
    StartWait();
    return nullptr;
}

void TLockWaitOpener::StartWait() {
    FThread = std::thread([this] {
        std::exception_ptr failure;
        try {
            std::unique_ptr<TSqliteDatabase> db = FConnect(&FCancel);
            const std::lock_guard lock(FMutex);
            FOpened = std::move(db);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(FMutex);
            FWaiting = false;
        }
        FWaitDone.notify_all();
        if (!FCancel.load() && FEnded) FEnded(failure);
    });
}

}  // namespace quarvel
