/*
 * Draws each row of the archive page's list and works out how wide a row's database chip may be.
 * The delegate asks the page for the visible row's entry and its prepared texts by row index. It
 * paints the background, the selection bar and the focus frame, then the date line, the chip at
 * the right, the question wrapped into the lines its box holds, and one shortened second line with
 * an attachment glyph when the entry has files. ArchiveChipWidth works on pixel widths alone, with
 * no painter.
 */
#include "ui/window/archive/ArchiveRowDelegate.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include "ui/UiKit.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

namespace {

constexpr int kChipChrome = 34;     // the chip's padding and glyph around its name
constexpr int kChipDateGap = 8;     // the least gap between the date and the chip
constexpr int kChipLeastText = 24;  // a shorter room for the name shows no chip

// Word-wrapped into at most as many lines as fit the height; the last shown
// line ends with an ellipsis when text is left over.
void DrawWrapped(QPainter& p, const QRect& box, const QString& text) {
    // Line height and width come from the painter's current font, so the caller sets the font
    // before calling.
    const QFontMetrics metrics(p.font());
    const int lineHeight = metrics.lineSpacing();
    // At least one line is drawn even when the box is lower than a line; for example, a box 40
    // high with a line spacing of 17 gives 2 lines.
    const int maxLines = std::max(1, box.height() / lineHeight);
    QTextLayout layout(text, p.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The whole text is laid out, not just the lines that fit, so the number of lines shows
    // whether text is left over.
    layout.beginLayout();
    std::vector<std::pair<int, int>> lines;  // start, length
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        lines.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    for (int i = 0; i < static_cast<int>(lines.size()) && i < maxLines; ++i) {
        const bool last = i == maxLines - 1 && static_cast<int>(lines.size()) > maxLines;
        QString shown = last ? text.mid(lines[i].first) : text.mid(lines[i].first, lines[i].second);
        if (last) shown = EllipsizeText(metrics, shown, box.width());
        // trimmed drops the spaces left at the wrap points.
        p.drawText(QRect(box.left(), box.top() + i * lineHeight, box.width(), lineHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown.trimmed());
    }
}

// One row of the list, as the archive page draws it.
class TArchiveRowDelegate : public QStyledItemDelegate {
public:
    // The page is the delegate's Qt parent, so the delegate is deleted with it, and FPage stays
    // valid for the delegate's whole life.
    explicit TArchiveRowDelegate(TArchivePage* page) : QStyledItemDelegate(page), FPage(page) {}

    // As wide as the list shows it: the rows never scroll sideways.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(0, TArchivePage::kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        // Saved and restored so the fonts and pens set in Paint do not carry over into the next
        // row.
        p->save();
        p->fillRect(r, selected ? kClAccentSoft : kClWhite);
        const TArchiveEntry* e = FPage->VisibleEntry(index.row());
        const TArchiveRowText* text = FPage->VisibleRowText(index.row());
        // A row the page no longer has gets only its background and focus frame.
        if (e && text) Paint(*p, r, selected, *e, *text);
        // The focus frame is drawn after the content, so it lies on top, and its background
        // matches the row's fill.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.rect = r;
            focus.state = option.state;
            focus.backgroundColor = selected ? kClAccentSoft : kClWhite;
            QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, option.widget);
        }
        p->restore();
    }

private:
    static void Paint(QPainter& p, const QRect& r, bool selected, const TArchiveEntry& e,
                      const TArchiveRowText& text) {
        // Selection shows as a 3-pixel accent bar at the left; every row gets a 1-pixel separator
        // at its bottom.
        if (selected) p.fillRect(QRect(r.left(), r.top(), 3, r.height()), kClAccent);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kClBorderLight);
        // Content keeps 20 pixels from the sides and 12 from the top and bottom.
        const QRect inner = r.adjusted(20, 12, -20, -12);
        const QFont small = UIFont(9, false);
        const QFontMetrics smallMetrics(small);
        p.setFont(small);
        p.setPen(kClMuted);
        const QString date = Q(ArchiveDayText(e.Zeit) + " · " + ArchiveClockText(e.Zeit, false));
        DrawTextAt(p, inner.left(), inner.top(), date);
        const QString name = Q(e.Datenbank);
        // An empty name passes -1, so ArchiveChipWidth returns 0 and no chip is drawn.
        const int w = ArchiveChipWidth(name.isEmpty() ? -1 : smallMetrics.horizontalAdvance(name), inner.width(),
                                       smallMetrics.horizontalAdvance(date));
        if (w > 0) {
            // The chip reaches 3 pixels above the date's top so the date's text sits centred in
            // it.
            const QRect chip(QPoint(inner.right() - w, inner.top() - 3), QPoint(inner.right(), inner.top() + 20));
            DrawRoundRect(p, chip, 6, kClSurface, kClNone, 0);
            DrawGlyphPt(p, QRect(chip.left() + 8, chip.top(), 16, chip.height()), 0xE7C3, kClMuted, 8);
            p.setPen(kClInk);
            // The name starts 26 pixels into the chip and gets w minus the chip's 34 pixels, so at
            // the width it asked for, it fits whole.
            DrawTextAt(p, inner.right() - w + 26, inner.top(), EllipsizeText(smallMetrics, name, w - kChipChrome));
        }
        const QFont question = UIFont(10, true);
        const int h = TextHeight(question);
        // The question box is sized for about two lines of the bold question font, and DrawWrapped
        // cuts it to the lines that fit.
        const QRect q(QPoint(inner.left(), inner.top() + 26), QPoint(inner.right(), inner.top() + 28 + 2 * h));
        p.setFont(question);
        p.setPen(kClInk);
        DrawWrapped(p, q, Q(text.Question));
        p.setFont(small);
        p.setPen(kClMuted);
        const int h2 = TextHeight(small);
        QRect second(QPoint(inner.left(), q.bottom() + 4), QPoint(inner.right(), q.bottom() + h2 + 6));
        // With attachments, the paperclip glyph takes the right end and the second line ends 22
        // pixels before the inner edge.
        if (!e.Dateien.empty()) {
            DrawGlyphPt(p, QRect(second.right() - 15, second.top() - 2, 16, second.height() + 2), 0xE723, kClMuted, 9);
            second.setRight(inner.right() - 22);
        }
        const QFontMetrics metrics(small);
        p.drawText(second, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   EllipsizeText(metrics, Q(text.Second), second.width()));
    }

    TArchivePage* FPage;
};

}  // namespace

// Examples with innerWidth 300 and dateWidth 100 give room 192. A name 80 wide gets 114. A name
// 200 wide wants 234, so it gets 192 and is shortened to 158. With innerWidth 150, room is 42,
// below 58, so it gets 0.
int ArchiveChipWidth(int nameWidth, int innerWidth, int dateWidth) {
    if (nameWidth < 0) return 0;
    // A narrow list shortens the name rather than cover the date; without room
    // for a few letters beside the date the chip stays away.
    const int room = innerWidth - dateWidth - kChipDateGap;
    const int wanted = nameWidth + kChipChrome;
    if (wanted <= room) return wanted;
    return room >= kChipChrome + kChipLeastText ? room : 0;
}

// The new delegate's parent is the page, which deletes it.
QAbstractItemDelegate* NewArchiveRowDelegate(TArchivePage* page) { return new TArchiveRowDelegate(page); }

}  // namespace quarvel
