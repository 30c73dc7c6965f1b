#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QTextCharFormat>
#include <QTextBlockFormat>

#include "ui/window/log/LogLine.h"

class QTextCursor;
class QTextEdit;

namespace quarvel {

// Every log line since start-up, classified, coloured by kind and filtered by
// the log page's chips. Lives on the UI thread only; other threads reach it
// through TLogRouter. The lines are kept from the start; they are drawn once
// a text view is attached (the log page, built when it is first shown): the
// newest at once, the older ones above them in short steps right after.
class TLogView {
public:
    explicit TLogView(QTextEdit* view = nullptr);  // the view is not owned
    // Draws every kept line that the filter lets through into the view.
    void Attach(QTextEdit* view);
    TLogView(const TLogView&) = delete;
    TLogView& operator=(const TLogView&) = delete;

    static TLogKind Classify(std::string_view text);
    static bool Matches(TLogFilter filter, TLogKind kind);

    void Add(const std::string& text, TDateTime time);
    void Clear();  // the file is not touched
    void Render();

    TLogFilter Filter() const { return FFilter; }
    void SetFilter(TLogFilter value);

    const std::vector<TLogLine>& Lines() const { return FLines; }
    int DrawnLines() const { return FDrawn; }

private:
    void PrepareStyles();
    void AppendLine(const TLogLine& line);
    void WriteLine(QTextCursor& cursor, const TLogLine& line);
    // Where the newest `count` lines before `end` that the filter lets through begin.
    std::size_t StartOfNewest(std::size_t end, int count) const;
    void DrawOlderLater();
    void DrawOlder();

    QTextEdit* FRichView = nullptr;
    std::vector<TLogLine> FLines;
    TLogFilter FFilter = TLogFilter::lfAll;
    bool FStylesReady = false;
    QTextCharFormat FStTime;
    QTextCharFormat FStKind[7];
    QTextBlockFormat FPaLine;
    int FDrawn = 0;
    std::size_t FOlderEnd = 0;     // the lines before this one are not drawn yet
    std::uint64_t FRendering = 0;  // a step of an earlier drawing counts no more
};

}  // namespace quarvel
