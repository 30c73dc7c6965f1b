/*
 * Declares the pill widget whose width follows its caption, glyph and close cross, with click and
 * close signals.
 */
#pragma once
#include "ui/DrawingKit.h"

#include <QWidget>

namespace quarvel {

// A pill with optional glyph and close cross, used for attached files.
class TKyChip : public QWidget {
    Q_OBJECT
public:
    explicit TKyChip(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TGlyph Glyph() const { return FGlyph; }
    void SetGlyph(TGlyph glyph);
    QColor ChipColor() const { return FChipColor; }
    void SetChipColor(const QColor& colour);
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor& colour);
    bool Closable() const { return FClosable; }
    void SetClosable(bool closable);

    // Public so an owner can refit the chip after giving it a parent, since the width is left
    // alone while there is none.
    void AdjustWidth();
    // Valid whether or not the chip is closable; hit tests only use it when FClosable is set.
    QRect CloseRect() const;

signals:
    void OnClick();
    // The chip does not remove itself.
    void OnClose(quarvel::TKyChip* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString FCaption;
    TGlyph FGlyph = 0;
    QColor FChipColor;
    QColor FTextColor;
    bool FClosable = false;
    // Set by a left press and cleared on every release, so only press-and-release pairs on the
    // chip count as clicks.
    bool FPressed = false;
};

}  // namespace quarvel
