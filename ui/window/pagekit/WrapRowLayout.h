#pragma once
#include <QLayout>
#include <QList>

namespace quarvel {

// A row of widgets that goes on in a new line where the width runs out, so a
// narrow window never cuts a caption or hides a control. Each widget keeps the
// width it asks for; widgets added with Qt::AlignRight stand at the right end
// of their line, the others follow each other from the left. Lines are as high
// as their highest widget, which is centred in them.
class TWrapRowLayout : public QLayout {
public:
    explicit TWrapRowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 8);
    ~TWrapRowLayout() override;

    void AddWidget(QWidget* widget, Qt::Alignment alignment = {});
    // The lines the shown widgets take at the given outer width.
    int LineCount(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct TLines {
        int Count = 0;
        int Height = 0;  // with the margins
    };
    // Lays the shown items out in `rect` (the outer rectangle); moves them only when asked.
    TLines Arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> FItems;
    int FHorizontalSpacing;
    int FVerticalSpacing;
};

}  // namespace quarvel
