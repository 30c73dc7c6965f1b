/*
 * Paints the centred placeholder of an empty page: a picture or else a glyph, then title, subtitle
 * and link, each counted only when set. paintEvent adds up the heights of the present blocks,
 * starts at half the free space and stacks them, storing the link's rectangle in FLinkRect. Hover,
 * cursor and click tests all use that stored rectangle, so they follow the layout of the last
 * paint. Once SetLinkCaption gives the widget focus, the link can also be triggered from the
 * keyboard.
 */
#include "ui/KyEmptyState.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quarvel {

TKyEmptyState::TKyEmptyState(QWidget* parent) : QWidget(parent), FColor(kClWhite) {
    InitOpaqueControl(this);
    resize(300, 200);
    setMouseTracking(true);
}

void TKyEmptyState::SetGlyph(TGlyph glyph) {
    FGlyph = glyph;
    update();
}

void TKyEmptyState::SetTitle(const QString& title) {
    FTitle = title;
    update();
}

void TKyEmptyState::SetSubtitle(const QString& subtitle) {
    FSubtitle = subtitle;
    update();
}

void TKyEmptyState::SetLinkCaption(const QString& caption) {
    FLinkCaption = caption;
    // A link is reached with Tab and followed with Enter or Space, like a button.
    setFocusPolicy(caption.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    update();
}

void TKyEmptyState::SetColor(const QColor& colour) {
    FColor = colour;
    update();
}

void TKyEmptyState::SetPicture(const QImage& picture) {
    FPicture = picture.isNull() ? QImage() : picture.copy();
    update();
}

void TKyEmptyState::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), FColor);
    // Cleared first, so without a link caption every hit test misses.
    FLinkRect = QRect();
    const QFont titleFont = UIFont(13, true);
    const QFont subtitleFont = UIFont(10, false);
    const QFont linkFont = UIFont(10, true);
    // A picture wins over the glyph; the glyph block is a fixed 56 pixels, a 44-pixel glyph plus a
    // gap.
    const int pictureBlock = !FPicture.isNull() ? FPicture.height() + 16 : (FGlyph != 0 ? 56 : 0);
    const int titleBlock = FTitle.isEmpty() ? 0 : TextHeight(titleFont) + 8;
    const int subtitleBlock = FSubtitle.isEmpty() ? 0 : TextHeight(subtitleFont) + 6;
    // The link block is measured with the subtitle font, although the link is drawn with the bold
    // link font.
    const int linkBlock = FLinkCaption.isEmpty() ? 0 : TextHeight(subtitleFont) + 10;
    // With height 200, a glyph (56), a 20-pixel title (28) and a 16-pixel subtitle (22): (200 -
    // 106) / 2 = 47.
    int y = (height() - pictureBlock - titleBlock - subtitleBlock - linkBlock) / 2;
    if (!FPicture.isNull()) {
        p.drawImage((width() - FPicture.width()) / 2, y, FPicture);
        y += pictureBlock;
    } else if (FGlyph != 0) {
        DrawGlyphPt(p, QRect(0, y, width(), 44), FGlyph, kClFocus, 26);
        y += 56;
    }
    auto centred = [&](const QFont& font, const QColor& colour, const QString& text) {
        p.setFont(font);
        p.setPen(colour);
        DrawTextAt(p, (width() - QFontMetrics(font).horizontalAdvance(text)) / 2, y, text);
    };
    if (!FTitle.isEmpty()) {
        centred(titleFont, kClInk, FTitle);
        y += titleBlock;
    }
    if (!FSubtitle.isEmpty()) {
        centred(subtitleFont, kClMuted, FSubtitle);
        y += subtitleBlock;
    }
    if (!FLinkCaption.isEmpty()) {
        const int tw = QFontMetrics(linkFont).horizontalAdvance(FLinkCaption);
        // QRect's bottom-right corner is inclusive, hence the minus one; width 300 and a 80-pixel
        // caption give left 110, right 189.
        FLinkRect = QRect(QPoint((width() - tw) / 2, y), QPoint((tw + width()) / 2, y + TextHeight(linkFont)) - QPoint(1, 1));
        p.setFont(linkFont);
        p.setPen(FLinkHover ? kClAccentHover : kClAccent);
        DrawTextAt(p, FLinkRect.left(), FLinkRect.top(), FLinkCaption);
        // The focus ring is drawn around the link, not the widget, padded 6 pixels sideways and 3
        // vertically.
        if (hasFocus()) DrawRoundRect(p, FLinkRect.adjusted(-6, -3, 6, 3), 6, kClNone, kClFocus, 1.0);
    }
}

void TKyEmptyState::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (!FLinkCaption.isEmpty() && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit OnLinkClick(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TKyEmptyState::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void TKyEmptyState::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void TKyEmptyState::mouseMoveEvent(QMouseEvent* event) {
    const bool hover = FLinkRect.contains(event->position().toPoint());
    // The cursor is reset on every move, so it changes only over the link.
    setCursor(hover ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hover != FLinkHover) {
        FLinkHover = hover;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TKyEmptyState::leaveEvent(QEvent* event) {
    if (FLinkHover) {
        FLinkHover = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void TKyEmptyState::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Acts on the release alone; no press is tracked.
    if (event->button() == Qt::LeftButton && FLinkRect.contains(event->position().toPoint()))
        emit OnLinkClick(this);
}

}  // namespace quarvel
