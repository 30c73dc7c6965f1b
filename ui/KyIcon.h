/*
 * Declares the glyph widget; each of its four properties has a getter and a setter that repaints
 * on change.
 */
#pragma once
#include "ui/DrawingKit.h"

#include <QWidget>

namespace quarvel {

// A glyph, optionally on a small rounded tile. Paints only its shape.
class TKyIcon : public QWidget {
    Q_OBJECT
public:
    explicit TKyIcon(QWidget* parent = nullptr);

    TGlyph Glyph() const { return FGlyph; }
    void SetGlyph(TGlyph glyph);
    QColor IconColor() const { return FIconColor; }
    void SetIconColor(const QColor& colour);
    int IconSize() const { return FIconSize; }
    void SetIconSize(int size);
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TGlyph FGlyph = 0;
    QColor FIconColor;
    // Passed to DrawGlyph unchanged; the default matches the 16 by 16 starting size.
    int FIconSize = 16;
    QColor FBackColor;
};

}  // namespace quarvel
