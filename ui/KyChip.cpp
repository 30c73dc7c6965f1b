/*
 * Paints a rounded pill with an optional glyph, a caption and an optional close cross, and sizes
 * its own width to fit them. Setters that change the content call AdjustWidth and then update, and
 * a font change calls AdjustWidth too. A left press sets FPressed. The matching release inside the
 * chip emits OnClick, and also OnClose when it lands on the close area.
 */
#include "ui/KyChip.h"

#include <QMouseEvent>
#include <QPainter>

namespace quarvel {

TKyChip::TKyChip(QWidget* parent) : QWidget(parent), FChipColor(kClSurface), FTextColor(kClInk) {
    resize(80, 26);
    setFont(UIFont(9, false));
    setCursor(Qt::PointingHandCursor);
}

void TKyChip::SetCaption(const QString& caption) {
    if (FCaption == caption) return;
    FCaption = caption;
    AdjustWidth();
    update();
}

void TKyChip::SetGlyph(TGlyph glyph) {
    FGlyph = glyph;
    AdjustWidth();
    update();
}

void TKyChip::SetChipColor(const QColor& colour) {
    FChipColor = colour;
    update();
}

void TKyChip::SetTextColor(const QColor& colour) {
    FTextColor = colour;
    update();
}

void TKyChip::SetClosable(bool closable) {
    FClosable = closable;
    AdjustWidth();
    update();
}

void TKyChip::AdjustWidth() {
    // A chip without a parent keeps its current width until AdjustWidth runs again after it is
    // given one.
    if (!parentWidget()) return;
    const int caption = fontMetrics().horizontalAdvance(FCaption);
    // Text starts at x 10, so caption + 20 gives equal padding; a 40-pixel caption yields 60, or
    // 40 + 12 + 26 = 78 with a 12-pixel glyph, and 20 more when closable.
    int w = FGlyph != 0 ? caption + GlyphWidth(FGlyph, 9) + 26 : caption + 20;
    if (FClosable) w += 20;
    resize(w, height());
}

// The close area is the 20 pixels ending 4 pixels before the right edge, at full height, in the
// chip's own coordinates.
QRect TKyChip::CloseRect() const { return QRect(width() - 24, 0, 20, height()); }

void TKyChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawRoundRect(p, rect(), 7, FChipColor, kClNone, 0);
    int x = 10;
    if (FGlyph != 0) {
        const int gw = GlyphWidth(FGlyph, 9);
        DrawGlyphPt(p, QRect(10, 0, gw, height()), FGlyph, FTextColor, 9);
        x = gw + 16;
    }
    p.setFont(font());
    p.setPen(FTextColor);
    DrawTextAt(p, x, (height() - fontMetrics().height()) / 2, FCaption);
    if (FClosable) DrawGlyphPt(p, CloseRect(), 0xE711, kClMuted, 8);
}

void TKyChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FPressed = true;
    QWidget::mousePressEvent(event);
}

void TKyChip::mouseReleaseEvent(QMouseEvent* event) {
    // FPressed is cleared before the checks, so a release that did not start with a left press on
    // this chip does nothing.
    const bool wasPressed = FPressed;
    FPressed = false;
    QWidget::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    if (!wasPressed || event->button() != Qt::LeftButton || !rect().contains(pos)) return;
    emit OnClick();
    // OnClick has already fired, so a click on the cross emits both signals, OnClick first.
    if (FClosable && CloseRect().contains(pos)) emit OnClose(this);
}

void TKyChip::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) AdjustWidth();
    QWidget::changeEvent(event);
}

}  // namespace quarvel
