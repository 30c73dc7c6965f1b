/*
 * Implements a custom-painted check box: a 20-pixel rounded box at the left, the caption 30 pixels
 * to its right and, when set, a word-wrapped description below. DescriptionFont and
 * DescriptionRect are shared by heightForWidth, the size hints and paintEvent, so the height a
 * layout reserves matches where the description is drawn. A left click and the Space key both go
 * through Toggle, which emits Toggled and then OnClick, while SetChecked emits only Toggled. The
 * caption and description setters call updateGeometry so that a layout asks for fresh size hints.
 */
#include "ui/KyCheckBox.h"

#include "ui/DrawingKit.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quarvel {

namespace {

constexpr int kTextLeft = 30;         // right of the box
constexpr int kDescriptionTop = 25;   // below the caption
// The floor height once a description exists, even if it fits on one short line.
constexpr int kHeightWithLine = 44;   // box, caption and one line of description
constexpr int kHeightAlone = 24;

}  // namespace

TKyCheckBox::TKyCheckBox(QWidget* parent) : QWidget(parent) {
    InitOpaqueControl(this);
    resize(260, 24);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont TKyCheckBox::DescriptionFont() const {
    QFont small = font();
    // One point smaller than the widget font, never below 7 points: 9 points gives 8, and 7.5
    // gives 7 rather than 6.5.
    small.setPixelSize(PointsToPixels(std::max(7.0, FontPoints(font()) - 1)));
    return small;
}

QRect TKyCheckBox::DescriptionRect(int width) const {
    // At least 1 pixel, so a width of 20 still gives the word wrap a positive width instead of
    // zero or a negative one.
    const int room = std::max(1, width - kTextLeft);
    // The huge height leaves only the wrap width to limit the text, so the returned height covers
    // every wrapped line.
    const QRect text = QFontMetrics(DescriptionFont()).boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap,
                                                                    FDescription);
    return QRect(kTextLeft, kDescriptionTop, room, text.height());
}

int TKyCheckBox::heightForWidth(int width) const {
    if (FDescription.isEmpty()) return kHeightAlone;
    // QRect::bottom() is inclusive: two 13-pixel lines give top 25 and height 26, so bottom 50 and
    // 54 with the margin, which beats 44.
    return std::max(kHeightWithLine, DescriptionRect(width).bottom() + 4);
}

QSize TKyCheckBox::sizeHint() const {
    const int caption = QFontMetrics(font()).horizontalAdvance(FCaption);
    const int description =
        FDescription.isEmpty() ? 0 : QFontMetrics(DescriptionFont()).horizontalAdvance(FDescription);
    // Wide enough for the caption or the unwrapped description, whichever is longer, plus 2 pixels
    // of slack.
    const int width = kTextLeft + std::max(caption, description) + 2;
    return QSize(width, heightForWidth(width));
}

QSize TKyCheckBox::minimumSizeHint() const {
    // The caption stays on its line; only the description wraps.
    const int width = kTextLeft + QFontMetrics(font()).horizontalAdvance(FCaption) + 2;
    return QSize(width, heightForWidth(width));
}

void TKyCheckBox::SetCaption(const QString& caption) {
    if (FCaption == caption) return;
    FCaption = caption;
    updateGeometry();
    update();
}

void TKyCheckBox::SetChecked(bool checked) {
    // The early return means Toggled fires only on a real change.
    if (FChecked == checked) return;
    FChecked = checked;
    update();
    emit Toggled(FChecked);
}

void TKyCheckBox::SetDescription(const QString& description) {
    if (FDescription == description) return;
    FDescription = description;
    updateGeometry();
    update();
}

void TKyCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintGround(p, this);
    const bool enabled = isEnabled();
    const QRect box(0, 1, 20, 20);
    if (FChecked) DrawRoundRect(p, box, 5, enabled ? kClAccent : kClFocus, kClNone, 1.5);
    else DrawRoundRect(p, box, 5, enabled ? kClWhite : kClSurface, enabled ? kClBorder : kClBorderLight, 1.5);
    // The focus ring sits 2 pixels outside the box, with a radius 2 larger so the corners stay
    // parallel.
    if (hasFocus()) DrawRoundRect(p, box.adjusted(-2, -2, 2, 2), 7, kClNone, kClFocus, 1.0);
    if (FChecked) DrawGlyphPt(p, box, 0xE73E, kClWhite, 9);
    p.setFont(font());
    p.setPen(enabled ? kClInk : kClDisabled);
    // Centres the caption on the box, which starts at y 1 and is 20 high.
    DrawTextAt(p, kTextLeft, 1 + (20 - TextHeight(font())) / 2, FCaption);
    if (!FDescription.isEmpty()) {
        p.setFont(DescriptionFont());
        p.setPen(kClMuted);
        // Uses the current width(), so the wrapping matches what heightForWidth reported for this
        // width.
        p.drawText(DescriptionRect(width()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FDescription);
    }
}

void TKyCheckBox::Toggle() {
    FChecked = !FChecked;
    update();
    emit Toggled(FChecked);
    emit OnClick();
}

void TKyCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Only a left-button release inside the widget toggles, so dragging off before letting go
    // cancels.
    if (event->button() != Qt::LeftButton || !isEnabled() || !rect().contains(event->position().toPoint())) return;
    // A click takes focus only when the focus policy allows Tab focus, as with standard Qt
    // buttons.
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
    // Box and caption colours depend on the enabled state, so they need a repaint when it changes.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) update();
    QWidget::changeEvent(event);
}

}  // namespace quarvel
