#include "ui/KyRichView.h"

#include <cmath>

#include "ui/DrawingKit.h"
#include "ui/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

namespace quarvel {

namespace {

std::function<void(const QUrl&)>& LinkOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

// QTextDocument reads local files itself when the view's loader answers
// nothing; our document answers nothing, full stop.
class TClosedDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

TKyRichView::TKyRichView(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new TClosedDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(0);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, kClWhite);
    pal.setColor(QPalette::Text, kClInk);
    pal.setColor(QPalette::Link, kClAccent);
    pal.setColor(QPalette::Dark, QColor(0xC0, 0xC0, 0xC0));  // horizontal rules
    setPalette(pal);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString tag = url.toString();
        emit Jump(tag);
        // A jump may rewrite the part of the document that held the link (a
        // card opens): the link under the pointer keeps its hover colour, and
        // the link keeps the focus, so the next Enter or Space acts on it again.
        if (FHoverHref == tag) SetLinkHover(tag, true);
        // The window's own focus widget, not hasFocus(): the first click into a
        // window that is not active yet ends before the activation arrives.
        if (window()->focusWidget() == this && FocusedLink() != tag) FocusLink(tag);
    });
    connect(this, &QTextBrowser::highlighted, this, [this](const QUrl& url) { HoverLink(url.toString()); });
}

void TKyRichView::HoverLink(const QString& href) {
    if (href == FHoverHref) return;
    if (!FHoverHref.isEmpty()) SetLinkHover(FHoverHref, false);
    FHoverHref = href;
    if (!href.isEmpty()) SetLinkHover(href, true);
}

bool TKyRichView::viewportEvent(QEvent* event) {
    const bool handled = QTextBrowser::viewportEvent(event);
    // Qt reports a link under the pointer only when it changes, and not when
    // the pointer leaves the view: a link left through the view's edge would
    // stay lit, and one entered again would stay dark. The pointer decides.
    if (event->type() == QEvent::Leave) HoverLink({});
    else if (event->type() == QEvent::MouseMove)
        HoverLink(anchorAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
    return handled;
}

void TKyRichView::SetMargins(int left, int top, int right, int bottom) {
    QTextFrameFormat f = document()->rootFrame()->frameFormat();
    f.setLeftMargin(left);
    f.setTopMargin(top);
    f.setRightMargin(right);
    f.setBottomMargin(bottom);
    document()->rootFrame()->setFrameFormat(f);
}

QMargins TKyRichView::Margins() const {
    const QTextFrameFormat f = document()->rootFrame()->frameFormat();
    return QMargins(int(f.leftMargin()), int(f.topMargin()), int(f.rightMargin()), int(f.bottomMargin()));
}

int TKyRichView::ContentWidth() const {
    const QMargins m = Margins();
    return std::max(100, viewport()->width() - m.left() - m.right());
}

void TKyRichView::ScrollToEnd() {
    // The scroll range follows the layout; finish laying out the tail first.
    FinishLayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TKyRichView::KeepWithinWidth() {
    setLineWrapMode(QTextEdit::WidgetWidth);
    // With no sideways scrolling a word longer than a line (a link, a code)
    // would be cut at the edge: it breaks anywhere instead, in table cells too.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Content can still come out a pixel wider than the view (table widths are
    // rounded), and Qt would scroll into that range to show a focused link.
    QScrollBar* bar = horizontalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [bar](int, int maximum) {
        if (maximum != 0) bar->setRange(0, 0);
    });
    bar->setRange(0, 0);
}

bool TKyRichView::Pinned() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum() - 2 * std::max(1, bar->singleStep());
}

QVariant TKyRichView::loadResource(int, const QUrl&) {
    // Answers come from a model and from host data: nothing they name is read
    // from disk or network. Our own pictures are in the document already.
    return {};
}

QRectF FrameRectInDocument(const QTextDocument* document, QTextFrame* frame) {
    // The layout reports frames in document coordinates, cells included.
    return document->documentLayout()->frameBoundingRect(frame);
}

void ForEachVisibleBlock(const QTextEdit* view, const QRectF& visible,
                         const std::function<void(const QTextBlock&, const QRectF&)>& fn) {
    QAbstractTextDocumentLayout* layout = view->document()->documentLayout();
    const int start = layout->hitTest(QPointF(visible.left() + 1, visible.top()), Qt::FuzzyHit);
    QTextBlock block = view->document()->findBlock(std::max(0, start));
    // Step back a little: a block that started above the top may still show.
    for (int i = 0; i < 8 && block.previous().isValid(); ++i) block = block.previous();
    for (; block.isValid(); block = block.next()) {
        const QRectF r = layout->blockBoundingRect(block);
        if (r.top() > visible.bottom() + 400) break;
        if (r.bottom() < visible.top() || r.top() > visible.bottom()) continue;
        fn(block, r);
    }
}

void TKyRichView::PaintRoundTables(QPainter& p, const QRectF& visible) {
    QTextDocument* doc = document();
    std::function<void(QTextFrame*)> paint = [&](QTextFrame* frame) {
        const QRectF r = FrameRectInDocument(doc, frame);
        const QTextFrameFormat f = frame->frameFormat();
        // Qt reports a table at its first cell's content origin with the size
        // of its whole margin box; our round tables have no border and no
        // spacing, so the box starts one cell padding earlier. A box whose top
        // edge shows while its first line is still below the view is painted
        // too (its top edge went missing at the bottom of the view).
        const qreal padding = f.isTableFormat() ? f.toTableFormat().cellPadding() : 0;
        if (!r.adjusted(-padding, -padding, 0, 0).intersects(visible)) return;
        if (f.hasProperty(kRoundRadius)) {
            const QRectF box(r.left() - padding, r.top() - padding, r.width() - f.leftMargin() - f.rightMargin(),
                             r.height() - f.topMargin() - f.bottomMargin());
            const QColor fill = f.hasProperty(kRoundFill) ? f.colorProperty(kRoundFill) : kClNone;
            const QColor border = f.hasProperty(kRoundBorder) ? f.colorProperty(kRoundBorder) : kClNone;
            DrawRoundRect(p, box.toAlignedRect(), f.intProperty(kRoundRadius), fill, border, 1.0);
        }
        for (QTextFrame* child : frame->childFrames()) paint(child);
    };
    // Top-level frames stand in vertical order: skip those above the view by
    // halving, so a long transcript paints as fast as a short one.
    const QList<QTextFrame*> top = doc->rootFrame()->childFrames();
    auto first = std::lower_bound(top.begin(), top.end(), visible.top(), [&](QTextFrame* frame, qreal y) {
        return FrameRectInDocument(doc, frame).bottom() < y;
    });
    for (auto it = first; it != top.end(); ++it) {
        if (FrameRectInDocument(doc, *it).top() > visible.bottom()) break;
        paint(*it);
    }
}

void TKyRichView::PaintParagraphBorders(QPainter& p, const QRectF& visible) {
    ForEachVisibleBlock(this, visible, [&](const QTextBlock& block, const QRectF& r) {
        const QTextBlockFormat f = block.blockFormat();
        if (!f.hasProperty(kParaBorderColor)) return;
        const QColor colour = f.colorProperty(kParaBorderColor);
        const int width = std::max(1, f.intProperty(kParaBorderWidth));
        const int offset = f.intProperty(kParaBorderOffset);
        const QRectF text = r;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        if (f.boolProperty(kParaBorderLeftOnly)) {
            p.fillRect(QRectF(text.left() - offset - width, text.top(), width, text.height()), colour);
        } else if (f.boolProperty(kParaBorderBottomOnly)) {
            const QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() == 0) {
                p.restore();
                return;
            }
            const QTextLine last = layout->lineAt(layout->lineCount() - 1);
            const qreal y = std::round(layout->position().y() + last.y() + last.height() + offset);
            p.fillRect(QRectF(text.left(), y, text.width(), width), colour);
        } else {
            p.setPen(QPen(colour, width));
            p.setBrush(Qt::NoBrush);
            p.drawRect(text.adjusted(-offset, -offset, offset, offset));
        }
        p.restore();
    });
}

void TKyRichView::SetLinkHover(const QString& href, bool on) {
    FinishLayout();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible(offset, QSizeF(viewport()->size()));
    struct TRun {
        int from, to;
        QTextCharFormat format;
    };
    std::vector<TRun> runs;
    ForEachVisibleBlock(this, visible, [&](const QTextBlock& block, const QRectF&) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat f = fragment.charFormat();
            if (f.anchorHref() != href || !f.hasProperty(kHoverColor) || f.isImageFormat()) continue;
            if (on) {
                if (f.foreground().color() == f.colorProperty(kHoverColor)) continue;  // lit already
                f.setProperty(kRestColor, f.foreground().color());
                f.setForeground(f.colorProperty(kHoverColor));
            } else if (f.hasProperty(kRestColor)) {
                f.setForeground(f.colorProperty(kRestColor));
            }
            runs.push_back({fragment.position(), fragment.position() + fragment.length(), f});
        }
    });
    for (const TRun& run : runs) {
        QTextCursor cursor(document());
        cursor.setPosition(run.from);
        cursor.setPosition(run.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
}

void TKyRichView::FinishLayout() {
    // Our decorations and the hover colour read block and frame rectangles
    // from the layout. Every edit leaves the document laid out when it ends: a
    // single edit of Qt's lays out once Qt has rebuilt its frame tree, and ours
    // go through TDocumentEdit, which never lets the layout run inside an open
    // edit block. What may remain is a large change that Qt lays out in steps
    // from a timer; it is finished here, so every frame read is measured.
    (void)document()->documentLayout()->documentSize();
}

void TKyRichView::paintEvent(QPaintEvent* event) {
    FinishLayout();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible(offset, QSizeF(viewport()->size()));
    {
        QPainter p(viewport());
        p.translate(-offset);
        PaintRoundTables(p, visible);
    }
    QTextBrowser::paintEvent(event);
    QPainter p(viewport());
    p.translate(-offset);
    PaintParagraphBorders(p, visible);
    if (FOverlay) FOverlay(p, visible);
    if (FFocusFrame && ShowsFocus()) {
        // Read with the keyboard (arrows, page keys): the view shows it has the focus.
        p.resetTransform();
        DrawRoundRect(p, viewport()->rect().adjusted(1, 1, -1, -1), 6, kClNone, kClFocus, 1.0);
    }
}

QString TKyRichView::FocusedLink() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return {};
    // The run after the selection's start, as Qt reads it when Enter is pressed.
    QTextCursor first(document());
    first.setPosition(cursor.selectionStart());
    first.movePosition(QTextCursor::NextCharacter);
    const QTextCharFormat f = first.charFormat();
    return f.isAnchor() ? f.anchorHref() : QString();
}

bool TKyRichView::FocusLink(const QString& href) {
    if (href.isEmpty()) return false;
    // The link is searched from the cursor on (where an edit just happened),
    // then from the top.
    const QTextBlock from = document()->findBlock(textCursor().selectionStart());
    int start = -1;
    auto search = [&](QTextBlock block, const QTextBlock& stop) {
        for (; block.isValid() && block != stop && start < 0; block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.isAnchor() && f.anchorHref() == href) {
                    start = it.fragment().position();
                    break;
                }
            }
    };
    search(from, QTextBlock());
    if (start < 0) search(document()->begin(), from);
    if (start < 0) return false;
    // Qt moves the link focus from the current selection to the next link
    // after it: select the last character before the link, inside one block
    // so that no table cell selection widens it, and let Qt take the step.
    QTextCursor before(document());
    QTextBlock block = document()->findBlock(start);
    if (start > block.position()) {
        before.setPosition(start - 1);
        before.setPosition(start, QTextCursor::KeepAnchor);
    } else {
        block = block.previous();
        while (block.isValid() && block.length() <= 1) block = block.previous();
        if (block.isValid()) {
            const int end = block.position() + block.length() - 1;
            before.setPosition(end - 1);
            before.setPosition(end, QTextCursor::KeepAnchor);
        }
    }
    setTextCursor(before);
    return QTextBrowser::focusNextPrevChild(true) && FocusedLink() == href;
}

namespace {

bool IsLink(const QTextFragment& fragment) {
    const QTextCharFormat f = fragment.charFormat();
    return f.isAnchor() && !f.anchorHref().isEmpty();
}

}  // namespace

bool TKyRichView::HasLinks() const {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (IsLink(it.fragment())) return true;
    return false;
}

bool TKyRichView::StepLink(bool next) {
    // Qt steps from the focused link (or from the document's start or end
    // when none is focused), but moves the keyboard out of the view when it
    // finds none: it is asked only when there is one to find.
    const QTextCursor cursor = textCursor();
    bool found = false;
    if (next) {
        const int from = cursor.hasSelection() ? cursor.selectionEnd() : 0;
        for (QTextBlock block = document()->findBlock(from); block.isValid() && !found; block = block.next())
            for (auto it = block.begin(); !it.atEnd() && !found; ++it)
                found = it.fragment().position() >= from && IsLink(it.fragment());
    } else {
        const int before = cursor.hasSelection() ? cursor.selectionStart() : document()->characterCount();
        const QTextBlock last = cursor.hasSelection() ? document()->findBlock(before) : document()->lastBlock();
        for (QTextBlock block = last; block.isValid() && !found; block = block.previous())
            for (auto it = block.begin(); !it.atEnd() && !found; ++it)
                found = it.fragment().position() + it.fragment().length() <= before && IsLink(it.fragment());
    }
    return found && QTextBrowser::focusNextPrevChild(next);
}

void TKyRichView::keyPressEvent(QKeyEvent* event) {
    // Space presses the focused link as Enter does, as on every button.
    if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier) && !FocusedLink().isEmpty()) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QTextBrowser::keyPressEvent(&enter);
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void TKyRichView::scrollContentsBy(int dx, int dy) {
    QTextBrowser::scrollContentsBy(dx, dy);
    // Qt scrolls by moving the painted picture; the focus frame at the view's
    // edge would move with the text and stand across it. Paint it all anew.
    if (ShowsFocus()) viewport()->update();
}

void TKyRichView::focusInEvent(QFocusEvent* event) {
    QTextBrowser::focusInEvent(event);
    viewport()->update();
}

void TKyRichView::focusOutEvent(QFocusEvent* event) {
    QTextBrowser::focusOutEvent(event);
    viewport()->update();
}

void TKyRichView::resizeEvent(QResizeEvent* event) {
    const bool pinned = FKeepPinned && Pinned();
    QTextBrowser::resizeEvent(event);
    // Content sized to the old width adapts before the view goes back to its bottom.
    if (event->size().width() != event->oldSize().width()) emit WidthChanged();
    if (!pinned) return;
    FinishLayout();
    if (verticalScrollBar()->value() < verticalScrollBar()->maximum()) ScrollToEnd();
}

bool OpenLinkTag(const QString& tag) {
    if (!(tag.startsWith(QLatin1String("http://")) || tag.startsWith(QLatin1String("https://")) ||
          tag.startsWith(QLatin1String("mailto:"))))
        return false;
    const QUrl url(tag, QUrl::StrictMode);
    if (!url.isValid()) return false;
    LinkOpener()(url);
    return true;
}

void SetLinkOpener(std::function<void(const QUrl&)> opener) {
    LinkOpener() = opener ? std::move(opener) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

}  // namespace quarvel
