#include "ui/DrawingKit.h"
#include "ui/RichText.h"
#include "ui/window/log/LogView.h"
#include "ui/window/pagekit/QtText.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace quarvel {

namespace {

QColor KindColour(TLogKind kind) {
    switch (kind) {
        case TLogKind::lkRequest:
        case TLogKind::lkTool: return QColor(0x16, 0x38, 0xCC);
        case TLogKind::lkObject: return QColor(0x0A, 0x8A, 0x4E);
        case TLogKind::lkError: return QColor(0xC8, 0x32, 0x2B);
        default: return QColor(0x0B, 0x12, 0x33);
    }
}


// Lines drawn at once when the view is attached or filtered (about what the
// window at its first size shows: more would bring the scroll bar, and with it
// a second layout, into the first paint), and older lines per later step, each
// step well under a frame. The view keeps the newest lines only (the file keeps all):
// every line put in before the others moves all of them, so a longer view
// would make each step cost more; lines coming in at the end push out the
// oldest in batches.
constexpr int kFirstLines = 20;
constexpr int kOlderLinesPerStep = 100;
constexpr int kMostDrawnLines = 2000;
constexpr int kTrimmedLines = 200;

}  // namespace

TLogView::TLogView(QTextEdit* view) {
    if (view) Attach(view);
}

void TLogView::Attach(QTextEdit* view) {
    FRichView = view;
    FRichView->setReadOnly(true);
    FRichView->setLineWrapMode(QTextEdit::WidgetWidth);
    Render();
}

void TLogView::PrepareStyles() {
    QFont font(MonoFamily());
    font.setPointSizeF(10);
    font.setStyleHint(QFont::Monospace);
    font.setStyleStrategy(QFont::PreferNoShaping);
    FStTime.setFont(font);
    FStTime.setForeground(QColor(0x8A, 0x91, 0xA6));
    for (int k = 0; k < 7; ++k) {
        FStKind[k].setFont(font);
        FStKind[k].setForeground(KindColour(static_cast<TLogKind>(k)));
    }
    FStKind[static_cast<int>(TLogKind::lkClaude)].setFontWeight(QFont::Bold);
    // Wrapped lines align with the text, not with the time.
    const qreal indent = QFontMetricsF(font).horizontalAdvance(QStringLiteral("00:00:00   "));
    FPaLine.setAlignment(Qt::AlignLeft);
    FPaLine.setLeftMargin(indent);
    FPaLine.setTextIndent(-indent);
    // 4 px before; below the text 4 px, the 1 px rule, and 4 px after it.
    FPaLine.setTopMargin(4);
    FPaLine.setBottomMargin(4 + 1 + 4);
    FPaLine.setProperty(kParaBorderColor, kClBorderLight);
    FPaLine.setProperty(kParaBorderWidth, 1);
    FPaLine.setProperty(kParaBorderOffset, 4);
    FPaLine.setProperty(kParaBorderBottomOnly, true);
    FStylesReady = true;
}

void TLogView::AppendLine(const TLogLine& line) {
    if (!FStylesReady) PrepareStyles();
    if (FDrawn >= kMostDrawnLines + kTrimmedLines) {
        // The oldest go together: taking lines from the front moves all others.
        QTextCursor oldest(FRichView->document());
        oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, kTrimmedLines);
        oldest.removeSelectedText();
        FDrawn -= kTrimmedLines;
    }
    QTextCursor cursor(FRichView->document());
    cursor.movePosition(QTextCursor::End);
    if (FDrawn == 0) cursor.setBlockFormat(FPaLine);
    else cursor.insertBlock(FPaLine);
    WriteLine(cursor, line);
    ++FDrawn;
}

void TLogView::WriteLine(QTextCursor& cursor, const TLogLine& line) {
    if (!FStylesReady) PrepareStyles();
    cursor.insertText(Q(FormatLogViewTime(line.Time)), FStTime);
    // A text with line breaks stays one entry: its further lines stand under
    // its text as wrapped lines do, and one rule closes it.
    QString text = Q(line.Text);
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    cursor.insertText(QStringLiteral("   ") + text, FStKind[static_cast<int>(line.Kind)]);
}

void TLogView::Add(const std::string& text, TDateTime time) {
    FLines.push_back(TLogLine{time, Classify(text), text});
    if (!FRichView || !Matches(FFilter, FLines.back().Kind)) return;
    AppendLine(FLines.back());
    if (QScrollBar* bar = FRichView->verticalScrollBar()) bar->setValue(bar->maximum());
}

void TLogView::Clear() {
    FLines.clear();
    ++FRendering;
    FOlderEnd = 0;
    if (FRichView) FRichView->clear();
    FDrawn = 0;
}

void TLogView::Render() {
    if (!FRichView) return;
    ++FRendering;
    FRichView->clear();
    FDrawn = 0;
    // The newest lines first, as many as fill a tall view: the page opens at
    // once however long the day has been; the older ones follow in steps.
    const std::size_t from = StartOfNewest(FLines.size(), kFirstLines);
    {
        QTextCursor edit(FRichView->document());
        edit.beginEditBlock();
        for (std::size_t i = from; i < FLines.size(); ++i)
            if (Matches(FFilter, FLines[i].Kind)) AppendLine(FLines[i]);
        edit.endEditBlock();
    }
    FOlderEnd = from;
    if (QScrollBar* bar = FRichView->verticalScrollBar()) bar->setValue(bar->maximum());
    DrawOlderLater();
}

std::size_t TLogView::StartOfNewest(std::size_t end, int count) const {
    std::size_t from = end;
    for (int shown = 0; from > 0 && shown < count;)
        if (Matches(FFilter, FLines[--from].Kind)) ++shown;
    return from;
}

void TLogView::DrawOlderLater() {
    // Older lines wait only while newer ones are drawn: the newest drawing
    // stops short of the first line only when it drew its full count.
    if (FOlderEnd == 0 || !FRichView || FDrawn >= kMostDrawnLines) return;
    QTimer::singleShot(0, FRichView, [this, rendering = FRendering] {
        if (rendering == FRendering) DrawOlder();
    });
}

void TLogView::DrawOlder() {
    const std::size_t from = StartOfNewest(FOlderEnd, std::min(kOlderLinesPerStep, kMostDrawnLines - FDrawn));
    QScrollBar* bar = FRichView->verticalScrollBar();
    // What the user looks at stays in place while lines come in above it.
    const int fromBottom = bar ? bar->maximum() - bar->value() : 0;
    QTextCursor cursor(FRichView->document());
    cursor.beginEditBlock();
    for (std::size_t i = from; i < FOlderEnd; ++i) {
        if (!Matches(FFilter, FLines[i].Kind)) continue;
        WriteLine(cursor, FLines[i]);
        cursor.insertBlock(FPaLine);
        ++FDrawn;
    }
    cursor.endEditBlock();
    FOlderEnd = from;
    if (bar) bar->setValue(bar->maximum() - fromBottom);
    DrawOlderLater();
}

void TLogView::SetFilter(TLogFilter value) {
    if (value == FFilter) return;
    FFilter = value;
    Render();
}

}  // namespace quarvel
