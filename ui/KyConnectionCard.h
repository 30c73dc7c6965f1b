/*
 * Declares the connection card, its four states and the OnDisconnect signal that carries the card
 * itself.
 */
#pragma once
#include "ui/KyCard.h"

class QTimer;

namespace quarvel {

class TKyButton;

// Connecting and connected share the tall layout with the button; none and error have shorter
// heights.
enum class TKyConnectionState { kcsNone, kcsConnecting, kcsConnected, kcsError };

// The sidebar card with connection state, database name and "Trennen".
class TKyConnectionCard : public TKyCard {
    Q_OBJECT
public:
    explicit TKyConnectionCard(QWidget* parent = nullptr);

    TKyConnectionState State() const { return FState; }
    void SetState(TKyConnectionState state);
    QString Database() const { return FDatabase; }
    void SetDatabase(const QString& database);
    QString Detail() const { return FDetail; }
    void SetDetail(const QString& detail);

    // The owner reads this after SetState and applies it, since the card keeps its height.
    int PreferredHeight() const;
    TKyButton* Button() const { return FButton; }
    // True only while connecting, as reported by the spinner timer.
    bool Animating() const;
    // Status text and its colour for the current state.
    QString StatusText() const;
    QColor StatusColor() const;

signals:
    void OnDisconnect(quarvel::TKyConnectionCard* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateState();

    TKyConnectionState FState = TKyConnectionState::kcsNone;
    QString FDatabase;
    QString FDetail;
    // Exists in every state; UpdateState only shows, hides, enables or disables it.
    TKyButton* FButton;
    QTimer* FTimer;
};

}  // namespace quarvel
