#pragma once
#include "ui/DrawingKit.h"

#include <QStringList>
#include <QWidget>

namespace quarvel {

// Vertical navigation rows "Caption|E8BD" (caption, bar, glyph in hex).
class TKyNavList : public QWidget {
    Q_OBJECT
public:
    explicit TKyNavList(QWidget* parent = nullptr);

    QStringList Items() const { return FItems; }
    void SetItems(const QStringList& items);
    int ItemIndex() const { return FItemIndex; }
    // Clamped to -1 .. count - 1; raises no OnChange.
    void SetItemIndex(int index);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& colour);
    int Hover() const { return FHover; }

    // The only path that raises OnChange (mouse and keys go through it).
    void Select(int index);
    int ItemAt(int y) const;
    static void ParseItem(const QString& item, QString& caption, TGlyph& glyph);

signals:
    void OnChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QStringList FItems;
    int FItemIndex = -1;
    int FItemHeight = 44;
    int FHover = -1;
    QColor FColor;
};

}  // namespace quarvel
