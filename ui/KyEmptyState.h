#pragma once
#include "ui/DrawingKit.h"

#include <QWidget>

namespace quarvel {

// The centred placeholder of an empty page: picture or glyph, title, subtitle, link.
class TKyEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit TKyEmptyState(QWidget* parent = nullptr);

    TGlyph Glyph() const { return FGlyph; }
    void SetGlyph(TGlyph glyph);
    QString Title() const { return FTitle; }
    void SetTitle(const QString& title);
    QString Subtitle() const { return FSubtitle; }
    void SetSubtitle(const QString& subtitle);
    QString LinkCaption() const { return FLinkCaption; }
    void SetLinkCaption(const QString& caption);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& colour);
    // Keeps its own copy; a null image removes the picture.
    void SetPicture(const QImage& picture);
    bool HasPicture() const { return !FPicture.isNull(); }

    // The link's rectangle of the last paint; empty without link.
    QRect LinkRect() const { return FLinkRect; }
    bool LinkHover() const { return FLinkHover; }

signals:
    void OnLinkClick(quarvel::TKyEmptyState* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TGlyph FGlyph = 0;
    QString FTitle;
    QString FSubtitle;
    QString FLinkCaption;
    QColor FColor;
    QImage FPicture;
    QRect FLinkRect;
    bool FLinkHover = false;
};

}  // namespace quarvel
