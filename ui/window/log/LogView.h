#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <QTextCharFormat>

#include "ui/window/log/LogLine.h"

namespace quarvel {

class TLogLinesView;

// Every log line since start-up, classified, coloured by kind and filtered by
// the log page's chips. Lives on the UI thread only; other threads reach it
// through TLogRouter. The lines are kept from the start, each once; a view
// attached to them (the log page's, built when it is first shown) lays out
// only those in sight, so every line can be scrolled to however long the day.
class TLogView {
public:
    explicit TLogView(TLogLinesView* view = nullptr);  // the view is not owned
    // Shows every kept line that the filter lets through in the view.
    void Attach(TLogLinesView* view);
    TLogView(const TLogView&) = delete;
    TLogView& operator=(const TLogView&) = delete;

    static TLogKind Classify(std::string_view text);
    static bool Matches(TLogFilter filter, TLogKind kind);

    void Add(const std::string& text, TDateTime time);
    void Clear();  // the file is not touched
    void Render();

    TLogFilter Filter() const { return FFilter; }
    void SetFilter(TLogFilter value);

    const std::deque<TLogLine>& Lines() const { return FLines; }
    // The lines the attached view shows (those the filter lets through).
    int DrawnLines() const { return FRichView ? static_cast<int>(FShown.size()) : 0; }
    std::size_t ShownCount() const { return FShown.size(); }
    const TLogLine& Shown(std::size_t index) const { return FLines[FShown[index]]; }

    const QTextCharFormat& TimeStyle() const { return FStTime; }
    const QTextCharFormat& KindStyle(TLogKind kind) const { return FStKind[static_cast<int>(kind)]; }
    // Wrapped lines start here, under the text rather than under the time.
    qreal HangingIndent() const { return FIndent; }

private:
    void PrepareStyles();

    TLogLinesView* FRichView = nullptr;
    // A deque: a long day's lines are never moved to grow the list, nor held twice meanwhile.
    std::deque<TLogLine> FLines;
    // Positions in FLines of the lines the filter lets through, in order.
    std::vector<std::uint32_t> FShown;
    TLogFilter FFilter = TLogFilter::lfAll;
    bool FStylesReady = false;
    QTextCharFormat FStTime;
    QTextCharFormat FStKind[7];
    qreal FIndent = 0;
};

}  // namespace quarvel
