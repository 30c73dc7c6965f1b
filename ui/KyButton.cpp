/*
 * Draws and drives a custom push button. Setters store state, recompute the width when AutoWidth
 * is on and schedule a repaint. paintEvent takes its colours from StateColors and lays out spinner
 * or glyph plus caption with the same widths ContentWidth measures, so the two must change
 * together. Mouse and key handlers track FPressed and call Click on a completed release. While
 * busy, a 20 ms timer repaints the button so DrawSpinner picks the next of its 50-per-second
 * frames.
 */
#include "ui/KyButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace quarvel {

// The semibold 14 px font is set here, before any AdjustWidth call, because ContentWidth measures
// the caption with the widget's font.
TKyButton::TKyButton(QWidget* parent) : QWidget(parent) {
    InitOpaqueControl(this);
    resize(120, 36);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(UIFontPx(14, true));
    setAttribute(Qt::WA_Hover, true);
}

// Setters return early on an unchanged value, so repeated calls cost no resize or repaint.
void TKyButton::SetCaption(const QString& caption) {
    if (FCaption == caption) return;
    FCaption = caption;
    AdjustWidth();
    update();
}

void TKyButton::SetKind(TKyButtonKind kind) {
    if (FKind == kind) return;
    FKind = kind;
    AdjustWidth();
    update();
}

void TKyButton::SetGlyph(TGlyph glyph) {
    if (FGlyph == glyph) return;
    FGlyph = glyph;
    AdjustWidth();
    update();
}

// Only StateColors reads the checked state, so no width change is needed.
void TKyButton::SetChecked(bool checked) {
    if (FChecked == checked) return;
    FChecked = checked;
    update();
}

// The timer is created on the first busy call and then reused. It is a Qt child of the button, so
// it is freed with it. Width is recomputed because the spinner takes 24 px in place of the glyph.
void TKyButton::SetBusy(bool busy) {
    if (FBusy == busy) return;
    FBusy = busy;
    if (busy) {
        if (!FTimer) {
            FTimer = new QTimer(this);
            FTimer->setInterval(20);
            connect(FTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        }
        FTimer->start();
    } else if (FTimer) {
        FTimer->stop();
    }
    AdjustWidth();
    update();
}

// No early return and no repaint here. Turning AutoWidth off keeps whatever size the button has
// now.
void TKyButton::SetAutoWidth(bool value) {
    FAutoWidth = value;
    AdjustWidth();
}

// Padding on each side of the content. Icon buttons get 0 because AdjustWidth makes them square.
int TKyButton::KindPadding(TKyButtonKind kind) {
    switch (kind) {
        case TKyButtonKind::kbPrimary:
        case TKyButtonKind::kbSecondary:
        case TKyButtonKind::kbDanger: return 18;
        case TKyButtonKind::kbText: return 6;
        case TKyButtonKind::kbIcon: return 0;
        case TKyButtonKind::kbChip: return 14;
    }
    return 0;
}

// Busy wins over the glyph. The 24 px are the 16 px spinner plus an 8 px gap, added even without a
// caption. Example: a 60 px caption with a 16 px glyph gives 60 + 16 + 8 = 84.
int TKyButton::ContentWidth() const {
    int w = FCaption.isEmpty() ? 0 : fontMetrics().horizontalAdvance(FCaption);
    if (FBusy) {
        w += 24;
    } else if (FGlyph != 0) {
        w += GlyphWidth(FGlyph, 11);
        if (!FCaption.isEmpty()) w += 8;
    }
    return w;
}

// Only the width changes, except for icon buttons, which take their current height as width.
// Example: a primary button with content 84 becomes 84 + 2 * 18 = 120 wide.
void TKyButton::AdjustWidth() {
    if (!FAutoWidth) return;
    if (FKind == TKyButtonKind::kbIcon) resize(height(), height());
    else resize(ContentWidth() + 2 * KindPadding(FKind), height());
}

// Checks run in the order disabled, pressed, hover, normal, so the first one that matches wins.
// Text buttons have no pressed look, and chips ignore hover and press.
TKyButton::TColors TKyButton::StateColors() const {
    const bool disabled = !isEnabled();
    switch (FKind) {
        case TKyButtonKind::kbPrimary:
            // A busy primary button stays blue even while disabled.
            if (disabled && !FBusy) return {kClSurface, kClNone, kClDisabled};
            if (FPressed) return {kClAccentPressed, kClNone, kClWhite};
            if (FHover) return {kClAccentHover, kClNone, kClWhite};
            return {kClAccent, kClNone, kClWhite};
        case TKyButtonKind::kbText: {
            const QColor fill = FHover ? kClAccentSoft : kClNone;
            if (disabled) return {fill, kClNone, kClDisabled};
            return {fill, kClNone, kClAccent};
        }
        case TKyButtonKind::kbChip: {
            const QColor fill = FChecked ? kClInk : kClSurface;
            if (disabled) return {fill, kClNone, kClDisabled};
            return {fill, kClNone, FChecked ? kClWhite : kClInk};
        }
        case TKyButtonKind::kbSecondary:
        case TKyButtonKind::kbIcon:
        case TKyButtonKind::kbDanger: {
            const QColor text = FKind == TKyButtonKind::kbDanger ? kClDanger
                                : FKind == TKyButtonKind::kbIcon ? kClMuted
                                                                 : kClInk;
            if (disabled) return {kClSurface, kClBorderLight, kClDisabled};
            if (FPressed) return {kClBorderLight, kClBorder, text};
            if (FHover) return {kClSurface, kClBorder, FKind == TKyButtonKind::kbIcon ? kClInk : text};
            return {kClWhite, kClBorder, text};
        }
    }
    // Reached only if the kind holds a value outside the six enumerators.
    return {kClWhite, kClBorder, kClInk};
}

// The button is opaque with no background erase, so the ground is painted first. It shows in the
// corners outside the radius-8 shape and wherever the fill is kClNone.
void TKyButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintGround(p, this);
    const TColors c = StateColors();
    DrawRoundRect(p, rect(), 8, c.Fill, c.Border, 1.0);
    // Text buttons that are tab stops show the ring too, or Tab would land on
    // them unseen.
    if (hasFocus()) DrawRoundRect(p, rect().adjusted(2, 2, -2, -2), 6, kClNone, kClFocus, 1.0);
    p.setFont(font());
    p.setPen(c.Text);
    // A pressed button shifts its content 1 px. Example: width 120 and content 84 place the
    // content at x = 18, or 19 while pressed.
    const int shift = FPressed ? 1 : 0;
    int x = (width() - ContentWidth()) / 2 + shift;
    if (FBusy) {
        // Only the primary kind gets the white spinner, since its fill stays blue while busy.
        DrawSpinner(p, QRect(x, 0, 16, height()), FKind == TKyButtonKind::kbPrimary, 16);
        x += 24;
    } else if (FGlyph != 0) {
        const int gw = GlyphWidth(FGlyph, 11);
        DrawGlyphPt(p, QRect(x, shift, gw, height()), FGlyph, c.Text, 11);
        x += gw + (FCaption.isEmpty() ? 0 : 8);
    }
    if (!FCaption.isEmpty()) DrawTextAt(p, x, (height() - fontMetrics().height()) / 2 + shift, FCaption);
}

// Focus is taken here only when the focus policy includes Tab focus.
void TKyButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled() && !FBusy) {
        FPressed = true;
        if (focusPolicy() & Qt::TabFocus) setFocus(Qt::MouseFocusReason);
        update();
    }
    QWidget::mousePressEvent(event);
}

void TKyButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Each click is a click: the second press of a double click presses again.
    mousePressEvent(event);
}

// FPressed is cleared on every release. Click fires only if the press began on this button and the
// release is a left click inside it, with the button enabled and not busy. Releasing outside
// cancels.
void TKyButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = FPressed;
    FPressed = false;
    update();
    QWidget::mouseReleaseEvent(event);
    if (wasPressed && event->button() == Qt::LeftButton && isEnabled() && !FBusy &&
        rect().contains(event->position().toPoint()))
        Click();
}

bool TKyButton::IsClickKey(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

// The key press only marks the button pressed and consumes the event. Auto-repeated presses just
// set it again.
void TKyButton::keyPressEvent(QKeyEvent* event) {
    if (IsClickKey(event->key())) {
        FPressed = true;
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Auto-repeat releases are ignored, so holding the key gives one click. A release with no matching
// press does nothing.
void TKyButton::keyReleaseEvent(QKeyEvent* event) {
    if (IsClickKey(event->key()) && !event->isAutoRepeat()) {
        if (FPressed) {
            FPressed = false;
            update();
            if (isEnabled() && !FBusy) Click();
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TKyButton::enterEvent(QEnterEvent* event) {
    FHover = true;
    update();
    QWidget::enterEvent(event);
}

// Clearing FPressed on leave means that dragging out and back in, then releasing, gives no click.
void TKyButton::leaveEvent(QEvent* event) {
    FHover = false;
    FPressed = false;
    update();
    QWidget::leaveEvent(event);
}

void TKyButton::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

// Losing focus cancels a key or mouse press, so a later release does not click.
void TKyButton::focusOutEvent(QFocusEvent* event) {
    FPressed = false;
    update();
    QWidget::focusOutEvent(event);
}

// The caption width depends on the font, so a font change resizes the button. Enabling or
// disabling only changes colours.
void TKyButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) AdjustWidth();
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

// A chip only turns on here, never off. Click checks neither enabled nor busy state, so a call
// from code always emits.
void TKyButton::Click() {
    if (FKind == TKyButtonKind::kbChip) SetChecked(true);
    emit OnClick();
}

}  // namespace quarvel
