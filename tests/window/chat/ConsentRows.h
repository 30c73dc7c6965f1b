#pragma once
// Where the consent panel's change rows stand: shared by the widget tests and
// the real-window stage.
#include <algorithm>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextTable>

#include "ui/KyRichView.h"
#include "ui/window/chat/ConfirmPanel.h"

namespace quarvel::testing {

// The change rows (the table's rows below its header) that stand whole where
// the panel shows them as it is now, without scrolling anything: inside the
// rows' view and inside the part of the question the panel does not cut. In
// the panel's coordinates, top to bottom.
inline std::vector<QRect> ConsentRowsInSight(TConfirmPanel& panel) {
    TKyRichView* view = panel.RichViewConfirm;
    QTextDocument* document = view->document();
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document->rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable*>(frame))) break;
    if (!table) return {};
    const auto rectIn = [&panel](QWidget* w) { return QRect(w->mapTo(&panel, QPoint(0, 0)), w->size()); };
    const QRect shown = rectIn(view->viewport()).intersected(rectIn(panel.ContentScroll()->viewport()));
    const QPoint origin = view->viewport()->mapTo(&panel, QPoint(0, 0)) -
                          QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    const double padding = table->format().cellPadding() + table->format().border();
    std::vector<QRect> rows;
    for (int row = 1; row < table->rows(); ++row) {
        double top = 1e9;
        double bottom = 0;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            top = std::min(top, document->documentLayout()->blockBoundingRect(cell.firstCursorPosition().block()).top());
            bottom = std::max(bottom,
                              document->documentLayout()->blockBoundingRect(cell.lastCursorPosition().block()).bottom());
        }
        const QRect rect(origin.x(), origin.y() + qRound(top - padding), view->viewport()->width(),
                         qRound(bottom - top + 2 * padding));
        if (shown.contains(rect)) rows.push_back(rect);
    }
    return rows;
}

// How many rows the question has below its table's header.
inline int ConsentRowCount(TConfirmPanel& panel) {
    for (QTextFrame* frame : panel.RichViewConfirm->document()->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) return table->rows() - 1;
    return 0;
}

}  // namespace quarvel::testing
