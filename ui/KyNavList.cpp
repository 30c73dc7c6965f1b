/*
 * Paints a vertical list of navigation rows, each FItemHeight high, with the selected row tinted,
 * the hovered row shaded and a focus ring. Each item is a caption, optionally followed by '|' and
 * a hexadecimal glyph code, parsed again at every paint. Clicks and Up/Down go through Select,
 * which emits OnChange. SetItemIndex changes the selection silently and may clear it with -1.
 */
#include "ui/KyNavList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quarvel {

TKyNavList::TKyNavList(QWidget* parent) : QWidget(parent), FColor(kClSurface) {
    InitOpaqueControl(this);
    resize(208, 132);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setFont(UIFontPx(15, true));
}

void TKyNavList::SetItems(const QStringList& items) {
    // The index is kept as it is; the owner sets it again after new items.
    FItems = items;
    update();
}

void TKyNavList::SetItemIndex(int index) {
    // Clamped to -1..count-1: index 5 with three items gives 2, and an empty list always gives -1.
    const int clamped = std::clamp(index, -1, int(FItems.size()) - 1);
    if (clamped == FItemIndex) return;
    FItemIndex = clamped;
    update();
}

void TKyNavList::SetItemHeight(int height) {
    if (height <= 0 || height == FItemHeight) return;
    FItemHeight = height;
    update();
}

void TKyNavList::SetColor(const QColor& colour) {
    FColor = colour;
    update();
}

void TKyNavList::Select(int index) {
    // Out-of-range and unchanged indexes are ignored, so OnChange fires only for a real change.
    if (index < 0 || index >= FItems.size() || index == FItemIndex) return;
    FItemIndex = index;
    update();
    emit OnChange();
}

int TKyNavList::ItemAt(int y) const {
    if (y < 0) return -1;
    // Integer division: with 44-pixel rows, y 90 falls in row 2. SetItemHeight rejects heights of
    // zero or less.
    const int row = y / FItemHeight;
    return row < FItems.size() ? row : -1;
}

void TKyNavList::ParseItem(const QString& item, QString& caption, TGlyph& glyph) {
    const qsizetype bar = item.indexOf(QLatin1Char('|'));
    glyph = 0;
    if (bar < 0) {
        caption = item;
        return;
    }
    caption = item.left(bar);
    bool ok = false;
    // "Home|E80F" gives caption "Home" and glyph 0xE80F; text that does not parse, or a value
    // above 0xFFFF, leaves the glyph at 0.
    const uint value = item.mid(bar + 1).trimmed().toUInt(&ok, 16);
    glyph = ok && value <= 0xFFFF ? TGlyph(value) : 0;
}

void TKyNavList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), FColor);
    p.setFont(font());
    for (int i = 0; i < FItems.size(); ++i) {
        // Each row is inset 2 pixels at top and bottom, leaving a 4-pixel gap between highlights.
        const QRect row(0, i * FItemHeight + 2, width(), FItemHeight - 4);
        QColor text = kClInk;
        if (i == FItemIndex) {
            DrawRoundRect(p, row, 8, kClAccentSoft, kClNone, 0);
            if (hasFocus()) DrawRoundRect(p, row, 8, kClNone, kClFocus, 1.0);
            text = kClAccent;
        } else if (i == FHover) {
            DrawRoundRect(p, row, 8, kClSurface, kClNone, 0);
        }
        // A list without a selected row (the other list's page is shown) still
        // shows where the focus is: on the row that Down would select.
        if (hasFocus() && FItemIndex < 0 && i == 0) DrawRoundRect(p, row, 8, kClNone, kClFocus, 1.0);
        QString caption;
        TGlyph glyph = 0;
        ParseItem(FItems[i], caption, glyph);
        if (glyph != 0)
            DrawGlyphPt(p, QRect(row.left() + 14, row.top(), 22, row.height()), glyph,
                        i == FItemIndex ? kClAccent : kClMuted, 12);
        p.setPen(text);
        // The caption starts at 46, clear of the 22-pixel glyph cell at 14.
        DrawTextAt(p, row.left() + 46, row.top() + (row.height() - p.fontMetrics().height()) / 2, caption);
    }
}

void TKyNavList::mouseMoveEvent(QMouseEvent* event) {
    const int row = ItemAt(event->position().toPoint().y());
    if (row != FHover) {
        FHover = row;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TKyNavList::leaveEvent(QEvent* event) {
    if (FHover != -1) {
        FHover = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

void TKyNavList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (focusPolicy() & Qt::TabFocus) setFocus(Qt::MouseFocusReason);
        const int row = ItemAt(event->position().toPoint().y());
        // Selection happens on press, not release; a press below the last row selects nothing.
        if (row >= 0) Select(row);
    }
    QWidget::mousePressEvent(event);
}

void TKyNavList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) {
        // Up does nothing on the first row or with no selection.
        if (FItemIndex > 0) Select(FItemIndex - 1);
        return;
    }
    if (event->key() == Qt::Key_Down) {
        // With no selection (-1), Down selects row 0; an empty list makes the bound -1, so nothing
        // happens.
        if (FItemIndex < FItems.size() - 1) Select(FItemIndex + 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TKyNavList::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void TKyNavList::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace quarvel
