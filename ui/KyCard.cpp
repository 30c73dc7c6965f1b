/*
 * Paints a rounded panel and repaints when any property changes. Each paint fills the whole rect
 * with the outer colour or the parent's ground, then draws the round rect with an optional border,
 * then an optional uppercase caption. The fill colour also serves as the ground of opaque kit
 * children, which is why SetColor repaints them too. A left release inside the card emits OnClick.
 */
#include "ui/KyCard.h"

#include "ui/DrawingKit.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace quarvel {

// With no outer colour, the corners take the parent's ground.
TKyCard::TKyCard(QWidget* parent)
    : QWidget(parent), FColor(kClWhite), FBorderColor(kClBorderLight), FOuterColor(kClNone) {
    InitOpaqueControl(this);
    resize(300, 120);
}

void TKyCard::SetCaption(const QString& caption) {
    if (FCaption == caption) return;
    FCaption = caption;
    update();
}

void TKyCard::SetCaptionVisible(bool visible) {
    if (FCaptionVisible == visible) return;
    FCaptionVisible = visible;
    update();
}

void TKyCard::SetColor(const QColor& colour) {
    if (FColor == colour) return;
    FColor = colour;
    update();
    // Kit controls are opaque and paint the card's colour as their own ground;
    // Qt does not repaint opaque children when their parent changes, so ask them.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->testAttribute(Qt::WA_OpaquePaintEvent)) child->update();
}

void TKyCard::SetBorderColor(const QColor& colour) {
    if (FBorderColor == colour) return;
    FBorderColor = colour;
    update();
}

void TKyCard::SetBorderWidth(int width) {
    if (FBorderWidth == width) return;
    FBorderWidth = width;
    update();
}

void TKyCard::SetRadius(int radius) {
    if (FRadius == radius) return;
    FRadius = radius;
    update();
}

void TKyCard::SetOuterColor(const QColor& colour) {
    if (FOuterColor == colour) return;
    FOuterColor = colour;
    update();
}

void TKyCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // This fill covers the area outside the rounded corners, which would otherwise stay unpainted
    // because the widget is opaque.
    p.fillRect(rect(), IsNone(FOuterColor) ? EffectiveParentColor(this) : FOuterColor);
    const bool withBorder = FBorderWidth > 0;
    // A border width of 0 or less draws no border at all.
    DrawRoundRect(p, rect(), FRadius, FColor, withBorder ? FBorderColor : kClNone, withBorder ? FBorderWidth : 0);
    if (FCaptionVisible && !FCaption.isEmpty()) {
        p.setFont(UIFont(9, true));
        p.setPen(kClMuted);
        // The caption is uppercased with the default locale's rules and drawn at a fixed (20, 16)
        // in 9 pt semibold.
        DrawTextAt(p, 20, 16, QLocale().toUpper(FCaption));
    }
}

// Requests a full repaint so the corners and border are redrawn at the new size.
void TKyCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void TKyCard::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // No press state is kept: any left release inside the rect emits.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit OnClick();
}

}  // namespace quarvel
