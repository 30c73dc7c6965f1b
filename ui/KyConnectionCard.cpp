/*
 * Builds the sidebar connection card on TKyCard: a state dot or spinner with status text, the
 * database name, an optional detail line and a full-width secondary button at the bottom. SetState
 * funnels into UpdateState. That shows the button while connecting or connected, enables it only
 * once connected, and runs a 20 ms repaint timer only while connecting. The button's click is
 * re-emitted as OnDisconnect carrying the card. PreferredHeight reports the height the current
 * state needs; the card never resizes itself to it.
 */
#include "ui/KyConnectionCard.h"

#include "ui/DrawingKit.h"
#include "ui/KyButton.h"

#include <QPainter>
#include <QTimer>

namespace quarvel {

TKyConnectionCard::TKyConnectionCard(QWidget* parent)
    : TKyCard(parent), FButton(new TKyButton(this)), FTimer(new QTimer(this)) {
    resize(208, height());
    FButton->setObjectName(QStringLiteral("ButtonDisconnect"));
    FButton->SetKind(TKyButtonKind::kbSecondary);
    FButton->SetGlyph(0xF3B1);
    FButton->SetCaption(QStringLiteral("Trennen"));
    // Matches the 36-pixel height that resizeEvent gives the button.
    FButton->resize(FButton->width(), 36);
    connect(FButton, &TKyButton::OnClick, this, [this] { emit OnDisconnect(this); });
    FTimer->setInterval(20);
    // qOverload picks the parameterless update; each tick repaints so DrawSpinner is called again
    // every 20 ms.
    connect(FTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Applies the initial state directly, because SetState returns early when the state is
    // unchanged.
    UpdateState();
}

void TKyConnectionCard::SetState(TKyConnectionState state) {
    if (FState == state) return;
    FState = state;
    UpdateState();
}

void TKyConnectionCard::SetDatabase(const QString& database) {
    FDatabase = database;
    update();
}

void TKyConnectionCard::SetDetail(const QString& detail) {
    FDetail = detail;
    update();
}

int TKyConnectionCard::PreferredHeight() const {
    switch (FState) {
        case TKyConnectionState::kcsNone: return 70;
        case TKyConnectionState::kcsConnecting:
        // Leaves room for the 36-pixel button 12 pixels above the bottom: in 132 pixels it starts
        // at y 84, below the detail line at 60.
        case TKyConnectionState::kcsConnected: return 132;
        case TKyConnectionState::kcsError: return 88;
    }
    // Reached only for a value outside the four enumerators.
    return 70;
}

bool TKyConnectionCard::Animating() const { return FTimer->isActive(); }

void TKyConnectionCard::UpdateState() {
    // Connecting shows the button but disabled; error and none hide it.
    const bool busyOrOn = FState == TKyConnectionState::kcsConnecting || FState == TKyConnectionState::kcsConnected;
    FButton->setVisible(busyOrOn);
    FButton->setEnabled(FState == TKyConnectionState::kcsConnected);
    if (FState == TKyConnectionState::kcsConnecting) FTimer->start();
    else FTimer->stop();
    update();
}

QString TKyConnectionCard::StatusText() const {
    switch (FState) {
        case TKyConnectionState::kcsConnecting: return QStringLiteral("Verbinde …");
        case TKyConnectionState::kcsConnected: return QStringLiteral("Verbunden");
        case TKyConnectionState::kcsNone:
        case TKyConnectionState::kcsError: break;
    }
    return QStringLiteral("Nicht verbunden");
}

QColor TKyConnectionCard::StatusColor() const {
    // Only the error state uses the danger colour; the other three stay muted.
    return FState == TKyConnectionState::kcsError ? kClDanger : kClMuted;
}

void TKyConnectionCard::paintEvent(QPaintEvent* event) {
    TKyCard::paintEvent(event);
    QPainter p(this);
    switch (FState) {
        case TKyConnectionState::kcsNone: FillCircle(p, 22, 22, 4, kClDisabled); break;
        case TKyConnectionState::kcsConnecting: DrawSpinner(p, QRect(16, 16, 12, 12), false, 12); break;
        case TKyConnectionState::kcsConnected: FillCircle(p, 22, 22, 4, kClSuccess); break;
        case TKyConnectionState::kcsError: FillCircle(p, 22, 22, 4, kClDanger); break;
    }
    p.setFont(UIFont(9, false));
    p.setPen(StatusColor());
    DrawTextAt(p, 34, 14, StatusText());
    const bool hasDatabase = !FDatabase.isEmpty();
    // The font's second argument follows whether a name is set, so the placeholder text gets a
    // different style.
    const QFont dbFont = UIFontPx(15, hasDatabase);
    p.setFont(dbFont);
    p.setPen(kClInk);
    DrawTextAt(p, 16, 36,
               EllipsizeText(QFontMetrics(dbFont), hasDatabase ? FDatabase : QStringLiteral("Keine Datenbank"),
                             width() - 32));
    if (!FDetail.isEmpty()) {
        const QFont detailFont = UIFont(9, false);
        p.setFont(detailFont);
        p.setPen(kClMuted);
        DrawTextAt(p, 16, 60, EllipsizeText(QFontMetrics(detailFont), FDetail, width() - 32));
    }
}

void TKyConnectionCard::resizeEvent(QResizeEvent* event) {
    TKyCard::resizeEvent(event);
    // The button spans the width less 12 pixels on each side, 12 pixels above the bottom; a 208 by
    // 132 card gives (12, 84, 184, 36).
    FButton->setGeometry(12, height() - 12 - 36, width() - 24, 36);
}

}  // namespace quarvel
