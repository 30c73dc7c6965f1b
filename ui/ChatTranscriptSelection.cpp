// The talk as one text to the reader, although its older stretches are shown
// by views of their own: a selection runs from the view where the mouse went
// down across the stretches' views into the transcript's own, Ctrl+A selects
// every item, and Ctrl+C and the context menu's copy take the selected text of
// all views in the order of the talk.
//
// The transcript keeps the selection and each view paints its share of it. A
// drag is followed here rather than by the view where it began: that view
// would stop at its own last line.
#include "ui/ChatTranscript.h"

#include "ui/KyRichView.h"
#include "ui/TalkSelectionData.h"
#include "ui/TranscriptCopy.h"
#include "ui/TranscriptFrames.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTimer>
#include <algorithm>

namespace quarvel {

namespace {

// How often a drag held beyond the view's edge scrolls a step.
constexpr int kDragScrollInterval = 40;

TTranscriptCopy CopyOf(const std::vector<QTextCursor>& pieces) {
    TTranscriptCopy copy;
    for (const QTextCursor& piece : pieces) copy.Add(piece);
    return copy;
}

bool Before(int partA, int positionA, int partB, int positionB) {
    return partA < partB || (partA == partB && positionA < positionB);
}

}  // namespace

TKyRichView* TChatTranscript::PartView(int part) const {
    if (part < 0 || part >= PartCount()) return nullptr;
    return part < PlacedCount() ? FStretches[part].View.data() : FRichView.data();
}

int TChatTranscript::PartOf(const QObject* watched) const {
    for (int part = 0; part < PartCount(); ++part)
        if (const TKyRichView* view = PartView(part); view && (watched == view || watched == view->viewport()))
            return part;
    return -1;
}

int TChatTranscript::PartBegin(int part) const {
    const TKyRichView* view = PartView(part);
    return view ? ItemsBegin(view->document()) : 0;
}

int TChatTranscript::PartEnd(int part) const {
    const TKyRichView* view = PartView(part);
    return view ? view->document()->characterCount() - 1 : 0;
}

TChatTranscript::TTalkPoint TChatTranscript::PointAt(const QPoint& inViewport) const {
    QAbstractTextDocumentLayout* layout = FRichView->document()->documentLayout();
    (void)layout->documentSize();
    const QPointF at(inViewport.x() + FRichView->horizontalScrollBar()->value(),
                     inViewport.y() + FRichView->verticalScrollBar()->value());
    const std::vector<qreal> tops = StretchTops();
    for (int k = 0; k < PlacedCount(); ++k) {
        const qreal top = tops[k];
        if (at.y() >= top + FStretches[k].Height) continue;
        const TKyRichView* view = FStretches[k].View;
        if (!view || at.y() < top) return {k, PartBegin(k)};
        QTextDocument* doc = view->document();
        const int hit = doc->documentLayout()->hitTest(QPointF(at.x(), at.y() - top + ItemsTop(doc)), Qt::FuzzyHit);
        return {k, std::clamp(hit, PartBegin(k), PartEnd(k))};
    }
    const int live = PlacedCount();
    const int hit = layout->hitTest(at, Qt::FuzzyHit);
    return {live, std::clamp(hit < 0 ? PartEnd(live) : hit, PartBegin(live), PartEnd(live))};
}

QList<QTextFrame*> TChatTranscript::PartItems(int part) const {
    const TKyRichView* view = PartView(part);
    if (!view) return {};
    QList<QTextFrame*> items;
    for (QTextFrame* chunk : LiveChunks(view->document())) items += chunk->childFrames();
    return items;
}

void TChatTranscript::AddPieces(int part, int start, int end, std::vector<QTextCursor>& pieces) const {
    QTextDocument* doc = PartView(part)->document();
    auto piece = [&](int from, int to) {
        QTextCursor cursor(doc);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        pieces.push_back(cursor);
    };
    // One piece per item, so that where the selection begins and ends inside
    // an item it takes that item's text only from there (in the transcript's
    // view a piece across items would take the whole group of items each end
    // lies in), and the empty paragraphs between items are not marked.
    for (QTextFrame* item : PartItems(part)) {
        const int from = std::max(start, item->firstPosition());
        const int to = std::min(end, item->lastPosition());
        if (from < to) piece(from, to);
    }
}

void TChatTranscript::SetSelection(std::vector<QTextCursor> pieces) {
    FSelection = std::move(pieces);
    // Each view paints its share of it. A stretch's view off the screen takes
    // its share once it is placed on it: a selection of the whole talk costs
    // what the views on the screen paint, not a share for each stretch.
    for (int part = 0; part < PartCount(); ++part) {
        TKyRichView* view = PartView(part);
        if (!view) continue;
        if (part == PlacedCount() || view->isVisibleTo(FRichView->viewport())) ShowSelectionIn(view);
        else FStretches[part].SelectionStale = true;
    }
}

void TChatTranscript::ShowSelectionIn(TKyRichView* view) {
    QList<QTextEdit::ExtraSelection> shown;
    for (const QTextCursor& piece : FSelection) {
        if (piece.document() != view->document()) continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = piece;
        selection.format.setBackground(view->palette().brush(QPalette::Active, QPalette::Highlight));
        selection.format.setForeground(view->palette().brush(QPalette::Active, QPalette::HighlightedText));
        shown << selection;
    }
    if (!shown.isEmpty() || !view->extraSelections().isEmpty()) view->setExtraSelections(shown);
}

void TChatTranscript::SelectBetween(const TTalkPoint& from, const TTalkPoint& to) {
    const bool forward = !Before(to.Part, to.Position, from.Part, from.Position);
    const TTalkPoint& first = forward ? from : to;
    const TTalkPoint& last = forward ? to : from;
    std::vector<QTextCursor> pieces;
    for (int part = std::max(0, first.Part); part <= last.Part && part < PartCount(); ++part) {
        const int start = part == first.Part ? first.Position : PartBegin(part);
        const int end = part == last.Part ? last.Position : PartEnd(part);
        // A part selected whole is one piece: the cost of a selection follows
        // the stretches it crosses, not their items.
        if (start <= PartBegin(part) && end >= PartEnd(part)) AddWholePart(part, pieces);
        else AddPieces(part, start, end, pieces);
    }
    SetSelection(std::move(pieces));
}

void TChatTranscript::AddWholePart(int part, std::vector<QTextCursor>& pieces) const {
    const QList<QTextFrame*> items = PartItems(part);
    if (items.isEmpty()) return;
    QTextCursor cursor(PartView(part)->document());
    cursor.setPosition(items.first()->firstPosition());
    cursor.setPosition(items.last()->lastPosition(), QTextCursor::KeepAnchor);
    pieces.push_back(cursor);
}

void TChatTranscript::SelectAll() {
    if (!FRichView) return;
    const int last = PartCount() - 1;
    SelectBetween({0, PartBegin(0)}, {last, PartEnd(last)});
    FAllSelected = true;
    OfferSelection();
}

std::vector<QTextCursor> TChatTranscript::SelectedPieces() const {
    std::vector<QTextCursor> pieces = FSelection;
    // Without a selection of the talk, what a view selected itself (a
    // double-clicked word).
    if (pieces.empty())
        for (int part = 0; part < PartCount(); ++part)
            if (const TKyRichView* view = PartView(part); view && view->textCursor().hasSelection())
                pieces.push_back(view->textCursor());
    return pieces;
}

QString TChatTranscript::SelectedText() const { return CopyOf(SelectedPieces()).PlainText(); }

void TChatTranscript::CopySelection() const {
    // What is copied stays as it was copied, whatever the talk does next.
    const TTranscriptCopy copy = CopyOf(SelectedPieces());
    if (copy.IsEmpty()) return;
    auto* data = new QMimeData;
    data->setText(copy.PlainText());
    data->setHtml(copy.Html());
    QGuiApplication::clipboard()->setMimeData(data);
}

void TChatTranscript::OfferSelection() const {
    // As in every text view of the desktop, a selection once made is what a
    // middle click pastes. It is read only when another program asks for it.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return;
    std::vector<QTextCursor> pieces = SelectedPieces();
    if (pieces.empty()) return;
    clipboard->setMimeData(new TTalkSelectionData(std::move(pieces)), QClipboard::Selection);
}

void TChatTranscript::PutCursor(int part, int position) {
    TKyRichView* view = PartView(part);
    if (!view) return;
    QTextCursor cursor(view->document());
    cursor.setPosition(position);
    // The stretches' views stay where they are while the view follows its
    // cursor (hidden on the way, one with the keyboard would hand it on).
    const bool placing = FPlacing;
    FPlacing = true;
    view->setTextCursor(cursor);
    FPlacing = placing;
    PlaceStretches();
}

void TChatTranscript::GoToStart() { GoToEdge(false); }

void TChatTranscript::GoToEnd() { GoToEdge(true); }

void TChatTranscript::GoToEdge(bool end) {
    if (!FRichView) return;
    SetSelection({});
    FAllSelected = false;
    FRichView->setFocus(Qt::OtherFocusReason);
    const int live = PlacedCount();
    PutCursor(live, end ? PartEnd(live) : PartBegin(live));
    if (end) FRichView->ScrollToEnd();
    else FRichView->verticalScrollBar()->setValue(0);
}

bool TChatTranscript::KeyEvent(QKeyEvent* key) {
    if (key->matches(QKeySequence::SelectAll)) SelectAll();
    else if (key->matches(QKeySequence::Copy)) CopySelection();
    else if (key->matches(QKeySequence::MoveToStartOfDocument)) GoToStart();
    else if (key->matches(QKeySequence::MoveToEndOfDocument)) GoToEnd();
    else return false;
    key->accept();
    return true;
}

void TChatTranscript::ShowContextMenu(int part, const QPoint& at, const QPoint& global) {
    TKyRichView* view = PartView(part);
    const QPoint inDocument = at + QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    QMenu* menu = view->createStandardContextMenu(inDocument);
    if (!menu) return;
    // Copy and select-all act on the whole talk, not on the view under the pointer.
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-copy")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            // (Whether there is a selection; its text is written only when copied.)
            const std::vector<QTextCursor> pieces = SelectedPieces();
            action->setEnabled(std::any_of(pieces.begin(), pieces.end(), [](const QTextCursor& piece) { return piece.hasSelection(); }));
            connect(action, &QAction::triggered, this, &TChatTranscript::CopySelection);
        } else if (action->objectName() == QLatin1String("select-all")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            action->setEnabled(true);
            connect(action, &QAction::triggered, this, &TChatTranscript::SelectAll);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

bool TChatTranscript::SelectionEvent(int part, QEvent* event) {
    TKyRichView* view = PartView(part);
    if (!view) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
            return TabKey(part, static_cast<QKeyEvent*>(event)) || KeyEvent(static_cast<QKeyEvent*>(event));
        case QEvent::ContextMenu: {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            ShowContextMenu(part, menuEvent->pos(), menuEvent->globalPos());
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            const QPoint inTranscript = FRichView->viewport()->mapFromGlobal(mouse->globalPosition().toPoint());
            const TTalkPoint at = PointAt(inTranscript);
            if ((mouse->modifiers() & Qt::ShiftModifier) && FSelAnchor.Part >= 0 && FSelAnchor.Part < PartCount()) {
                SelectBetween(FSelAnchor, at);
                FAllSelected = false;
                FDragging = true;
                return true;
            }
            // A new selection begins here: the old one goes, in every view.
            SetSelection({});
            FAllSelected = false;
            FSelAnchor = at;
            FDragging = true;
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!FDragging || !(mouse->buttons() & Qt::LeftButton)) return false;
            if (FSelAnchor.Part < 0 || FSelAnchor.Part >= PartCount()) return false;
            FDragPoint = FRichView->viewport()->mapFromGlobal(mouse->globalPosition().toPoint());
            DragTo(false);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                const bool dragged = FDragging;
                EndDrag();
                if (dragged) OfferSelection();
            }
            return false;
        default: return false;
    }
}

void TChatTranscript::DragTo(bool step) {
    if (!FRichView) return;
    // Past the top or the bottom of the view the talk scrolls along, by the
    // timer at a steady pace for as long as the button is held there (farther
    // out, faster), whether the mouse moves or not.
    const int height = FRichView->viewport()->height();
    const int beyond = FDragPoint.y() < 0 ? FDragPoint.y() : std::max(0, FDragPoint.y() - height);
    if (beyond == 0) {
        if (FDragTimer) FDragTimer->stop();
    } else if (!step) {
        if (!FDragTimer) {
            FDragTimer = new QTimer(this);
            FDragTimer->setInterval(kDragScrollInterval);
            connect(FDragTimer, &QTimer::timeout, this, [this] {
                // A release the view never saw (the window lost the mouse) ends it too.
                if (!FDragging || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) EndDrag();
                else DragTo(true);
            });
        }
        if (!FDragTimer->isActive()) FDragTimer->start();
    } else {
        QScrollBar* bar = FRichView->verticalScrollBar();
        const int pace = std::clamp(std::abs(beyond), bar->singleStep(), height);
        bar->setValue(bar->value() + (beyond < 0 ? -pace : pace));
    }
    const QPoint inView(FDragPoint.x(), std::clamp(FDragPoint.y(), 0, height));
    SelectBetween(FSelAnchor, PointAt(inView));
}

void TChatTranscript::EndDrag() {
    FDragging = false;
    if (FDragTimer) FDragTimer->stop();
}

QRectF TChatTranscript::ItemRect(int index) {
    if (!FRichView) return {};
    const int stretch = StretchOf(index);
    if (stretch >= 0 && FStretches[stretch].Stale) CompleteStretch(stretch);
    QTextFrame* frame = FrameOf(index);
    if (!frame) return {};
    (void)FRichView->document()->documentLayout()->documentSize();
    const QRectF own = FrameRectInDocument(frame->document(), frame);
    if (stretch < 0) return own;
    return own.translated(0, StretchTops()[stretch] - ItemsTop(frame->document()));
}

int TChatTranscript::ItemTop(int index) { return int(ItemRect(index).top()); }

void TChatTranscript::EnsureItemVisible(int index) {
    const QRectF item = ItemRect(index);
    if (item.isEmpty()) return;
    QScrollBar* bar = FRichView->verticalScrollBar();
    const int height = FRichView->viewport()->height();
    const int top = int(std::floor(item.top()));
    const int bottom = int(std::ceil(item.bottom()));
    // Only ever down, towards what opened: its end comes into view, but a
    // card taller than the view keeps its top (with its link) in view.
    const int target = std::max(bar->value(), std::min(top, bottom - height));
    if (target != bar->value()) bar->setValue(target);
}

}  // namespace quarvel
