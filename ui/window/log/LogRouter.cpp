#include "ui/window/log/LogRouter.h"

#include <QThread>

#include "common/TextFile.h"
#include "ui/window/log/LogLine.h"
#include "ui/window/log/LogView.h"

namespace quarvel {

TLogRouter::TLogRouter(std::filesystem::path logFile, TLogView* view, IClock& clock, QObject* parent)
    : QObject(parent), FLogFileName(std::move(logFile)), FLogView(view), FClock(clock) {}

void TLogRouter::AppendLog(const std::string& text) {
    if (QThread::currentThread() == thread()) {
        AppendNow(text);
        return;
    }
    // The time is taken when the UI thread handles the line. A router that is
    // gone by then drops the call (Qt discards events of a destroyed receiver).
    QMetaObject::invokeMethod(this, [this, text] { AppendNow(text); }, Qt::QueuedConnection);
}

void TLogRouter::AppendNow(const std::string& text) {
    const TDateTime now = FClock.Now();
    if (FLogView) FLogView->Add(text, now);
    WriteEntry(now, text);
    if (OnLine) OnLine(text);
}

void TLogRouter::WriteLogLine(const std::string& text) { WriteEntry(FClock.Now(), text); }

void TLogRouter::WriteEntry(TDateTime time, const std::string& text) {
    try {
        AppendToFile(FLogFileName, FormatLogFileEntry(time, text), TFileAccess::Private);
    } catch (...) {
        // A lost file entry must never stop the program; the page still shows the line.
    }
}

}  // namespace quarvel
