/*
 * Runs a callback once, after the first paint of any widget in a given window, by installing an
 * application-wide event filter that queues the call; also measures the time since a start-up
 * stamp taken from the environment.
 */
#include "ui/window/FirstPaint.h"

#include <chrono>
#include <cstdlib>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include "common/Text.h"

namespace quarvel {

namespace {

class TFirstPaintFilter : public QObject {
public:
    TFirstPaintFilter(QWidget* window, std::function<void()> callback)
        : QObject(window), FWindow(window), FCallback(std::move(callback)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && FCallback) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // A child widget's paint counts too, since its window() is the given one.
            if (widget && widget->window() == FWindow) {
                // The paint finishes before the queued call runs.
                QTimer::singleShot(0, FWindow, std::move(FCallback));
                // Clearing the moved-from callback makes every later paint skip it, so it fires
                // once while the filter stays installed.
                FCallback = nullptr;
            }
        }
        // The paint itself always goes on as usual.
        return false;
    }

private:
    QWidget* FWindow;
    std::function<void()> FCallback;
};

}  // namespace

void OnFirstPaint(QWidget* window, std::function<void()> callback) {
    // Parented to the window, the filter is deleted with it.
    auto* filter = new TFirstPaintFilter(window, std::move(callback));
    qApp->installEventFilter(filter);
}

double MillisecondsSinceStartupStamp() {
    const char* stamp = std::getenv("QUARVEL_STARTUP_STAMP");
    std::int64_t ns = 0;
    // The stamp holds nanoseconds since the epoch; a missing or unparsable one gives -1.
    if (!stamp || !TryParseInt64(stamp, ns)) return -1;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // A stamp 1,500,000,000 ns old gives 1500 ms.
    return static_cast<double>(now - ns) / 1e6;
}

}  // namespace quarvel
