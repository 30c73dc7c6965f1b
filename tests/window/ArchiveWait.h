#pragma once
// Waits of the tests and benchmarks for the archive page: events are handled
// meanwhile (the page's answers come as queued calls), never beyond maxMs.
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "ui/window/archive/ArchivePage.h"

namespace quarvel::testing {

// Handles events while the condition holds, at most maxMs; false when it still holds.
inline bool HandleEventsWhile(const std::function<bool()>& condition, int maxMs) {
    QElapsedTimer clock;
    clock.start();
    while (condition()) {
        if (clock.elapsed() > maxMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition()) QThread::msleep(1);
    }
    return true;
}

// Until no open of the archive is under way.
inline bool WaitArchiveOpened(const TArchivePage& page, int maxMs) {
    return HandleEventsWhile([&page] { return page.Opening(); }, maxMs);
}

// Until the newest listing is shown and the selected row read again.
inline bool WaitArchiveListed(const TArchivePage& page, int maxMs) {
    return HandleEventsWhile([&page] { return page.ListingPending() || page.DetailPending(); }, maxMs);
}

}  // namespace quarvel::testing
