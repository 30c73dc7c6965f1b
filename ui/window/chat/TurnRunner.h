#pragma once
#include <functional>
#include <thread>

namespace quarvel {

class TUiDispatcher;

// The thread of one chat turn: the work runs on its own thread, then the
// completion is queued to the UI thread. At most one turn at a time.
class TTurnRunner {
public:
    explicit TTurnRunner(TUiDispatcher& ui);
    // Never waits for a turn that still runs: its thread is let go, and the
    // owner must keep alive what that thread uses (see WaitIdle).
    ~TTurnRunner();
    TTurnRunner(const TTurnRunner&) = delete;
    TTurnRunner& operator=(const TTurnRunner&) = delete;

    // UI thread. The work must not raise (it catches into its own result).
    void Start(std::function<void()> work, std::function<void()> completion);
    bool Running() const { return FRunning; }  // true until the completion has run

    // UI thread: keeps handling events (the turn's tool calls need them) until
    // the completion has run or maxMs have passed; true when no turn runs.
    bool WaitIdle(int maxMs);

private:
    TUiDispatcher& FUi;
    std::thread FThread;
    bool FRunning = false;
};

}  // namespace quarvel
