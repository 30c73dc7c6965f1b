#pragma once
#include <QWidget>

class QTimer;

namespace quarvel {

// A pill with spinner, caption and optional detail, shown while a turn runs.
class TKyWorkingBadge : public QWidget {
    Q_OBJECT
public:
    explicit TKyWorkingBadge(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QString Detail() const { return FDetail; }
    void SetDetail(const QString& detail);

    // Size rule; only with a parent.
    void Fit();
    static QSize FitSize(const QFont& font, const QString& caption, const QString& detail);
    // The badge's picture, also drawn inline by the transcript.
    static void PaintBadge(QPainter& p, const QRect& rect, const QFont& font, const QString& caption,
                           const QString& detail);
    // The spinner's timer runs (only while the badge is shown).
    bool Spinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString FCaption;
    QString FDetail;
    QTimer* FTimer;
};

}  // namespace quarvel
