// The transcript's older items: stretches of items in documents of their own.
//
// Qt rebuilds a document's whole frame list (every fragment of the document)
// at the end of each edit that inserts or removes a frame, and every item, card,
// bubble and table is a frame: in one document for the whole talk each turn
// costs more than the last, and so does opening a card's "Details". So the
// latest items are written into a document of their own (up to a chunk of
// them); once it is full, that document goes, as it stands, to a view of its
// own that lies over a place holder of its height in the view's next document.
// An edit then rescans one stretch or the latest items, never the talk.
//
// The items are written once. The document of the latest items is owned from
// the start by the hidden view that will show it as a stretch, so that view
// never takes a document it would lay out again (a view lays out a document
// it is given whole, all 32 items of it, in the turn that moved them aside);
// it keeps the layout the transcript's view made, place holders and all (the
// view begins at the first item), and the transcript's view takes a new
// document holding only the place holders. The turn that moves items aside
// lays out nothing again.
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
#include <QResizeEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <cmath>

namespace quarvel {

namespace {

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
// round lines and table rules differently). Its items lie between the place
// holders and the space below, which stay in its document as they were.
qreal WholeHeight(TKyRichView* view) {
    QTextDocument* doc = view->document();
    (void)doc->documentLayout()->documentSize();
    const QList<QTextFrame*> chunks = LiveChunks(doc);
    if (chunks.isEmpty()) return 0;
    return std::ceil(FrameRectInDocument(doc, chunks.last()).bottom() - ItemsTop(doc));
}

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

TKyRichView* TChatTranscript::NewStretchView(QWidget* parent) {
    auto* view = new TKyRichView(parent);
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

void TChatTranscript::NewLiveDocument() {
    // Not a child of the viewport until its items are older: the viewport's
    // views are the stretches.
    TKyRichView* owner = NewStretchView(FRichView);
    QTextDocument* doc = owner->document();
    doc->documentLayout()->registerHandler(kBadgeObjectType, FBadgeObject.get());
    {
        TDocumentEdit edit(doc);
        QTextFrameFormat format;
        format.setProperty(kFrozenProperty, true);
        format.setTopMargin(kSpaceAbove);
        FFrozen = InsertFrameAt(doc, 0, format);
        UpdatePlaceholder();
        SetTailSpace(doc, kSpaceBelow);
    }
    FRichView->setDocument(doc);
    if (FLiveOwner) {
        // (Cleared or rebuilt: its items are gone.)
        FLiveOwner->document()->documentLayout()->unregisterHandler(kBadgeObjectType, FBadgeObject.get());
        delete FLiveOwner.data();
    }
    FLiveOwner = owner;
}

void TChatTranscript::MoveLiveItemsAsideWhenFull() {
    if (!FWorking && LiveCount() >= kChunkSize) MoveLiveItemsAside();
}

void TChatTranscript::MoveLiveItemsAside() {
    TKyRichView* view = FLiveOwner;
    QTextDocument* doc = view->document();
    QScrollBar* bar = FRichView->verticalScrollBar();
    const int anchor = bar->value();
    const bool pinned = FRichView->Pinned();
    // (Its viewport follows its width only once shown.)
    const bool sameWidth = int(doc->pageSize().width()) == view->width();
    // Its document stays as it is, place holders and all (taking them out
    // would lay out all of its items again): its view shows it from its first item.
    TStretch stretch;
    stretch.First = FLive;
    stretch.Count = int(FFrames.size()) - FLive;
    stretch.View = view;
    stretch.Height = WholeHeight(view);
    // (Its part of a selection was shown by the transcript's view.)
    stretch.SelectionStale = !FSelection.empty();
    FStretches.push_back(stretch);
    FLive = int(FFrames.size());
    FLiveOwner = nullptr;
    view->setParent(FRichView->viewport());
    NewLiveDocument();
    // Shown before it takes its place and height: a view resized while hidden
    // lays its text out again when shown. (One made before the transcript's
    // view changed width takes the new width, and lays its text out, once placed.)
    if (sameWidth) {
        view->show();
        view->resize(view->width(), int(stretch.Height));
    }
    (void)FRichView->document()->documentLayout()->documentSize();
    bar->setValue(pinned ? bar->maximum() : anchor);
    // Its items left the view's own document, and with them their part of a
    // selection of everything: the stretch takes it over.
    if (FAllSelected) SelectAll();
    PlaceStretches();
}

void TChatTranscript::ShowFromFirstItem(TKyRichView* view) {
    QScrollBar* bar = view->verticalScrollBar();
    const int top = int(std::lround(ItemsTop(view->document())));
    if (bar->maximum() < top) bar->setRange(0, top);
    if (bar->value() != top) bar->setValue(top);
}

void TChatTranscript::CompleteStretch(int k) {
    MeasureKeepingPlace({k});
    PlaceStretches();
}

void TChatTranscript::UpdatePlaceholder() {
    if (!FFrozen) return;
    qreal height = 0;
    for (const TStretch& stretch : FStretches) height += stretch.Height;
    QTextCursor cursor(FFrozen->document());
    cursor.setPosition(FFrozen->firstPosition());
    if (cursor.blockFormat().lineHeight() != height || cursor.blockFormat().lineHeightType() != QTextBlockFormat::FixedHeight)
        cursor.setBlockFormat(PlaceholderFormat(height));
}

std::vector<qreal> TChatTranscript::StretchTops() const {
    std::vector<qreal> tops;
    if (!FFrozen || !FRichView) return tops;
    QTextDocument* doc = FRichView->document();
    qreal top = doc->documentLayout()->blockBoundingRect(doc->findBlock(FFrozen->firstPosition())).top();
    for (const TStretch& stretch : FStretches) {
        tops.push_back(top);
        top += stretch.Height;
    }
    return tops;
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
        if (!stretch.View) continue;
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
    }
    UpdatePlaceholder();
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
    const std::vector<qreal> tops = StretchTops();
    for (const int k : stretches)
        if (tops[k] + FStretches[k].Height <= anchor) above.emplace_back(k, FStretches[k].Height);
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
    std::vector<int> near;
    std::vector<qreal> tops = StretchTops();
    for (int k = 0; k < PlacedCount(); ++k) {
        const qreal top = tops[k], bottom = top + FStretches[k].Height;
        if (FStretches[k].Stale && bottom >= bar->value() - kNearScreen &&
            top <= bar->value() + viewHeight + kNearScreen)
            near.push_back(k);
    }
    MeasureKeepingPlace(near);
    const int scroll = bar->value();
    const int width = TextWidth();
    tops = StretchTops();
    for (int k = 0; k < PlacedCount(); ++k) {
        TStretch& stretch = FStretches[k];
        if (!stretch.View) continue;
        const QRect geometry(0, int(std::lround(tops[k])) - scroll, width, int(stretch.Height));
        // A stale stretch keeps its old width until measured: it stays hidden.
        const bool visible = !stretch.Stale && geometry.bottom() >= -viewHeight && geometry.top() <= 2 * viewHeight;
        if (visible) {
            stretch.View->setGeometry(geometry);
            ShowFromFirstItem(stretch.View);
            if (stretch.SelectionStale) {
                stretch.SelectionStale = false;
                ShowSelectionIn(stretch.View);
            }
        }
        if (stretch.View->isVisibleTo(FRichView->viewport()) != visible) stretch.View->setVisible(visible);
    }
    FPlacing = false;
}

bool TChatTranscript::KeepsItsLayout(const QObject* viewport, int width) const {
    const auto* view = qobject_cast<const TKyRichView*>(viewport->parent());
    if (!view || view == FRichView || view->viewport() != viewport) return false;
    // The latest items' document is laid out by the transcript's view, at its
    // width; the view that will show it later lays out nothing meanwhile.
    if (view == FLiveOwner) return true;
    // Qt lays a view's whole document out again whenever the view is resized
    // or first shown, even at the width it is laid out at already.
    return int(view->document()->pageSize().width()) == width;
}

void TChatTranscript::FollowWidth() {
    if (!FRichView) return;
    const int width = TextWidth();
    // Its document is at this width once it becomes a stretch.
    if (FLiveOwner) FLiveOwner->resize(width, FLiveOwner->height());
    if (FStretches.empty()) return;
    for (TStretch& stretch : FStretches)
        if (stretch.View && int(stretch.View->document()->pageSize().width()) != width) stretch.Stale = true;
    PlaceStretches();
}

void TChatTranscript::DropStretches() {
    FSelection.clear();
    if (FRichView) FRichView->setExtraSelections({});
    for (TStretch& stretch : FStretches) delete stretch.View.data();
    FStretches.clear();
    FLive = 0;
    FSelAnchor = TTalkPoint();
    EndDrag();
    FAllSelected = false;
}

bool TChatTranscript::eventFilter(QObject* watched, QEvent* event) {
    if (!FRichView) return false;
    switch (event->type()) {
        case QEvent::Resize:
            if (watched == FRichView->viewport()) FollowWidth();
            return KeepsItsLayout(watched, static_cast<QResizeEvent*>(event)->size().width());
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
