#include "ui/window/chat/TurnRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "ui/window/chat/UiDispatcher.h"

namespace quarvel {

TTurnRunner::TTurnRunner(TUiDispatcher& ui) : FUi(ui) {}

TTurnRunner::~TTurnRunner() {
    if (!FThread.joinable()) return;
    if (FRunning) FThread.detach();
    else FThread.join();
}

void TTurnRunner::Start(std::function<void()> work, std::function<void()> completion) {
    if (FThread.joinable()) FThread.join();  // the previous turn's thread has posted its completion
    FRunning = true;
    FThread = std::thread([this, work = std::move(work), completion = std::move(completion)]() mutable {
        work();
        FUi.Post([this, completion = std::move(completion)] {
            // The thread ends right after posting this, so the join is short.
            if (FThread.joinable()) FThread.join();
            FRunning = false;
            completion();
        });
    });
}

bool TTurnRunner::WaitIdle(int maxMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    // A timer wakes the wait regularly, so the bound holds without events.
    QTimer tick;
    tick.start(50);
    // Sleeps until an event arrives (at the latest the tick), never spins.
    while (FRunning && elapsed.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !FRunning;
}

}  // namespace quarvel
