// Tab through the talk's links: every "Details" and every link of an answer,
// in the order of the talk, the older stretches' included, although each
// stretch is a view of its own that Tab alone would never reach. The link
// with the keyboard comes into view and shows Qt's focus frame; Enter or
// Space open it in whichever view shows it.
#include "ui/ChatTranscript.h"

#include "ui/KyRichView.h"
#include "ui/TranscriptFrames.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>

namespace quarvel {

namespace {

// Room kept between a link brought into view and the view's edge.
constexpr int kLinkRoom = 24;

}  // namespace

bool TChatTranscript::TabKey(int part, QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    bool next = true;
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))
        next = false;
    else if (key->key() != Qt::Key_Tab)
        return false;
    key->accept();
    StepLinkFocus(part, next);
    return true;
}

bool TChatTranscript::PartHasLinks(int part) {
    TKyRichView* view = PartView(part);
    if (!view) return false;
    if (part == PlacedCount()) return view->HasLinks();
    // A stretch's items keep their links (a card that opens or closes keeps
    // its "Details"): looked for once.
    TStretch& stretch = FStretches[part];
    if (stretch.Links < 0) stretch.Links = view->HasLinks() ? 1 : 0;
    return stretch.Links > 0;
}

void TChatTranscript::StepLinkFocus(int part, bool next) {
    if (!FRichView) return;
    int p = part;
    bool fresh = false;
    // The keyboard in the transcript's own view without a link of it: it came
    // from the control before, and Tab walks the talk from its first link.
    if (next && part == PlacedCount() && !FRichView->textCursor().hasSelection()) {
        p = 0;
        fresh = true;
    }
    for (; p >= 0 && p < PartCount(); p += next ? 1 : -1, fresh = true) {
        TKyRichView* view = PartView(p);
        if (!view) continue;
        if (fresh) {
            if (!PartHasLinks(p)) continue;
            // From the part's first link on (or its last, going back).
            if (view->textCursor().hasSelection()) PutCursor(p, PartBegin(p));
        }
        if (FocusLinkIn(p, next)) return;
    }
    // No link further on: the keyboard leaves the talk as from its own view.
    FRichView->setFocus(Qt::OtherFocusReason);
    FRichView->LeaveByTab(next);
}

bool TChatTranscript::FocusLinkIn(int part, bool next) {
    TKyRichView* view = PartView(part);
    const bool live = part == PlacedCount();
    if (!live && FStretches[part].Stale) CompleteStretch(part);
    // The stretch's view would follow the link itself; it is placed below.
    const bool placing = FPlacing;
    FPlacing = true;
    const bool moved = view->StepLink(next);
    FPlacing = placing;
    if (!moved) return false;
    // The link in the talk's coordinates (what the transcript's scroll bar counts).
    const QTextCursor link = view->textCursor();
    QTextCursor start(view->document()), end(view->document());
    start.setPosition(link.selectionStart());
    end.setPosition(link.selectionEnd());
    const int ownScroll = view->verticalScrollBar()->value();
    qreal top = std::min(view->cursorRect(start).top(), view->cursorRect(end).top()) + ownScroll;
    qreal bottom = std::max(view->cursorRect(start).bottom(), view->cursorRect(end).bottom()) + ownScroll;
    if (!live) {
        const qreal shift = StretchTops()[part] - ItemsTop(view->document());
        top += shift;
        bottom += shift;
    }
    QScrollBar* bar = FRichView->verticalScrollBar();
    const int height = FRichView->viewport()->height();
    if (live) {
        // (Qt has brought it into view already.)
    } else if (top < bar->value() + kLinkRoom) {
        bar->setValue(int(top) - kLinkRoom);
    } else if (bottom > bar->value() + height - kLinkRoom) {
        bar->setValue(int(bottom) - height + kLinkRoom);
    }
    PlaceStretches();
    if (!view->hasFocus()) view->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    view->viewport()->update();
    return true;
}

}  // namespace quarvel
