/*
 * Hooks the first paint of a window and reads three start-up measures: wall-clock time since a
 * stamp in the environment, the process's processor time, and its resident memory. OnFirstPaint
 * installs an application-wide event filter owned by the window, so it goes with the window; the
 * filter queues its callback once and then lets every later paint pass. Each reader gives a
 * negative value when its source is missing or unreadable.
 */
#include "ui/window/desktop/FirstPaint.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace quarvel {

namespace {

class TFirstPaintFilter : public QObject {
public:
    TFirstPaintFilter(QWidget* window, std::function<void()> callback)
        : QObject(window), FWindow(window), FCallback(std::move(callback)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && FCallback) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == FWindow) {
                // The paint finishes before the queued call runs.
                QTimer::singleShot(0, FWindow, std::move(FCallback));
                // Emptied after the hand-over, so later paints call nothing; the filter itself
                // stays installed.
                FCallback = nullptr;
            }
        }
        return false;
    }

private:
    QWidget* FWindow;
    std::function<void()> FCallback;
};

}  // namespace

void OnFirstPaint(QWidget* window, std::function<void()> callback) {
    auto* filter = new TFirstPaintFilter(window, std::move(callback));
    qApp->installEventFilter(filter);
}

double MillisecondsSinceStartupStamp() {
    // Read with the standard library alone: the bare window of the benchmark
    // builds this file without the program's libraries.
    const char* stamp = std::getenv("QUARVEL_STARTUP_STAMP");
    std::int64_t ns = 0;
    if (!stamp) return -1;
    const char* end = stamp + std::strlen(stamp);
    const auto [rest, error] = std::from_chars(stamp, end, ns);
    // The whole value must be a number: "12x" or an empty value gives -1, like an unset variable.
    if (error != std::errc() || rest != end) return -1;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Nanoseconds to milliseconds: a stamp 1,500,000,000 ns before now gives 1500.
    return static_cast<double>(now - ns) / 1e6;
}

double ProcessCpuMilliseconds() {
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return -1;
    // For example 1 s and 250,000,000 ns give 1250 ms.
    return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
}

long ResidentKiB() {
    // statm's second field: resident pages.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = -1;
    if (!(statm >> size >> resident)) return -1;
    // Pages to KiB: with 4096-byte pages each page is 4 KiB, so 1000 resident pages give 4000.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace quarvel
