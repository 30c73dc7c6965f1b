// The transcript's older items: stretches of items in documents of their own.
//
// Qt rebuilds a document's whole frame list (every fragment of the document)
// at the end of each edit that inserts or removes a frame, and every item, card,
// bubble and table is a frame: in one document for the whole talk each turn
// costs more than the last, and so does opening a card's "Details". So the
// view's own document keeps only the latest items (at most two chunks and the
// one being filled); each older chunk moves into a document of its own, shown by
// a view of its own that lies over a place holder of its height in the view's
// document. An edit then rescans one stretch or the latest items, never the talk.
//
// The turn that moves a chunk aside changes no document: writing its items
// into the stretch's document in that turn (and taking them out of the view's)
// made every twelfth turn or so cost as much as ten others. The view's document
// goes on showing them while they are written into the stretch's document one
// at a time, whenever the window has nothing else to do; once all are there,
// the stretch takes their place (one more such slice of work). Whatever needs
// them in their stretch earlier (one of their cards, their place on screen,
// the next chunk to move aside) has it written and placed at once.
//
// A stretch is measured (laid out at the current text width) when it is made,
// when one of its cards opens or closes, and after the width changed, but then
// only once it comes near the screen: until then it keeps its old height, so a
// resize lays out what is seen, not the whole talk.
#include "ui/ChatTranscript.h"

#include "ui/DocumentEdit.h"
#include "ui/DrawingKit.h"
#include "ui/KyRichView.h"
#include "ui/RichText.h"
#include "ui/TranscriptFrames.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <cmath>

namespace quarvel {

namespace {

// The view's document keeps this many full chunks besides the one being filled.
constexpr int kLiveChunks = 2;
// Stretches within this distance of the screen are measured at once after a resize.
constexpr int kNearScreen = 1500;

QTextBlockFormat PlaceholderFormat(qreal height) {
    QTextBlockFormat f;
    f.setLineHeight(height, QTextBlockFormat::FixedHeight);
    f.setTopMargin(0);
    f.setBottomMargin(0);
    return f;
}

// A stretch takes whole pixels: what follows it starts on a pixel, as the
// stretch's own text did while it was the latest (fractions of a pixel would
// round lines and table rules differently).
qreal WholeHeight(TKyRichView* view) { return std::ceil(view->document()->documentLayout()->documentSize().height()); }

bool IsScrollKey(const QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: return true;
        default: return false;
    }
}

// The transcript's view draws its focus frame along the edges of its text
// area, under the stretches' views: one lying over those edges draws its part.
void PaintFocusFrameOver(const TKyRichView* transcript, const TKyRichView* stretch, QPainter& p) {
    if (!transcript || !transcript->ShowsFocus()) return;
    const QPoint origin = stretch->viewport()->mapFrom(transcript->viewport(), QPoint(0, 0));
    p.save();
    p.resetTransform();
    DrawRoundRect(p, transcript->viewport()->rect().adjusted(1, 1, -1, -1).translated(origin), 6, kClNone, kClFocus, 1.0);
    p.restore();
}

}  // namespace

int TChatTranscript::TextWidth() const {
    // The view's text width is its viewport's; one not shown yet has laid its
    // text out at the width its document was given.
    if (FRichView->isVisible()) return FRichView->viewport()->width();
    const qreal width = FRichView->document()->pageSize().width();
    return width > 0 ? int(width) : FRichView->viewport()->width();
}

int TChatTranscript::StretchOf(int index) const {
    if (index < 0 || index >= FLive) return -1;
    // Stretches are in item order and cover [0, FLive) without gaps.
    auto it = std::upper_bound(FStretches.begin(), FStretches.end(), index,
                               [](int i, const TStretch& s) { return i < s.First; });
    return int(it - FStretches.begin()) - 1;
}

void TChatTranscript::FreezeOldItems() {
    if (!FRichView) return;
    for (;;) {
        QList<QTextFrame*> chunks = LiveChunks(FRichView->document());
        if (FMovingChunk) chunks.removeOne(FMovingChunk);
        if (chunks.size() <= kLiveChunks) return;
        QTextFrame* chunk = chunks.first();
        const int count = int(chunk->childFrames().size());
        // The working badge stays in the view's own document (it is always last).
        if (count < 1 || (FWorking && FLive + count >= int(FItems.size()))) return;
        // One stretch at a time is written: one still being written is finished first.
        if (MovingCount() > 0) CompleteStretch(int(FStretches.size()) - 1);
        else FreezeChunk(chunk, count);
    }
}

TKyRichView* TChatTranscript::NewStretchView() {
    auto* view = new TKyRichView(FRichView->viewport());
    view->setPalette(FRichView->palette());
    view->document()->setDefaultFont(FRichView->document()->defaultFont());
    view->KeepWithinWidth();
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicks reach its links; Tab keeps to the window's own order.
    view->setFocusPolicy(Qt::ClickFocus);
    view->SetFocusFrame(false);
    view->SetMargins(FLeftMargin, 0, 8, 0);
    view->SetOverlayPainter([this, view](QPainter& p, const QRectF& visible) {
        PaintAvatars(view, p, visible);
        PaintFocusFrameOver(FRichView, view, p);
    });
    connect(view, &TKyRichView::Jump, this, &TChatTranscript::HandleJump);
    // Wheel and page keys scroll the whole talk; files dropped on it go where
    // drops on the talk go.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    view->setAcceptDrops(false);
    view->viewport()->setAcceptDrops(false);
    const int width = TextWidth();
    view->setGeometry(0, 0, width, 1);
    view->document()->setTextWidth(width);
    // Shown once while still empty, it takes its width now, not when it first
    // comes on screen (which would lay its text out again); it stays hidden
    // until it is placed.
    view->show();
    view->hide();
    return view;
}

void TChatTranscript::WriteStretch(int k, int items) {
    if (FStretches[k].Placed || FStretches[k].Complete() || items < 1) return;
    if (!FStretches[k].View) FStretches[k].View = NewStretchView();
    TStretch& stretch = FStretches[k];
    QTextDocument* doc = stretch.View->document();
    TDocumentEdit edit(doc);
    for (; items > 0 && !stretch.Complete(); --items) {
        const int i = stretch.First + int(stretch.Written.size());
        QTextFrame* frame = InsertFrameAt(doc, doc->rootFrame()->lastPosition(), QTextFrameFormat());
        stretch.Written.push_back(frame);
        TRichWriter writer(frame->firstCursorPosition(), true);
        RenderItem(i, writer, frame);
    }
}

void TChatTranscript::PutInPlace(int k) {
    TStretch& stretch = FStretches[k];
    QTextDocument* doc = FRichView->document();
    QTextFrame* chunk = FMovingChunk;
    FMovingChunk = nullptr;
    const QRectF shown = chunk ? FrameRectInDocument(doc, chunk) : QRectF();
    QScrollBar* bar = FRichView->verticalScrollBar();
    const int anchor = bar->value();
    const bool pinned = FRichView->Pinned();
    // Written at the width its items have here, it takes its own height; else
    // theirs, until it is measured near the screen.
    stretch.Height = stretch.Stale ? std::ceil(shown.height()) : WholeHeight(stretch.View);
    stretch.View->resize(stretch.View->width(), int(stretch.Height));
    {
        TDocumentEdit edit(doc);
        QTextFrame* frozen = FrozenFrame();
        QTextCursor cursor(doc);
        if (k == 0) {
            cursor.setPosition(frozen->firstPosition());
            cursor.setBlockFormat(PlaceholderFormat(stretch.Height));
        } else {
            cursor.setPosition(frozen->lastPosition());
            cursor.insertBlock(PlaceholderFormat(stretch.Height), QTextCharFormat());
        }
        if (chunk) {
            cursor.setPosition(chunk->firstPosition() - 1);
            cursor.setPosition(chunk->lastPosition() + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    for (int j = 0; j < stretch.Count; ++j) FFrames[stretch.First + j] = stretch.Written[j];
    stretch.Written.clear();
    stretch.Placed = true;
    // Its items left the view's own document, and with them their part of a
    // selection of everything: the stretch takes it over.
    if (FAllSelected) SelectAll();
    // Where its height differs by a fraction of a pixel from theirs, the text
    // on screen stays where it is (or at the bottom).
    if (pinned) bar->setValue(bar->maximum());
    else if (chunk && shown.bottom() <= anchor) bar->setValue(anchor + int(std::lround(stretch.Height - shown.height())));
}

void TChatTranscript::CompleteStretch(int k) {
    if (!FStretches[k].Placed) {
        WriteStretch(k, FStretches[k].Count);
        PutInPlace(k);
    }
    MeasureKeepingPlace({k});
    PlaceStretches();
}

void TChatTranscript::WriteInSlices() {
    const int k = int(FStretches.size()) - 1;
    if (MovingCount() > 0 && !FStretches[k].Complete()) {
        WriteStretch(k, 1);
    } else if (MovingCount() > 0) {
        PutInPlace(k);
        // Laid out at the width it was written at: measured now unless the
        // view has changed width since (then once it comes near the screen).
        if (!FStretches[k].Stale) MeasureKeepingPlace({k});
        PlaceStretches();
    }
    if (MovingCount() == 0) FWriteTimer->stop();
}

int TChatTranscript::MovingCount() const {
    return !FStretches.empty() && !FStretches.back().Placed ? FStretches.back().Count : 0;
}

int TChatTranscript::PlacedCount() const { return int(FStretches.size()) - (MovingCount() > 0 ? 1 : 0); }

QTextFrame* TChatTranscript::FrozenFrame() {
    if (FFrozen) return FFrozen;
    QTextDocument* doc = FRichView->document();
    const QList<QTextFrame*> chunks = LiveChunks(doc);
    QTextFrameFormat format;
    format.setProperty(kFrozenProperty, true);
    FFrozen = InsertFrameAt(doc, chunks.isEmpty() ? 0 : chunks.first()->firstPosition() - 1, format);
    return FFrozen;
}

QTextBlock TChatTranscript::PlaceholderBlock(int stretch) const {
    if (!FFrozen || !FRichView) return {};
    QTextBlock block = FRichView->document()->findBlock(FFrozen->firstPosition());
    for (int k = 0; k < stretch && block.isValid(); ++k) block = block.next();
    return block;
}

void TChatTranscript::FreezeChunk(QTextFrame* chunk, int count) {
    TStretch stretch;
    stretch.First = FLive;
    stretch.Count = count;
    FStretches.push_back(stretch);
    FLive += count;
    FMovingChunk = chunk;
    FWriteTimer->start();
}

void TChatTranscript::MeasureStretches(const std::vector<int>& stretches) {
    if (!FRichView || stretches.empty()) return;
    const int width = TextWidth();
    const int maxBubble = RoundEven(0.7 * FRichView->ContentWidth());
    // Nothing reads the view's layout while its edit is open (a resize of a
    // stretch's view could move the scroll bar and ask for its place).
    const bool placing = FPlacing;
    FPlacing = true;
    MeasureStretchesIn(stretches, width, maxBubble);
    FPlacing = placing;
}

void TChatTranscript::MeasureStretchesIn(const std::vector<int>& stretches, int width, int maxBubble) {
    QTextDocument* doc = FRichView->document();
    TDocumentEdit edit(doc);
    for (const int k : stretches) {
        TStretch& stretch = FStretches[k];
        if (!stretch.View || !stretch.Placed) continue;
        TKyRichView* view = stretch.View;
        const bool narrowedOrWidened = int(view->document()->pageSize().width()) != width;
        // (A stale stretch may hold items written at another width, even where
        // the width came back since.)
        if (narrowedOrWidened || stretch.Stale) RefitBubblesOf(stretch.First, stretch.First + stretch.Count, maxBubble);
        if (narrowedOrWidened) {
            // Shown, the view lays its text out at the new width once, as it is resized.
            if (!view->isVisibleTo(FRichView->viewport())) view->show();
            view->setGeometry(view->x(), view->y(), width, view->height());
            if (int(view->document()->pageSize().width()) != width) view->document()->setTextWidth(width);
        }
        stretch.Stale = false;
        stretch.Height = WholeHeight(view);
        view->resize(view->width(), int(stretch.Height));
        QTextCursor cursor(PlaceholderBlock(k));
        if (!cursor.isNull() && cursor.blockFormat().lineHeight() != stretch.Height)
            cursor.setBlockFormat(PlaceholderFormat(stretch.Height));
    }
}

void TChatTranscript::MeasureKeepingPlace(const std::vector<int>& stretches) {
    if (stretches.empty()) return;
    QAbstractTextDocumentLayout* layout = FRichView->document()->documentLayout();
    (void)layout->documentSize();
    QScrollBar* bar = FRichView->verticalScrollBar();
    const int anchor = bar->value();
    const bool pinned = FRichView->Pinned();
    // Stretches wholly above the screen: what they grow or shrink by moves the view.
    std::vector<std::pair<int, qreal>> above;
    QTextBlock block = PlaceholderBlock(0);
    for (int k = 0; k < PlacedCount() && block.isValid(); ++k, block = block.next())
        if (std::find(stretches.begin(), stretches.end(), k) != stretches.end() &&
            layout->blockBoundingRect(block).bottom() <= anchor)
            above.emplace_back(k, FStretches[k].Height);
    MeasureStretches(stretches);
    qreal shift = 0;
    for (const auto& [k, height] : above) shift += FStretches[k].Height - height;
    (void)layout->documentSize();
    if (pinned) bar->setValue(bar->maximum());
    else if (std::lround(shift) != 0) bar->setValue(anchor + int(std::lround(shift)));
}

void TChatTranscript::PlaceStretches() {
    if (!FRichView || FStretches.empty() || !FFrozen || FPlacing) return;
    FPlacing = true;
    QAbstractTextDocumentLayout* layout = FRichView->document()->documentLayout();
    (void)layout->documentSize();
    QScrollBar* bar = FRichView->verticalScrollBar();
    const int viewHeight = FRichView->viewport()->height();
    // Stale stretches near the screen are measured first; one above the screen
    // that changes height moves the text below it, so the view moves with it.
    // (A stretch being written has no place holder yet: the view's document
    // still shows its items.)
    std::vector<int> near;
    QTextBlock block = PlaceholderBlock(0);
    for (int k = 0; k < PlacedCount() && block.isValid(); ++k, block = block.next()) {
        if (!FStretches[k].Stale) continue;
        const QRectF r = layout->blockBoundingRect(block);
        if (r.bottom() >= bar->value() - kNearScreen && r.top() <= bar->value() + viewHeight + kNearScreen)
            near.push_back(k);
    }
    MeasureKeepingPlace(near);
    const int scroll = bar->value();
    const int width = TextWidth();
    block = PlaceholderBlock(0);
    for (int k = 0; k < PlacedCount() && block.isValid(); ++k, block = block.next()) {
        TStretch& stretch = FStretches[k];
        if (!stretch.View) continue;
        const QRectF r = layout->blockBoundingRect(block);
        const QRect geometry(0, int(std::lround(r.top())) - scroll, width, int(stretch.Height));
        // A stale stretch keeps its old width until measured: it stays hidden.
        const bool visible = !stretch.Stale && geometry.bottom() >= -viewHeight && geometry.top() <= 2 * viewHeight;
        if (visible) stretch.View->setGeometry(geometry);
        if (stretch.View->isVisibleTo(FRichView->viewport()) != visible) stretch.View->setVisible(visible);
    }
    FPlacing = false;
}

void TChatTranscript::FollowWidth() {
    if (!FRichView || FStretches.empty()) return;
    const int width = TextWidth();
    for (TStretch& stretch : FStretches)
        if (stretch.View && int(stretch.View->document()->pageSize().width()) != width) stretch.Stale = true;
    PlaceStretches();
}

void TChatTranscript::DropStretches() {
    FWriteTimer->stop();
    FSelection.clear();
    if (FRichView) FRichView->setExtraSelections({});
    for (TStretch& stretch : FStretches) delete stretch.View.data();
    FStretches.clear();
    FMovingChunk = nullptr;
    FLive = 0;
    FFrozen = nullptr;
    FSelAnchor = TTalkPoint();
    FDragging = false;
    FAllSelected = false;
}

bool TChatTranscript::eventFilter(QObject* watched, QEvent* event) {
    if (!FRichView) return false;
    switch (event->type()) {
        case QEvent::Resize:
            if (watched == FRichView->viewport()) FollowWidth();
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The keyboard in a stretch's view is the keyboard in the talk: the
            // transcript's frame shows it (the view under the pointer has it
            // after a click). (Also sent while a stretch's view is destroyed:
            // nothing of it is read here.)
            if (watched != FRichView->viewport()) FRichView->viewport()->update();
            return false;
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel: break;
        default: return false;
    }
    const int part = PartOf(watched);
    if (part < 0) return false;
    if (SelectionEvent(part, event)) return true;
    if (part == PlacedCount()) return false;
    if (event->type() == QEvent::Wheel) {
        QCoreApplication::sendEvent(FRichView->viewport(), event);
        return true;
    }
    if (event->type() == QEvent::KeyPress && IsScrollKey(static_cast<QKeyEvent*>(event))) {
        QCoreApplication::sendEvent(FRichView, event);
        return true;
    }
    return false;
}

}  // namespace quarvel
