#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace quarvel {

// Work that may wait for another program's lock on an SQLite file, run on a
// thread of its own so that the thread that starts it never waits for the
// lock. The work gets the flag that ends such a wait (TSqliteDatabase's
// cancelWait); the destructor sets it, so it returns soon, and waits for the
// thread. The work itself checks the flag before it reports anything: once it
// is set, the owner is going and wants no more news.
class TLockWaitThread {
public:
    using TWork = std::function<void(const std::atomic<bool>& cancelWait)>;

    explicit TLockWaitThread(TWork work);
    ~TLockWaitThread();
    TLockWaitThread(const TLockWaitThread&) = delete;
    TLockWaitThread& operator=(const TLockWaitThread&) = delete;

    // The work has returned: the destructor does not wait any more.
    bool Finished() const { return FFinished.load(); }

private:
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;  // last: it starts once the flags exist
};

}  // namespace quarvel
