#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <QTextCharFormat>
#include <QTextBlockFormat>

#include "ui/window/LogLine.h"

class QTextEdit;

namespace quarvel {

// Every log line since start-up, classified, coloured by kind and filtered by
// the log page's chips. Lives on the UI thread only; other threads reach it
// through TLogRouter.
class TLogView {
public:
    explicit TLogView(QTextEdit* view);  // the view is not owned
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

    QTextEdit* FRichView;
    std::vector<TLogLine> FLines;
    TLogFilter FFilter = TLogFilter::lfAll;
    bool FStylesReady = false;
    QTextCharFormat FStTime;
    QTextCharFormat FStKind[7];
    QTextBlockFormat FPaLine;
    int FDrawn = 0;
};

}  // namespace quarvel
