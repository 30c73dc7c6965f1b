#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include <QObject>

#include "common/Clock.h"

namespace quarvel {

class TLogView;

// The one sink of every component's log lines (AppendLog). Lines from other
// threads are queued to the UI thread, so the view and the file are touched by
// that thread alone and keep the order in which lines were posted, relative to
// the turn's synchronised tool calls and its completion too.
class TLogRouter : public QObject {
    Q_OBJECT
public:
    // Lives on the thread that creates it (the UI thread).
    TLogRouter(std::filesystem::path logFile, TLogView* view, IClock& clock = SystemClock(),
               QObject* parent = nullptr);

    void AppendLog(const std::string& text);    // any thread
    void WriteLogLine(const std::string& text);  // file only; failures are ignored

    const std::filesystem::path& LogFileName() const { return FLogFileName; }
    // Called on the UI thread for every line after view and file (tests, status).
    std::function<void(const std::string&)> OnLine;

private:
    void AppendNow(const std::string& text);
    void WriteEntry(TDateTime time, const std::string& text);

    std::filesystem::path FLogFileName;
    TLogView* FLogView;
    IClock& FClock;
};

}  // namespace quarvel
