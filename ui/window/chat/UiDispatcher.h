#pragma once
#include <atomic>
#include <functional>

#include <QObject>

namespace quarvel {

// Hands work from other threads to the UI thread. Posted and blocking calls go
// through the same event queue, so the UI thread runs them in posting order.
class TUiDispatcher : public QObject {
    Q_OBJECT
public:
    explicit TUiDispatcher(QObject* parent = nullptr);  // lives on the creating (UI) thread

    bool OnUiThread() const;
    // Queued; returns at once. A call still queued when the dispatcher is
    // destroyed is dropped.
    void Post(std::function<void()> call);
    // Runs the call on the UI thread while the caller waits; an exception of the
    // call is raised again in the caller. On the UI thread it runs directly.
    void RunBlocking(const std::function<void()>& call);

    // From now on calls are dropped without running (blocking callers return at
    // once): for a window that lets go of a turn that would not end.
    void Close() { FClosed = true; }

private:
    std::atomic<bool> FClosed{false};
};

}  // namespace quarvel
