#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/Sqlite.h"

namespace quarvel {

// Opens an SQLite file that another program may hold locked, without ever
// making its caller wait for that lock. Take() opens at once when it can;
// while the lock holds it returns nothing and waits beside, on a thread of its
// own (never two waits at a time: a Take() during a wait only tries once
// without waiting). The next Take() hands over what that wait opened, or
// tries again. From the first locked try until a
// connection is handed out is one lock episode: its start is reported once,
// so the caller logs one line per episode, however often it asks meanwhile.
class TLockWaitOpener {
public:
    // How long a Take() during a wait gives that wait to finish, should the
    // lock have ended just now (the two would otherwise compete for it).
    static constexpr int kHandOverMs = 50;


    // Opens the file and prepares it; cancelWait as for TSqliteDatabase. It
    // must take the flag back (SetLockWait) before it returns the connection:
    // the flag lives as long as the opener, not as the connection.
    using TConnect = std::function<std::unique_ptr<TSqliteDatabase>(const std::atomic<bool>* cancelWait)>;
    // A wait beside has ended, told on its thread: null when it opened the
    // file (the next Take() hands it over), else the failure (a lock that
    // outlasted the wait is one: the episode goes on until a Take() opens).
    using TEnded = std::function<void(std::exception_ptr failure)>;

    explicit TLockWaitOpener(TConnect connect, TEnded ended = {});
    ~TLockWaitOpener();  // ends a wait at once and waits for its thread
    TLockWaitOpener(const TLockWaitOpener&) = delete;
    TLockWaitOpener& operator=(const TLockWaitOpener&) = delete;

    // The connection, or null while another program holds the lock (a wait
    // beside then runs). episodeStarted, when given, is set when this call
    // found the lock first in its episode. A failure other than the lock raises.
    std::unique_ptr<TSqliteDatabase> Take(bool* episodeStarted = nullptr);
    // A wait beside runs now.
    bool Waiting() const;
    // Within a lock episode.
    bool Locked() const;
    // Ends a wait beside at once (its connection, if it got one, is still handed over).
    void Cancel();

private:
    void StartWait();
    void Join();

    TConnect FConnect;
    TEnded FEnded;
    mutable std::mutex FMutex;
    std::condition_variable FWaitDone;  // a wait beside has ended
    std::unique_ptr<TSqliteDatabase> FOpened;  // by the wait beside, not yet handed over
    bool FWaiting = false;
    bool FEpisode = false;
    std::atomic<bool> FCancel{false};
    std::thread FThread;
};

}  // namespace quarvel
