/*
 * Paints a glyph over the whole widget rectangle in its colour and size, with a rounded
 * 8-pixel-radius tile behind it when the back colour is not the none colour. Each setter repaints
 * only when the value actually changes.
 */
#include "ui/KyIcon.h"

#include <QPainter>

namespace quarvel {

TKyIcon::TKyIcon(QWidget* parent) : QWidget(parent), FIconColor(kClInk), FBackColor(kClNone) { resize(16, 16); }

void TKyIcon::SetGlyph(TGlyph glyph) {
    if (FGlyph == glyph) return;
    FGlyph = glyph;
    update();
}

void TKyIcon::SetIconColor(const QColor& colour) {
    if (FIconColor == colour) return;
    FIconColor = colour;
    update();
}

void TKyIcon::SetIconSize(int size) {
    if (FIconSize == size) return;
    FIconSize = size;
    update();
}

void TKyIcon::SetBackColor(const QColor& colour) {
    if (FBackColor == colour) return;
    FBackColor = colour;
    update();
}

void TKyIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The tile is filled without a border.
    if (!IsNone(FBackColor)) DrawRoundRect(p, rect(), 8, FBackColor, kClNone, 0);
    // Logical pixels already carry the screen scale.
    DrawGlyph(p, rect(), FGlyph, FIconColor, FIconSize);
}

}  // namespace quarvel
