/*
 * Implements a Qt layout that flows its shown items from left to right and starts a new line when
 * the next item would pass the width. One private pass, Arrange, does all the placing.
 * heightForWidth, LineCount and minimumSize run it on a rectangle at the origin only to measure,
 * and setGeometry runs it again to move the items. Items live in FItems in the order they were
 * added, and Qt reads them through count, itemAt and takeAt. Every add or take invalidates the
 * layout, so the next pass measures afresh.
 */
#include "ui/window/pagekit/WrapRowLayout.h"

#include <algorithm>
#include <vector>

#include <QWidget>
#include <QWidgetItem>

namespace quarvel {

namespace {

// Height of the measuring rectangle. Arrange never reads the rectangle's height, so any large
// value serves.
constexpr int kUnbounded = 1 << 20;

}  // namespace

TWrapRowLayout::TWrapRowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), FHorizontalSpacing(horizontalSpacing), FVerticalSpacing(verticalSpacing) {
    // Starts without margins, so a row sits flush in the layout it is added to. Margins set later
    // are still counted by every measure.
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items only; the widgets they wrap stay children of their parent widget.
TWrapRowLayout::~TWrapRowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TWrapRowLayout::AddWidget(QWidget* widget, Qt::Alignment alignment) {
    // Makes the widget a child of the layout's parent widget before its item is added. The
    // alignment stored on the item is what Arrange later tests for Qt::AlignRight.
    addChildWidget(widget);
    auto* item = new QWidgetItem(widget);
    item->setAlignment(alignment);
    addItem(item);
}

void TWrapRowLayout::addItem(QLayoutItem* item) {
    FItems.append(item);
    // Drops cached sizes so the next pass takes the new item into account.
    invalidate();
}

int TWrapRowLayout::count() const { return static_cast<int>(FItems.size()); }

QLayoutItem* TWrapRowLayout::itemAt(int index) const {
    // Qt walks the items by rising index until it gets nullptr, so an index out of range must give
    // nullptr.
    return index >= 0 && index < FItems.size() ? FItems.at(index) : nullptr;
}

QLayoutItem* TWrapRowLayout::takeAt(int index) {
    if (index < 0 || index >= FItems.size()) return nullptr;
    QLayoutItem* item = FItems.takeAt(index);
    invalidate();
    return item;
}

TWrapRowLayout::TLines TWrapRowLayout::Arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    // A negative width left by large margins counts as no room, and every item then opens a line
    // of its own.
    const int room = std::max(0, area.width());
    struct TPlaced {
        QLayoutItem* Item;
        QSize Size;
    };
    std::vector<std::vector<TPlaced>> lines;
    int used = 0;
    for (QLayoutItem* item : FItems) {
        // Hidden items take neither room nor spacing.
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // An item wider than the line gets the line, but never less than its minimum.
        const QSize size(std::max(item->minimumSize().width(), std::min(hint.width(), room)), hint.height());
        // The first item always opens a line. Example with room 300 and spacing 6: widths 140, 140
        // and 60 give 140, then 140+6+140 = 286 on the same line, then 286+6+60 = 352 > 300, so
        // the 60 starts a second line.
        if (!lines.empty() && used + FHorizontalSpacing + size.width() <= room) {
            used += FHorizontalSpacing + size.width();
        } else {
            lines.emplace_back();
            used = size.width();
        }
        lines.back().push_back({item, size});
    }
    int y = area.top();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int height = 0;
        for (const TPlaced& p : lines[i]) height = std::max(height, p.Size.height());
        if (apply) {
            // Total width of this line's right-aligned items with the spacing between them; widths
            // 100 and 80 with spacing 6 give 186.
            int right = 0;
            for (const TPlaced& p : lines[i])
                if (p.Item->alignment() & Qt::AlignRight) right += (right ? FHorizontalSpacing : 0) + p.Size.width();
            int left = area.left();
            // The right-aligned items follow each other from here, so their block ends at the
            // right edge. With room 300 and 186 as above, they start 114 pixels past the left.
            int rightX = area.left() + room - right;
            for (const TPlaced& p : lines[i]) {
                int& x = (p.Item->alignment() & Qt::AlignRight) ? rightX : left;
                // Each item is centred vertically in its line; a 24-high item on a 32-high line
                // goes 4 pixels down.
                p.Item->setGeometry(QRect(QPoint(x, y + (height - p.Size.height()) / 2), p.Size));
                x += p.Size.width() + FHorizontalSpacing;
            }
        }
        // No spacing after the last line, so the height is the lines plus the gaps between them.
        y += height + (i + 1 < lines.size() ? FVerticalSpacing : 0);
    }
    // The height is counted from the area's top, then both margins are added back, since
    // heightForWidth reports the outer height.
    return {static_cast<int>(lines.size()), y - area.top() + margins.top() + margins.bottom()};
}

// Measures only; nothing is moved.
int TWrapRowLayout::LineCount(int width) const { return Arrange(QRect(0, 0, width, kUnbounded), false).Count; }

int TWrapRowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, kUnbounded), false).Height; }

QSize TWrapRowLayout::minimumSize() const {
    int width = 0;
    for (QLayoutItem* item : FItems)
        if (!item->isEmpty()) width = std::max(width, item->minimumSize().width());
    const QMargins margins = contentsMargins();
    width += margins.left() + margins.right();
    // The narrowest width is also the highest: every item on a line of its own at worst.
    return QSize(width, heightForWidth(width));
}

QSize TWrapRowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem* item : FItems) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // The preferred size is everything on one line: widths summed with spacing between them,
        // and the height of the highest item.
        width += (shown++ ? FHorizontalSpacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void TWrapRowLayout::setGeometry(const QRect& rect) {
    // Stores the rectangle in the base class first, so geometry() reports it, then moves the
    // items.
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

}  // namespace quarvel
