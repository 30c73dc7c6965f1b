/*
 * Paints the line numbers for a TKyMemo. Line-start offsets are cached in FStarts and rebuilt at
 * the next paint after SetMemo or TextChanged. Each paint asks the memo for its visible display
 * lines and numbers only those whose offset begins a logical line, so wrapped continuation lines
 * stay blank. Numbers are right-aligned 10 pixels from the gutter's right edge and recorded in
 * FPainted.
 */
#include "ui/KyLineNumbers.h"

#include "ui/DrawingKit.h"
#include "ui/KyMemo.h"

#include <QPainter>
#include <algorithm>

namespace quarvel {

TKyLineNumbers::TKyLineNumbers(QWidget* parent) : QWidget(parent), FColor(kClWhite) {
    resize(48, 200);
    setFont(MonoFont(10));
}

void TKyLineNumbers::SetMemo(TKyMemo* memo) {
    if (FMemo == memo) return;
    FMemo = memo;  // QPointer forgets the memo when it is destroyed
    FStartsValid = false;
    update();
}

void TKyLineNumbers::SetColor(const QColor& colour) {
    FColor = colour;
    update();
}

void TKyLineNumbers::TextChanged() {
    FStartsValid = false;
    update();
}

std::vector<int> TKyLineNumbers::BuildStarts(const QString& text) {
    // The text "a\nb\n" gives {0, 2, 4}; the last start is the empty line after the trailing line
    // feed.
    std::vector<int> starts{0};
    const QChar* data = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (data[i] == QLatin1Char('\n')) starts.push_back(int(i + 1));
    return starts;
}

int TKyLineNumbers::LineOfStart(const std::vector<int>& starts, int offset) {
    const auto it = std::lower_bound(starts.begin(), starts.end(), offset);
    // Needs sorted starts, which BuildStarts yields; with {0, 2, 4}, offset 2 gives 1, and offset
    // 3 gives -1 because lower_bound lands on 4.
    return it != starts.end() && *it == offset ? int(it - starts.begin()) : -1;
}

void TKyLineNumbers::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), FColor);
    FPainted.clear();
    // The QPointer is null once the memo is destroyed, leaving a blank gutter and an empty
    // FPainted.
    if (!FMemo) return;
    if (!FStartsValid) {
        FStarts = BuildStarts(FMemo->toPlainText());
        FStartsValid = true;
    }
    p.setFont(font());
    p.setPen(kClDisabled);
    const QFontMetrics fm(font());
    // The tops are used as they come, so the gutter's vertical position must line up with the
    // memo's top.
    for (const TKyMemo::TDisplayLine& line : FMemo->VisibleDisplayLines(height())) {
        const int index = LineOfStart(FStarts, line.Offset);
        if (index < 0) continue;
        const QString number = QString::number(index + 1);
        DrawTextAt(p, width() - 10 - fm.horizontalAdvance(number), line.Top, number);
        FPainted.push_back({index + 1, line.Top});
    }
}

}  // namespace quarvel
