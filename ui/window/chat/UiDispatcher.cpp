/*
 * Runs calls on the dispatcher's own thread, either queued with Post or waited on with
 * RunBlocking, both gated by the FClosed flag.
 */
#include "ui/window/chat/UiDispatcher.h"

#include <exception>

#include <QThread>

namespace quarvel {

TUiDispatcher::TUiDispatcher(QObject* parent) : QObject(parent) {}

bool TUiDispatcher::OnUiThread() const { return QThread::currentThread() == thread(); }

void TUiDispatcher::Post(std::function<void()> call) {
    if (FClosed) return;
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            // Checked again here, as Close may come after the call was queued.
            if (!FClosed) call();
        },
        Qt::QueuedConnection);
}

void TUiDispatcher::RunBlocking(const std::function<void()>& call) {
    if (FClosed) return;
    // A blocking queued call from its own thread would wait on itself forever.
    if (OnUiThread()) {
        call();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        this,
        [&] {
            if (FClosed) return;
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
