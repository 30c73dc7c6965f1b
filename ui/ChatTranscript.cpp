/*
 * Builds and updates the chat transcript's rich-text document. Each item in FItems is written by
 * RenderItem into its own frame, kept at the same index in FFrames, and item frames are grouped
 * into chunk frames marked with kChunkProperty. AddItem first lets a full set of live items move
 * aside into a stretch, then writes the new item inside one TDocumentEdit and scrolls to the end.
 * While the working badge is shown it stays the last item: InsertItem puts new items in front of
 * it, and SetWorking removes its frame. Toggling a card re-renders only that frame, measures its
 * stretch again if it is in one, and keeps the scroll position; avatars are painted as an overlay
 * beside paragraphs flagged kAvatarLine.
 */
#include "ui/ChatTranscript.h"

#include "ui/DocumentEdit.h"
#include "ui/DrawingKit.h"
#include "ui/KyRichView.h"
#include "ui/KyWorkingBadge.h"
#include "ui/MarkdownView.h"
#include "ui/RichText.h"
#include "ui/TranscriptFrames.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <cmath>

namespace quarvel {

namespace {

// Author line written above every assistant answer and above the working badge.
const QString kAssistantName = QStringLiteral("Quarvel3");
// Prefix of the link tags that toggle action cards; the rest of the tag is the item index, e.g.
// "action:3" for item 3, which HandleJump parses back.
const QString kActionTag = QStringLiteral("action:");

// Hours and minutes with two digits each and no AM/PM marker, e.g. 09:05.
QString TimeText(const QDateTime& time) { return time.toString(QStringLiteral("hh:mm")); }

}  // namespace

// Character formats (St*) and paragraph formats (Pa*) built once per transcript and shared by
// every render of every item.
struct TChatTranscript::TStyles {
    QTextCharFormat StMeta, StAuthor, StErrorTitle, StActionOk, StActionNo, StActionFail, StActionText, StJump,
        StJumpGlyph, StGlyphOk, StGlyphNo, StGlyphFail;
    QTextBlockFormat PaLeft, PaHeader, PaHeaderFirst, PaMeta, PaMetaFirst, PaCard, PaCellRight, PaDetail, PaBadge;

    TStyles() {
        const QString regular = QStringLiteral("Albert Sans");
        const QString semibold = QStringLiteral("Albert Sans SemiBold");
        const QString icons = IconFontName();
        StMeta = TextStyleFor(regular, 9, fsNone, kClMuted, kClNone, false);
        StAuthor = TextStyleFor(semibold, 10, fsNone, kClInk, kClNone, false);
        StErrorTitle = TextStyleFor(semibold, 10, fsNone, kClDanger, kClNone, false);
        StActionOk = TextStyleFor(semibold, 0, fsNone, kClSuccessText, kClNone, false, 21);
        StActionNo = TextStyleFor(semibold, 0, fsNone, kClMuted, kClNone, false, 21);
        StActionFail = TextStyleFor(semibold, 0, fsNone, kClDanger, kClNone, false, 21);
        StActionText = TextStyleFor(regular, 0, fsNone, kClInk, kClNone, false, 21);
        StJump = TextStyleFor(regular, 0, fsNone, kClMuted, kClNone, true, 21);
        StJumpGlyph = TextStyleFor(icons, 8, fsNone, kClMuted, kClNone, true);
        StGlyphOk = TextStyleFor(icons, 10, fsNone, kClSuccess, kClNone, false);
        StGlyphNo = TextStyleFor(icons, 10, fsNone, kClMuted, kClNone, false);
        StGlyphFail = TextStyleFor(icons, 10, fsNone, kClDanger, kClNone, false);
        // Only alignment, space before, space after and line spacing vary; side margins stay 0 and
        // no colours are set.
        auto para = [](Qt::Alignment a, int before, int after, int spacing = 0) {
            return ParaStyleFor(a, before, after, 0, 0, spacing, kClNone, kClNone, 0, 0);
        };
        PaLeft = para(Qt::AlignLeft, 0, 0);
        // The "First" variants drop the space before, so item 0 starts at the top of the document
        // without a gap; every later header gets 14 above it.
        PaHeader = para(Qt::AlignLeft, 14, 8);
        PaHeaderFirst = para(Qt::AlignLeft, 0, 8);
        PaMeta = para(Qt::AlignRight, 12, 0);
        PaMetaFirst = para(Qt::AlignRight, 0, 0);
        PaCard = para(Qt::AlignLeft, 18, 0);
        PaCellRight = para(Qt::AlignRight, 0, 0);
        // Detail paragraphs use 130 as line spacing, the same value answers get when no spacing is
        // given.
        PaDetail = para(Qt::AlignLeft, 0, 6, 130);
        PaBadge = para(Qt::AlignLeft, 4, 0);
    }
};

// The badge handler sizes the inline object from the badge widget (220 × 36 until the widget
// exists) and paints the badge's picture into the rectangle the layout chose, remembering that
// rectangle for the spinner timer.
TChatTranscript::TChatTranscript(TKyRichView* view, QObject* parent)
    : QObject(parent),
      FRichView(view),
      FStyles(std::make_unique<TStyles>()),
      FBadgeObject(std::make_unique<TInlineObjectHandler>(
          [this] { return FBadge ? QSizeF(FBadge->size()) : QSizeF(220, 36); },
          [this](QPainter& p, const QRectF& rect) {
              if (!FBadge) return;
              // The same picture as the control, drawn where the layout put it.
              FBadgeRect = rect;
              p.save();
              TKyWorkingBadge::PaintBadge(p, rect.toRect(), FBadge->font(), FBadge->Caption(), FBadge->Detail());
              p.restore();
          })),
      FBadgeTimer(new QTimer(this)),
      FClock([] { return QDateTime::currentDateTime(); }) {
    view->SetKeepPinnedOnResize(true);
    view->KeepWithinWidth();
    // Avatars are painted over the laid-out text of this view, after the text itself.
    view->SetOverlayPainter([this](QPainter& p, const QRectF& visible) { PaintAvatars(FRichView, p, visible); });
    connect(view, &TKyRichView::Jump, this, &TChatTranscript::HandleJump);
    connect(view, &TKyRichView::WidthChanged, this, &TChatTranscript::RefitBubbles);
    // The stretches' views follow the view's scrolling and its text width.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &TChatTranscript::PlaceStretches);
    // The viewport's events also go through this object's eventFilter.
    view->viewport()->installEventFilter(this);
    // Keys that act on the whole talk (select all, copy, to the start or end).
    view->installEventFilter(this);
    // The view counts as focused while any part, whether a placed stretch's view or the
    // transcript's view, holds the keyboard focus.
    view->SetFocusTest([this] {
        for (int part = 0; part < PartCount(); ++part)
            if (const TKyRichView* shown = PartView(part); shown && shown->hasFocus()) return true;
        return false;
    });
    // A selection across the stretches shows in several views at once: it
    // keeps its colour in those without the keyboard focus.
    QPalette palette = view->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setBrush(QPalette::Inactive, role, palette.brush(QPalette::Active, role));
    view->setPalette(palette);
    // A 20 ms tick repaints the spinner about 50 times a second; the timer runs only from the
    // badge's first SetWorking(true) until it is removed.
    FBadgeTimer->setInterval(20);
    connect(FBadgeTimer, &QTimer::timeout, this, [this] {
        // Only the badge's own rectangle is repainted for the spinner.
        if (!FRichView || FBadgeRect.isEmpty()) return;
        // FBadgeRect is in document coordinates; subtracting both scroll bar values gives its
        // place in the viewport.
        const QPointF offset(FRichView->horizontalScrollBar()->value(), FRichView->verticalScrollBar()->value());
        FRichView->viewport()->update(FBadgeRect.translated(-offset).toAlignedRect());
    });
    // The view gets its first live document before any item can be added.
    NewLiveDocument();
}

// The stretches go first; then every hook this object put into the view is removed, so the view no
// longer calls back into it.
TChatTranscript::~TChatTranscript() {
    DropStretches();
    if (FRichView) {
        FRichView->viewport()->removeEventFilter(this);
        FRichView->removeEventFilter(this);
        FRichView->SetFocusTest(nullptr);
        FRichView->SetOverlayPainter(nullptr);
        // The badge handler is taken off the layout of the document the view shows now, the live
        // one.
        FRichView->document()->documentLayout()->unregisterHandler(kBadgeObjectType, FBadgeObject.get());
        disconnect(FRichView, nullptr, this, nullptr);
        // The view goes on showing the latest items.
        FRichView->document()->setParent(FRichView);
    }
    // The document was handed to the view above, so deleting its hidden owner leaves it in place;
    // if the owner is already gone, data() is null and the delete does nothing.
    delete FLiveOwner.data();
}

// A new margin changes every stretch's text width, so all stretches are measured again and placed
// again; with none, only the live view's margins change.
void TChatTranscript::ApplyMargins() {
    if (!FRichView) return;
    // (The space above the first item and below the last is in the document:
    // it stays behind when the latest items' document becomes a stretch.)
    FRichView->SetMargins(FLeftMargin, 0, 8, 0);
    // Collects every stretch index, including those whose view is already gone.
    std::vector<int> all;
    for (std::size_t k = 0; k < FStretches.size(); ++k) {
        if (FStretches[k].View) FStretches[k].View->SetMargins(FLeftMargin, 0, 8, 0);
        all.push_back(int(k));
    }
    if (!all.empty()) {
        MeasureStretches(all);
        PlaceStretches();
    }
}

TKyWorkingBadge* TChatTranscript::Badge() const { return FBadge.data(); }

// An index out of range, or a frame deleted meanwhile (the QPointer is then null), gives null.
QTextFrame* TChatTranscript::FrameOf(int index) const {
    return index >= 0 && index < int(FFrames.size()) ? FFrames[index].data() : nullptr;
}

// Items in no stretch (StretchOf < 0) are the live ones, shown by the transcript's own view.
TKyRichView* TChatTranscript::ItemView(int index) {
    const int stretch = StretchOf(index);
    return stretch < 0 ? FRichView.data() : FStretches[stretch].View.data();
}

// The root frame and the chunk frames are the only frames items are put into; blocks inside an
// item frame belong to that item.
static bool IsContainer(QTextDocument* doc, QTextFrame* frame) {
    return frame == doc->rootFrame() || frame->frameFormat().hasProperty(kChunkProperty);
}

// Only direct children of the root that carry kChunkProperty, in document order; the item frames
// inside them are not listed.
QList<QTextFrame*> LiveChunks(QTextDocument* doc) {
    QList<QTextFrame*> chunks;
    for (QTextFrame* frame : doc->rootFrame()->childFrames())
        if (frame->frameFormat().hasProperty(kChunkProperty)) chunks << frame;
    return chunks;
}

// Qt keeps an empty paragraph between two frames (and around them); it would
// add a blank line between items, so it gets no height.
static void CollapseSeparatorsAround(QTextDocument* doc, QTextFrame* frame) {
    // A fixed line height of 0 makes the empty separator paragraph take no space.
    QTextBlockFormat collapsed;
    collapsed.setLineHeight(0, QTextBlockFormat::FixedHeight);
    // The positions just before the frame's first and just after its last position lie in the
    // separator blocks on either side.
    for (const int position : {frame->firstPosition() - 1, frame->lastPosition() + 1}) {
        const QTextBlock block = doc->findBlock(position);
        // A block's length counts its separator, so length 1 means empty; a block with text is
        // left as it is.
        if (!block.isValid() || block.length() > 1) continue;
        QTextCursor cursor(block);
        // Only separators lying directly in the root or a chunk are collapsed, never a block that
        // belongs to an item.
        if (!IsContainer(doc, cursor.currentFrame())) continue;
        cursor.setBlockFormat(collapsed);
    }
}

// Every frame this file inserts goes through here, so its separators are collapsed right away.
QTextFrame* InsertFrameAt(QTextDocument* doc, int position, const QTextFrameFormat& format) {
    QTextCursor cursor(doc);
    cursor.setPosition(position);
    QTextFrame* frame = cursor.insertFrame(format);
    CollapseSeparatorsAround(doc, frame);
    return frame;
}

// The first direct child of the root marked kFrozenProperty, or null when there is none.
QTextFrame* FrozenFrameOf(QTextDocument* doc) {
    for (QTextFrame* frame : doc->rootFrame()->childFrames())
        if (frame->frameFormat().hasProperty(kFrozenProperty)) return frame;
    return nullptr;
}

// Items are laid out below the frozen frame, or from 0 without one.
qreal ItemsTop(QTextDocument* doc) {
    QTextFrame* frozen = FrozenFrameOf(doc);
    return frozen ? FrameRectInDocument(doc, frozen).bottom() : 0;
}

// First position after the frozen frame, or 0 without one.
int ItemsBegin(QTextDocument* doc) {
    const QTextFrame* frozen = FrozenFrameOf(doc);
    return frozen ? frozen->lastPosition() + 1 : 0;
}

// The document's last block gets a fixed height; that height is the space below the last item and
// stays in the document.
void SetTailSpace(QTextDocument* doc, qreal height) {
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat f;
    f.setLineHeight(height, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(f);
}

// A new chunk opens when there is none yet or the last one already holds kChunkSize item frames;
// the chunk is put at the root's end and the tail space is set again.
QTextFrame* TChatTranscript::NewFrameAtEnd() {
    QTextDocument* doc = FRichView->document();
    const QList<QTextFrame*> chunks = LiveChunks(doc);
    QTextFrame* chunk = chunks.isEmpty() ? nullptr : chunks.last();
    if (!chunk || chunk->childFrames().size() >= kChunkSize) {
        QTextFrameFormat format;
        format.setProperty(kChunkProperty, true);
        chunk = InsertFrameAt(doc, doc->rootFrame()->lastPosition(), format);
        SetTailSpace(doc, kSpaceBelow);
    }
    // The item frame goes at the end of that chunk, after its other items.
    return InsertFrameAt(doc, chunk->lastPosition(), QTextFrameFormat());
}

QTextFrame* TChatTranscript::NewFrameBefore(QTextFrame* next) {
    // The position just before next's first position is the separator in front of it, so the new
    // frame lands between the previous item and next.
    return InsertFrameAt(FRichView->document(), next->firstPosition() - 1, QTextFrameFormat());
}

// The selection reaches one position past each end of the frame, so the frame itself goes, not
// only its contents.
void TChatTranscript::RemoveFrame(QTextFrame* frame) {
    QTextCursor cursor(FRichView->document());
    cursor.setPosition(frame->firstPosition() - 1);
    cursor.setPosition(frame->lastPosition() + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// Each change of the transcript is one edit: Qt rescans the document's whole
// frame structure once per edit in which frames (our items, cards and tables)
// were inserted or removed, so each change pays that scan once.
void TChatTranscript::AddItem(std::unique_ptr<TChatItem> item) {
    if (!FRichView) return;
    // Runs before the edit is opened, since moving items aside may give the view a new document;
    // the edit then opens on the document that will keep the new item.
    MoveLiveItemsAsideWhenFull();
    {
        // The edit closes at the end of this scope, so the item is laid out before the scroll to
        // the end.
        TDocumentEdit edit(FRichView->document());
        InsertItem(std::move(item), edit);
    }
    ScrollToEnd();
}

void TChatTranscript::InsertItem(std::unique_ptr<TChatItem> item, TDocumentEdit& edit) {
    if (FWorking) {
        // The badge stays last: the new item goes in front of it, and only the
        // badge's frame changes besides (when it was the first item).
        const int index = int(FItems.size()) - 1;
        QTextFrame* frame = NewFrameBefore(FFrames[index]);
        FItems.insert(FItems.begin() + index, std::move(item));
        FFrames.insert(FFrames.begin() + index, frame);
        TRichWriter writer(frame->firstCursorPosition(), true);
        RenderItem(index, writer, frame);
        // With the badge at 0, it was written as the first item (no space before its header);
        // after the insertion it is item 1 and is written again. E.g. an empty talk showing the
        // badge, then AddUser: the user item takes index 0 and the badge is re-rendered at 1.
        if (index == 0) RerenderItem(1, edit);
    } else {
        FItems.push_back(std::move(item));
        QTextFrame* frame = NewFrameAtEnd();
        FFrames.push_back(frame);
        TRichWriter writer(frame->firstCursorPosition(), true);
        RenderItem(int(FItems.size()) - 1, writer, frame);
    }
}

void TChatTranscript::AddUser(const QString& author, const QString& text) {
    auto item = std::make_unique<TChatItem>();
    item->Kind = TChatItemKind::ckUser;
    item->Author = author;
    item->Text = text;
    // Every new item takes its time from FClock, which tests can replace through SetClock.
    item->Time = FClock();
    AddItem(std::move(item));
}

void TChatTranscript::AddAssistant(const QString& markdown, int lineSpacingPercent) {
    auto item = std::make_unique<TChatItem>();
    item->Kind = TChatItemKind::ckAssistant;
    item->Text = markdown;
    item->LineSpacing = lineSpacingPercent;
    item->Time = FClock();
    AddItem(std::move(item));
}

void TChatTranscript::AddError(const QString& text) {
    auto item = std::make_unique<TChatItem>();
    item->Kind = TChatItemKind::ckError;
    item->Text = text;
    item->Time = FClock();
    AddItem(std::move(item));
}

void TChatTranscript::AddAction(TChatActionState state, const QString& title, const std::vector<TChatActionRow>& rows,
                                const QString& intro) {
    auto item = std::make_unique<TChatItem>();
    item->Kind = TChatItemKind::ckAction;
    item->ActionState = state;
    item->ActionTitle = title;
    item->Rows = rows;
    item->Text = intro;
    item->Time = FClock();
    AddItem(std::move(item));
}

void TChatTranscript::AddTable(const QString& title, const QStringList& headers, const std::vector<QStringList>& rows) {
    auto item = std::make_unique<TChatItem>();
    // A table is shown as a done action card, already expanded, whose details are the table
    // headers and rows.
    item->Kind = TChatItemKind::ckAction;
    item->ActionState = TChatActionState::asDone;
    item->ActionTitle = title;
    item->TableHeaders = headers;
    item->TableRows = rows;
    item->Expanded = true;
    item->Time = FClock();
    AddItem(std::move(item));
}

void TChatTranscript::SetWorking(bool on, const QString& tool) {
    if (!FRichView) return;
    if (on) {
        // FWorking is set only after AddItem, so InsertItem appends the badge item instead of
        // putting it in front of itself.
        if (!FWorking) {
            auto item = std::make_unique<TChatItem>();
            item->Kind = TChatItemKind::ckWorking;
            item->Tool = tool;
            item->Time = FClock();
            TChatItem* working = item.get();
            AddItem(std::move(item));
            // The item is owned by a unique_ptr in FItems, so this pointer stays valid while the
            // vector grows or shifts.
            FWorking = working;
            FBadgeTimer->start();
            return;
        }
        // The same tool again needs no rewrite.
        if (FWorking->Tool == tool) return;
        FWorking->Tool = tool;
        // The badge item is written again only once its widget exists, which happens during its
        // first render.
        if (FBadge) {
            TDocumentEdit edit(FRichView->document());
            RerenderItem(int(FItems.size()) - 1, edit);
        }
        return;
    }
    if (!FWorking) return;
    FBadgeTimer->stop();
    const int index = int(FItems.size()) - 1;
    // If the frame is already gone, only the lists are trimmed.
    if (QTextFrame* frame = FFrames[index]) {
        TDocumentEdit edit(FRichView->document());
        RemoveFrame(frame);
    }
    FItems.erase(FItems.begin() + index);
    FFrames.erase(FFrames.begin() + index);
    FWorking = nullptr;
    // With the rectangle cleared, the timer has nothing left to repaint.
    FBadgeRect = QRectF();
}

void TChatTranscript::RefitBubbles() {
    if (!FRichView) return;
    // The stretches' bubbles follow when their stretch is measured again.
    RefitBubblesOf(FLive, int(FItems.size()), RoundEven(0.7 * FRichView->ContentWidth()));
}

void TChatTranscript::RefitBubblesOf(int from, int to, int maxWidth) {
    // Each bubble is its own small edit, laid out where it stands: gathered
    // into one edit block, the change would span the talk and lay all of it
    // out a second time.
    for (int i = from; i < to; ++i) {
        // Only user items have a bubble; the bubble is a table among the item frame's child
        // frames.
        if (FItems[i]->Kind != TChatItemKind::ckUser) continue;
        QTextFrame* frame = FrameOf(i);
        if (!frame) continue;
        for (QTextFrame* child : frame->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(child)) RefitBubble(table, maxWidth);
    }
}

void TChatTranscript::Clear() {
    // Stretches go first; then the item lists, the badge state and the document are all replaced.
    DropStretches();
    FWorking = nullptr;
    FBadgeTimer->stop();
    FItems.clear();
    FFrames.clear();
    FBadgeRect = QRectF();
    if (FRichView) NewLiveDocument();
}

void TChatTranscript::Render() {
    if (!FRichView) return;
    // Counted so that callers can see full rebuilds; adding, toggling, tool steps and insertions
    // do not count.
    ++FRenderCount;
    DropStretches();
    FFrames.clear();
    FBadgeRect = QRectF();
    NewLiveDocument();
    for (int i = 0; i < int(FItems.size()); ++i) {
        // Every kChunkSize items beyond FLive are moved aside, so the stretches form as they did
        // while items were added one by one.
        if (i - FLive >= kChunkSize) MoveLiveItemsAside();
        // Each item is written in an edit of its own.
        TDocumentEdit edit(FRichView->document());
        QTextFrame* frame = NewFrameAtEnd();
        FFrames.push_back(frame);
        TRichWriter writer(frame->firstCursorPosition(), true);
        RenderItem(i, writer, frame);
    }
    ScrollToEnd();
}

// Only inside an open edit (the parameter says so): Qt lays the rewritten
// frame out once the edit closes, as it lays out a fresh append.
void TChatTranscript::RerenderItem(int index, TDocumentEdit&) {
    QTextFrame* frame = FrameOf(index);
    if (!frame) return;
    QTextCursor cursor(frame->document());
    cursor.setPosition(frame->firstPosition());
    cursor.setPosition(frame->lastPosition(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    TRichWriter writer(frame->firstCursorPosition(), true);
    RenderItem(index, writer, frame);
}

void TChatTranscript::ScrollToEnd() {
    if (FRichView) FRichView->ScrollToEnd();
}

void TChatTranscript::SetAvatar(const QImage& avatar) {
    // E.g. a 32 px wide avatar gives a margin of 32 + 22 = 54; a 16 px one gives 38, raised to 44.
    // A null image removes the avatar but leaves the margin as it is.
    if (!avatar.isNull()) {
        FAvatar = avatar.copy();
        FLeftMargin = std::max(44, avatar.width() + 22);
        ApplyMargins();
    } else {
        FAvatar = QImage();
    }
    if (FRichView) FRichView->viewport()->update();
}

void TChatTranscript::HandleJump(const QString& tag) {
    if (tag.startsWith(kActionTag)) {
        bool ok = false;
        // E.g. "action:12" gives 12; a tag whose rest is not a number, or an index out of range,
        // is ignored.
        const int index = tag.mid(kActionTag.size()).toInt(&ok);
        if (!ok || index < 0 || index >= int(FItems.size())) return;
        QTextFrame* frame = FrameOf(index);
        // Only this card changes; the reader's place in the transcript stays.
        QScrollBar* bar = FRichView->verticalScrollBar();
        // The scroll position is read before the card changes height and restored after it.
        const int position = bar->value();
        // The flag flips even when the frame is gone, so the next full render shows the new state.
        FItems[index]->Expanded = !FItems[index]->Expanded;
        if (!frame) return;
        {
            TDocumentEdit edit(frame->document());
            RerenderItem(index, edit);
        }
        // A card in an older stretch changes that stretch's height, so the stretch is measured
        // again and the stretches are placed again.
        if (const int stretch = StretchOf(index); stretch >= 0) {
            // The card's own stretch changed height: the place holder follows.
            MeasureStretches({stretch});
            PlaceStretches();
        }
        bar->setValue(position);
        // Only an opened card is scrolled into view.
        if (FItems[index]->Expanded) EnsureItemVisible(index);
        return;
    }
    // Any other tag is opened as a link.
    OpenLinkTag(tag);
}

void TChatTranscript::AddHeader(TRichWriter& writer, bool first, const QString& author, const QDateTime& time,
                                bool showTime) {
    QTextBlockFormat para = first ? FStyles->PaHeaderFirst : FStyles->PaHeader;
    // Marks the author line, the one paragraph per item beside which PaintAvatars draws the
    // avatar.
    para.setProperty(kAvatarLine, true);
    writer.Paragraph(para);
    writer.Text(author, FStyles->StAuthor);
    if (showTime) writer.Text(QStringLiteral("   ") + TimeText(time), FStyles->StMeta);
}

void TChatTranscript::AddPicture(TRichWriter& writer, const QString& key, const QImage& image, const QString& tag) {
    // The image is registered in the writer's document under a kyimage: URL built from the key,
    // and the image format refers to it by that name.
    const QUrl url(QStringLiteral("kyimage:") + key);
    writer.Document()->addResource(QTextDocument::ImageResource, url, image);
    QTextImageFormat f;
    f.setName(url.toString());
    f.setWidth(image.width());
    f.setHeight(image.height());
    f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    // With a tag, the picture becomes an anchor, so a click on it works like the link text.
    if (!tag.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(tag);
    }
    writer.Object(f);
}

void TChatTranscript::RenderItem(int index, TRichWriter& writer, QTextFrame* frame) {
    RenderItemContent(index, writer);
    // Qt does not keep a paragraph's space before at the top of a frame, and a
    // table at the end of a frame leaves an empty paragraph behind it: move the
    // space to the frame and give the empty paragraph no height.
    QTextDocument* doc = frame->document();
    // When the writer ends in a fresh, empty paragraph, as after a table at the end of the frame,
    // that paragraph gets no height.
    if (writer.Fresh()) {
        QTextBlockFormat collapsed;
        collapsed.setLineHeight(0, QTextBlockFormat::FixedHeight);
        writer.Cursor().setBlockFormat(collapsed);
    }
    QTextCursor head(doc);
    head.setPosition(frame->firstPosition());
    QTextFrameFormat ff = frame->frameFormat();
    // The top margin is reset on every render, so writing an item again never carries over an
    // earlier margin.
    ff.setTopMargin(0);
    // Only when the frame's first block lies directly in this frame, not in a nested table; e.g. a
    // header with 14 before gives the frame a top margin of 14 and the block none.
    if (head.currentFrame() == frame) {
        QTextBlockFormat bf = head.blockFormat();
        if (bf.topMargin() > 0) {
            ff.setTopMargin(bf.topMargin());
            bf.setTopMargin(0);
            head.setBlockFormat(bf);
        }
    }
    frame->setFrameFormat(ff);
}

void TChatTranscript::RenderItemContent(int index, TRichWriter& writer) {
    const TChatItem& item = *FItems[index];
    const bool first = index == 0;
    switch (item.Kind) {
        case TChatItemKind::ckUser: {
            writer.Paragraph(first ? FStyles->PaMetaFirst : FStyles->PaMeta);
            writer.Text(item.Author + QStringLiteral(" · ") + TimeText(item.Time), FStyles->StMeta);
            AddBubble(writer, item.Text, kClAccentSoft, true, RoundEven(0.7 * FRichView->ContentWidth()));
            break;
        }
        case TChatItemKind::ckAssistant:
            AddHeader(writer, first, kAssistantName, item.Time, true);
            // A spacing below 1 becomes 130, e.g. the default 0 gives 130, while 150 stays 150.
            AppendMarkdownTo(writer, item.Text, item.LineSpacing < 1 ? 130 : item.LineSpacing);
            break;
        case TChatItemKind::ckError:
            writer.Paragraph(first ? FStyles->PaHeaderFirst : FStyles->PaHeader);
            writer.Text(QStringLiteral("Fehler"), FStyles->StErrorTitle);
            AddBubble(writer, item.Text, kClErrorBubble, false, 0);
            break;
        case TChatItemKind::ckAction: RenderAction(index, writer); break;
        case TChatItemKind::ckWorking: {
            AddHeader(writer, first, kAssistantName, item.Time, false);
            // The badge widget is created once, in the view, and stays hidden; only its picture is
            // drawn in the text.
            if (!FBadge) {
                FBadge = new TKyWorkingBadge(FRichView);
                FBadge->hide();
            }
            FBadge->SetDetail(item.Tool);
            FBadge->Fit();
            writer.Paragraph(FStyles->PaBadge);
            QTextCharFormat object;
            // The object type whose handler, FBadgeObject, sizes and paints the badge.
            object.setObjectType(kBadgeObjectType);
            object.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            writer.Object(object);
            break;
        }
    }
}

void TChatTranscript::RenderAction(int index, TRichWriter& writer) {
    const TChatItem& item = *FItems[index];
    struct TStatus {
        QString Word;
        QTextCharFormat Style;
        TGlyph Icon;
        QColor IconColour;
        TGlyph Fallback;
        QTextCharFormat GlyphStyle;
    };
    // Done and declined get their own look; any other state gets the failed look.
    const TStatus status =
        item.ActionState == TChatActionState::asDone
            ? TStatus{QStringLiteral("Ausgeführt"), FStyles->StActionOk, 0xE930, kClSuccess, 0xE73E, FStyles->StGlyphOk}
        : item.ActionState == TChatActionState::asDeclined
            ? TStatus{QStringLiteral("Nicht ausgeführt"), FStyles->StActionNo, 0xE73E, kClMuted, 0xE73E,
                      FStyles->StGlyphNo}
            : TStatus{QStringLiteral("Fehlgeschlagen"), FStyles->StActionFail, 0xE7BA, kClDanger, 0xE711,
                      FStyles->StGlyphFail};
    const QString tag = kActionTag + QString::number(index);
    // Details exist when there is intro text, changed fields or a result table; the card has a
    // second row only when they exist and the card is expanded.
    const bool hasDetails = !item.Rows.empty() || !item.Text.isEmpty() || !item.TableHeaders.isEmpty();
    const int rows = hasDetails && item.Expanded ? 2 : 1;

    // One column; the status line is a nested two-column row, so that texts
    // in the detail row wrap at the card's full width (Qt sizes text in merged
    // cells by its narrowest layout).
    QTextTable* card = NewRoundTable(writer, rows, 1, 8, kClWhite, kClBorderLight);
    QTextTableFormat tf = card->format();
    tf.setCellPadding(14);
    tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tf.setTopMargin(FStyles->PaCard.topMargin());
    tf.setBottomMargin(FStyles->PaCard.bottomMargin());
    card->setFormat(tf);
    TRichWriter headCell = CellWriter(card, 0, 0);
    QTextTable* line = NewPlainTable(headCell, 1, 2);
    QTextTableFormat lf = line->format();
    lf.setCellPadding(0);
    lf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // The second column is fixed at 104 px for the details link; the first column takes the rest.
    lf.setColumnWidthConstraints({QTextLength(), QTextLength(QTextLength::FixedLength, 104)});
    line->setFormat(lf);
    for (int c = 0; c < 2; ++c) {
        QTextTableCell cell = line->cellAt(0, c);
        QTextTableCellFormat cf = cell.format().toTableCellFormat();
        cf.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cell.setFormat(cf);
    }

    TRichWriter head = CellWriter(line, 0, 0);
    head.Paragraph(FStyles->PaLeft);
    // If no bitmap can be made for the glyph, the glyph is written as text in the icon font
    // instead.
    const QImage icon = GetGlyphBitmap(status.Icon, status.IconColour, 18);
    if (!icon.isNull())
        AddPicture(head, QStringLiteral("status-%1").arg(int(item.ActionState)), icon, QString());
    else
        head.Text(QString(QChar(status.Fallback)), status.GlyphStyle);
    head.Text(QStringLiteral("  ") + status.Word, status.Style);
    head.Text(QStringLiteral("   ") + item.ActionTitle, FStyles->StActionText);

    TRichWriter side = CellWriter(line, 0, 1);
    side.Paragraph(FStyles->PaCellRight);
    if (hasDetails) {
        QTextCharFormat jump = FStyles->StJump;
        // The link text carries the card's tag, so a click reaches HandleJump and toggles the
        // card.
        jump.setAnchorHref(tag);
        side.Text(QStringLiteral("Details "), jump);
        const TGlyph chevron = item.Expanded ? 0xE70E : 0xE70D;
        const QImage picture = GetGlyphBitmap(chevron, kClMuted, 12);
        if (!picture.isNull()) {
            // The chevron picture carries the same tag, so clicking it toggles the card too.
            AddPicture(side, item.Expanded ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), picture, tag);
        } else {
            QTextCharFormat glyph = FStyles->StJumpGlyph;
            glyph.setAnchorHref(tag);
            side.Text(QString(QChar(chevron)), glyph);
        }
    }

    if (rows == 2) {
        TRichWriter detail = CellWriter(card, 1, 0);
        bool empty = true;
        if (!item.Text.isEmpty()) {
            detail.Paragraph(FStyles->PaDetail);
            detail.Text(item.Text, FStyles->StActionText);
            empty = false;
        }
        if (!item.Rows.empty()) {
            bool anyOld = false;
            // A single row with an old value switches the whole table to three columns.
            for (const TChatActionRow& row : item.Rows) anyOld = anyOld || row.HasOld;
            std::vector<QStringList> values;
            for (const TChatActionRow& row : item.Rows)
                values.push_back(anyOld ? QStringList{row.Name, row.OldValue, row.NewValue}
                                        : QStringList{row.Name, row.NewValue});
            const QStringList headers = anyOld ? QStringList{QStringLiteral("Feld"), QStringLiteral("Bisher"),
                                                             QStringLiteral("Neu")}
                                               : QStringList{QStringLiteral("Feld"), QStringLiteral("Wert")};
            AddDataTable(detail, headers, values, anyOld && item.ActionState == TChatActionState::asDone, 0);
            empty = false;
        }
        if (!item.TableHeaders.isEmpty()) {
            AddDataTable(detail, item.TableHeaders, item.TableRows, false, 0);
            empty = false;
        }
        if (empty) detail.Paragraph(FStyles->PaLeft);
    }
}

void TChatTranscript::PaintAvatars(TKyRichView* view, QPainter& p, const QRectF& visible) {
    if (FAvatar.isNull() || !view) return;
    // The avatar is centred on the line height of this font.
    const int h = QFontMetrics(UIFontPx(13, true)).height();
    ForEachVisibleBlock(view, visible, [&](const QTextBlock& block, const QRectF& r) {
        // Only flagged paragraphs that have been laid out and have at least one line get an
        // avatar.
        if (!block.blockFormat().boolProperty(kAvatarLine) || !block.layout() || block.layout()->lineCount() == 0)
            return;
        const QTextLine line = block.layout()->lineAt(0);
        const qreal x = r.left() + line.x();
        const qreal y = r.top() + line.y();
        // Rounded as Qt rounds the line's text, so the avatar keeps its place beside it.
        const int top = int(std::lround(y)) + (h - FAvatar.height()) / 2;
        // Drawn left of where the author line starts, with a 14 px gap between the avatar and the
        // text.
        p.drawImage(QPointF(x - FAvatar.width() - 14, top), FAvatar);
    });
}

}  // namespace quarvel
