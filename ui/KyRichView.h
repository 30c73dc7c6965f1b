#pragma once
#include <QTextBrowser>
#include <QTextObjectInterface>
#include <functional>

namespace quarvel {

// The rich-text view of transcript, archive and confirmation panel. It loads no
// resource but those added to its document (no files, no network), follows no
// link by itself (clicks come out as Jump), and paints our own decorations:
// rounded table backgrounds, paragraph borders such as the quote bar, and an
// overlay (the transcript's avatars).
class TKyRichView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TKyRichView(QWidget* parent = nullptr);

    // Document margins around the content (left, top, right, bottom).
    void SetMargins(int left, int top, int right, int bottom);
    QMargins Margins() const;
    // Content width: client width minus left and right margins, at least 100.
    int ContentWidth() const;

    bool ScrollToEndOnAppend() const { return FScrollToEnd; }
    void SetScrollToEndOnAppend(bool on) { FScrollToEnd = on; }
    void ScrollToEnd();
    // At the bottom (within two steps of the maximum).
    bool Pinned() const;
    // Keep a view that was at the bottom at the bottom across resizes.
    void SetKeepPinnedOnResize(bool on) { FKeepPinned = on; }
    // Text wraps at the view's width and the view never scrolls sideways: no
    // horizontal scroll bar, and its position stays at the left edge; a word
    // longer than a line breaks anywhere.
    void KeepWithinWidth();

    using TPainter = std::function<void(QPainter& p, const QRectF& visible)>;
    // Called after the content has been painted, in document coordinates.
    void SetOverlayPainter(TPainter painter) { FOverlay = std::move(painter); }
    // The frame that shows the keyboard focus (a view inside another shows none).
    void SetFocusFrame(bool on) { FFocusFrame = on; }
    // Whether the frame shows: the view has the keyboard, or (when set) the
    // test says so (a view made of several, the keyboard in one of them).
    void SetFocusTest(std::function<bool()> test) { FFocusTest = std::move(test); }
    bool ShowsFocus() const { return FFocusTest ? FFocusTest() : hasFocus(); }

    QVariant loadResource(int type, const QUrl& name) override;

    // The link that has the keyboard focus (Tab), empty when none has.
    QString FocusedLink() const;
    // Gives the keyboard focus to the first link with this target, as Tab
    // would; false when the document has no such link.
    bool FocusLink(const QString& href);
    // Moves the keyboard's link focus to the next (or previous) link, as Tab
    // does inside the view (from the first or the last link when none has
    // it); false, with nothing moved, when there is no such link.
    bool StepLink(bool next);
    // Whether the document holds a link at all.
    bool HasLinks() const;
    // The keyboard goes to the window's next (or previous) control, as Tab
    // after the last link does.
    bool LeaveByTab(bool next) { return QWidget::focusNextPrevChild(next); }

signals:
    void Jump(const QString& tag);
    // The view's width changed and its text has been laid out at the new width.
    void WidthChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Before any rectangle is read from the layout.
    void FinishLayout();
    void PaintRoundTables(QPainter& p, const QRectF& visible);
    void PaintParagraphBorders(QPainter& p, const QRectF& visible);
    // The link under the pointer (empty for none) takes its hover colour.
    void HoverLink(const QString& href);
    // Recolours the runs of one link that carry a hover colour.
    void SetLinkHover(const QString& href, bool on);

    QString FHoverHref;

    bool FScrollToEnd = false;
    bool FKeepPinned = false;
    bool FFocusFrame = true;
    TPainter FOverlay;
    std::function<bool()> FFocusTest;
};

// A painted inline object of a document (for example the working badge).
class TInlineObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using TSize = std::function<QSizeF()>;
    using TDraw = std::function<void(QPainter& p, const QRectF& rect)>;
    TInlineObjectHandler(TSize size, TDraw draw, QObject* parent = nullptr)
        : QObject(parent), FSize(std::move(size)), FDraw(std::move(draw)) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return FSize(); }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat&) override {
        FDraw(*painter, rect);
    }

private:
    TSize FSize;
    TDraw FDraw;
};

// Position of a frame in document coordinates.
QRectF FrameRectInDocument(const QTextDocument* document, QTextFrame* frame);
// Calls fn for every block whose layout lies in the visible rectangle.
void ForEachVisibleBlock(const QTextEdit* view, const QRectF& visible,
                         const std::function<void(const QTextBlock&, const QRectF&)>& fn);

// Opens an http, https or mailto link through the desktop, never through a
// shell; any other scheme does nothing. Returns whether it was opened.
bool OpenLinkTag(const QString& tag);
// Replaces the desktop opener (tests record instead of opening).
void SetLinkOpener(std::function<void(const QUrl&)> opener);

}  // namespace quarvel
