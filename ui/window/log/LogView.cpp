#include "ui/DrawingKit.h"
#include "ui/RichText.h"
#include "ui/window/log/LogView.h"
#include "ui/window/pagekit/QtText.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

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
    QTextCursor cursor(FRichView->document());
    cursor.movePosition(QTextCursor::End);
    if (FDrawn == 0) cursor.setBlockFormat(FPaLine);
    else cursor.insertBlock(FPaLine);
    cursor.insertText(Q(FormatLogViewTime(line.Time)), FStTime);
    // A text with line breaks stays one entry: its further lines stand under
    // its text as wrapped lines do, and one rule closes it.
    QString text = Q(line.Text);
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    cursor.insertText(QStringLiteral("   ") + text, FStKind[static_cast<int>(line.Kind)]);
    ++FDrawn;
}

void TLogView::Add(const std::string& text, TDateTime time) {
    FLines.push_back(TLogLine{time, Classify(text), text});
    if (!FRichView || !Matches(FFilter, FLines.back().Kind)) return;
    AppendLine(FLines.back());
    if (QScrollBar* bar = FRichView->verticalScrollBar()) bar->setValue(bar->maximum());
}

void TLogView::Clear() {
    FLines.clear();
    if (FRichView) FRichView->clear();
    FDrawn = 0;
}

void TLogView::Render() {
    if (!FRichView) return;
    FRichView->clear();
    FDrawn = 0;
    for (const TLogLine& line : FLines)
        if (Matches(FFilter, line.Kind)) AppendLine(line);
    if (QScrollBar* bar = FRichView->verticalScrollBar()) bar->setValue(bar->maximum());
}

void TLogView::SetFilter(TLogFilter value) {
    if (value == FFilter) return;
    FFilter = value;
    Render();
}

}  // namespace quarvel
