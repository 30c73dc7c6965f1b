/*
 * Draws a rounded pill with a spinner, a bold caption and an optional muted detail, sized to fit
 * its text. A 20 ms timer repaints the widget: showEvent starts it and hideEvent stops it, so
 * Spinning follows whether the badge is on screen. Changing the caption or the detail refits the
 * widget and repaints it. PaintBadge and FitSize are static, so the same picture and size can be
 * produced without a live widget.
 */
#include "ui/KyWorkingBadge.h"

#include "ui/DrawingKit.h"

#include <QPainter>
#include <QTimer>

namespace quarvel {

namespace {

QFont CaptionFont(const QFont& font) {
    QFont f = font;
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont DetailFont(const QFont& font) {
    QFont f = font;
    f.setWeight(QFont::Normal);
    return f;
}

}  // namespace

TKyWorkingBadge::TKyWorkingBadge(QWidget* parent)
    : QWidget(parent), FCaption(QStringLiteral("Arbeitet …")), FTimer(new QTimer(this)) {
    InitOpaqueControl(this);
    resize(220, 36);
    setFont(UIFontPx(14, false));
    // The spinner turns only while the badge is on screen: a hidden badge
    // (the transcript keeps one for the next turn) wakes nobody.
    FTimer->setInterval(20);
    connect(FTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

bool TKyWorkingBadge::Spinning() const { return FTimer->isActive(); }

void TKyWorkingBadge::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FTimer->start();
}

void TKyWorkingBadge::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    FTimer->stop();
}

void TKyWorkingBadge::SetCaption(const QString& caption) {
    if (FCaption == caption) return;
    FCaption = caption;
    Fit();
    update();
}

void TKyWorkingBadge::SetDetail(const QString& detail) {
    if (FDetail == detail) return;
    FDetail = detail;
    Fit();
    update();
}

// The width is the caption's advance plus 48 before the text and 14 after it; a detail adds its
// own advance plus a gap of 10. For example, a caption of 100 px and a detail of 50 px give 222 ×
// 36.
QSize TKyWorkingBadge::FitSize(const QFont& font, const QString& caption, const QString& detail) {
    const int cw = QFontMetrics(CaptionFont(font)).horizontalAdvance(caption);
    if (detail.isEmpty()) return QSize(cw + 62, 36);
    return QSize(cw + QFontMetrics(DetailFont(font)).horizontalAdvance(detail) + 72, 36);
}

void TKyWorkingBadge::Fit() {
    if (!parentWidget()) return;
    resize(FitSize(font(), FCaption, FDetail));
}

void TKyWorkingBadge::PaintBadge(QPainter& p, const QRect& r, const QFont& font, const QString& caption,
                                 const QString& detail) {
    DrawRoundRect(p, r, 8, kClSurface, kClNone, 0);
    // The spinner sits in a 16 px column from x 14 to 30, and the caption starts at 48, which
    // leaves room after the spinner.
    DrawSpinner(p, QRect(r.left() + 14, r.top(), 16, r.height()), false, 16);
    const QFont cf = CaptionFont(font);
    p.setFont(cf);
    p.setPen(kClInk);
    const QFontMetrics cm(cf);
    // The text is centred vertically: in a 36 px badge with an 18 px font height it starts 9 px
    // down.
    DrawTextAt(p, r.left() + 48, r.top() + (r.height() - cm.height()) / 2, caption);
    if (!detail.isEmpty()) {
        const QFont df = DetailFont(font);
        p.setFont(df);
        p.setPen(kClMuted);
        // The detail starts 10 px past the caption's end, which is 48 + advance + 10, matching the
        // gap that FitSize adds.
        DrawTextAt(p, r.left() + cm.horizontalAdvance(caption) + 58,
                   r.top() + (r.height() - QFontMetrics(df).height()) / 2, detail);
    }
}

void TKyWorkingBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintGround(p, this);
    PaintBadge(p, rect(), font(), FCaption, FDetail);
}

}  // namespace quarvel
