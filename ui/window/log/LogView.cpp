/*
 * Holds every log line and the positions of the lines the filter lets through, and tells the
 * attached TLogLinesView what changed. Add appends one line and tells the view only when the line
 * passes the filter. Render rebuilds the positions from every kept line and resets the view, and
 * SetFilter calls it only when the filter changes. Fonts, colours and the indent are prepared on
 * the first Attach.
 */
#include "ui/DrawingKit.h"
#include "ui/window/log/LogLinesView.h"
#include "ui/window/log/LogView.h"

#include <QFontMetricsF>

namespace quarvel {

namespace {

QColor KindColour(TLogKind kind) {
    switch (kind) {
        case TLogKind::lkRequest:
        // Requests and tools share one colour; any kind not listed here gets the default.
        case TLogKind::lkTool: return QColor(0x16, 0x38, 0xCC);
        case TLogKind::lkObject: return QColor(0x0A, 0x8A, 0x4E);
        case TLogKind::lkError: return QColor(0xC8, 0x32, 0x2B);
        default: return QColor(0x0B, 0x12, 0x33);
    }
}

}  // namespace

TLogView::TLogView(TLogLinesView* view) {
    if (view) Attach(view);
}

void TLogView::Attach(TLogLinesView* view) {
    if (!FStylesReady) PrepareStyles();
    FRichView = view;
    FRichView->SetSource(this);
    Render();
}

void TLogView::PrepareStyles() {
    QFont font(MonoFamily());
    font.setPointSizeF(10);
    font.setStyleHint(QFont::Monospace);
    font.setStyleStrategy(QFont::PreferNoShaping);
    FStTime.setFont(font);
    FStTime.setForeground(QColor(0x8A, 0x91, 0xA6));
    // Exactly seven kinds, to match FStKind[7]; the cast assumes they are numbered 0 to 6.
    for (int k = 0; k < 7; ++k) {
        FStKind[k].setFont(font);
        FStKind[k].setForeground(KindColour(static_cast<TLogKind>(k)));
    }
    FStKind[static_cast<int>(TLogKind::lkClaude)].setFontWeight(QFont::Bold);
    // The width of a time stamp plus three blanks, so wrapped lines start under the text.
    FIndent = QFontMetricsF(font).horizontalAdvance(QStringLiteral("00:00:00   "));
    FStylesReady = true;
}

void TLogView::Add(const std::string& text, TDateTime time) {
    FLines.push_back(TLogLine{time, Classify(text), text});
    if (!Matches(FFilter, FLines.back().Kind)) return;
    // Stores the line's index in FLines; it is cast to 32 bits to keep the list small.
    FShown.push_back(static_cast<std::uint32_t>(FLines.size() - 1));
    if (FRichView) FRichView->Appended();
}

void TLogView::Clear() {
    FLines.clear();
    FShown.clear();
    if (FRichView) FRichView->Reset();
}

void TLogView::Render() {
    FShown.clear();
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (Matches(FFilter, FLines[i].Kind)) FShown.push_back(static_cast<std::uint32_t>(i));
    if (FRichView) FRichView->Reset();
}

void TLogView::SetFilter(TLogFilter value) {
    if (value == FFilter) return;
    FFilter = value;
    Render();
}

}  // namespace quarvel
