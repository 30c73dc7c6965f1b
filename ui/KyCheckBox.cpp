#include "ui/KyCheckBox.h"

#include "ui/DrawingKit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quarvel {

TKyCheckBox::TKyCheckBox(QWidget* parent) : QWidget(parent) {
    InitOpaqueControl(this);
    resize(260, 24);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void TKyCheckBox::SetCaption(const QString& caption) {
    if (FCaption == caption) return;
    FCaption = caption;
    update();
}

void TKyCheckBox::SetChecked(bool checked) {
    if (FChecked == checked) return;
    FChecked = checked;
    update();
}

void TKyCheckBox::SetDescription(const QString& description) {
    if (FDescription == description) return;
    FDescription = description;
    update();
}

void TKyCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintGround(p, this);
    const bool enabled = isEnabled();
    const QRect box(0, 1, 20, 20);
    if (FChecked) DrawRoundRect(p, box, 5, enabled ? kClAccent : kClFocus, kClNone, 1.5);
    else DrawRoundRect(p, box, 5, enabled ? kClWhite : kClSurface, enabled ? kClBorder : kClBorderLight, 1.5);
    if (hasFocus()) DrawRoundRect(p, box.adjusted(-2, -2, 2, 2), 7, kClNone, kClFocus, 1.0);
    if (FChecked) DrawGlyphPt(p, box, 0xE73E, kClWhite, 9);
    p.setFont(font());
    p.setPen(enabled ? kClInk : kClDisabled);
    DrawTextAt(p, 30, 1 + (20 - TextHeight(font())) / 2, FCaption);
    if (!FDescription.isEmpty()) {
        QFont small = font();
        small.setPixelSize(PointsToPixels(std::max(7.0, FontPoints(font()) - 1)));
        p.setFont(small);
        p.setPen(kClMuted);
        DrawTextAt(p, 30, 25, FDescription);
    }
}

void TKyCheckBox::Toggle() {
    FChecked = !FChecked;
    update();
    emit OnClick();
}

void TKyCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !isEnabled() || !rect().contains(event->position().toPoint())) return;
    if (focusPolicy() & Qt::TabFocus) setFocus(Qt::MouseFocusReason);
    Toggle();
}

void TKyCheckBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && isEnabled()) {
        Toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TKyCheckBox::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void TKyCheckBox::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void TKyCheckBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) update();
    QWidget::changeEvent(event);
}

}  // namespace quarvel
