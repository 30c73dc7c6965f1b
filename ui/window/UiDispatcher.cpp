/*
 * Runs calls on the thread the dispatcher object lives on: Post queues a call and returns at once,
 * and RunBlocking waits for the call and passes its exception back to the caller.
 */
#include "ui/window/UiDispatcher.h"

#include <exception>

#include <QThread>

namespace quarvel {

TUiDispatcher::TUiDispatcher(QObject* parent) : QObject(parent) {}

bool TUiDispatcher::OnUiThread() const { return QThread::currentThread() == thread(); }

void TUiDispatcher::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TUiDispatcher::RunBlocking(const std::function<void()>& call) {
    // A blocking queued call to the object's own thread would deadlock, so it runs directly.
    if (OnUiThread()) {
        call();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quarvel
