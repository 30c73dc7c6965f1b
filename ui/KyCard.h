/*
 * Declares TKyCard, a container panel with fill, border, radius, outer-corner colour and an
 * optional caption. Each setter repaints only when the value changes.
 */
#pragma once
#include <QColor>
#include <QWidget>

namespace quarvel {

// A white panel with a corner radius and a one-pixel border; holds children.
class TKyCard : public QWidget {
    Q_OBJECT
public:
    explicit TKyCard(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    bool CaptionVisible() const { return FCaptionVisible; }
    void SetCaptionVisible(bool visible);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& colour);
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor& colour);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int width);
    int Radius() const { return FRadius; }
    void SetRadius(int radius);
    QColor OuterColor() const { return FOuterColor; }
    void SetOuterColor(const QColor& colour);

signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString FCaption;
    bool FCaptionVisible = false;
    // Also read as the ground for opaque kit children.
    QColor FColor;
    QColor FBorderColor;
    // 0 or less means no border.
    int FBorderWidth = 1;
    int FRadius = 10;
    // Invalid means the corners show the parent's ground.
    QColor FOuterColor;
};

}  // namespace quarvel
