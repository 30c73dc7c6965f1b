#pragma once
// One conversation in the chat page's rich-text view: user bubbles, Markdown
// answers under an author line with avatar, errors, expandable action cards,
// result tables and the working badge. Every item lives in its own frame of a
// document, so adding, expanding or finishing one item touches only that frame.
// The latest items live in a document of their own, shown by the view; once
// a chunk of them is full, that document, as it stands, goes to a view of its
// own laid over a place holder of its height, and the view takes a new
// document for the items that follow (Qt re-reads the whole frame structure of
// a document on every edit that adds or removes a table, so one document for
// the whole talk would make every turn slower than the one before). Each item
// is written once, into the document that keeps it. To the reader it stays one
// text: a
// selection runs across the stretches' views (mouse, Shift+click, Ctrl+A),
// Ctrl+C and the context menu's copy take all of it in order, and
// Ctrl+Home / Ctrl+End go to the first and the last item.
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QTextBlock;
class QTextFrame;
class QTimer;

namespace quarvel {

class TDocumentEdit;
class TInlineObjectHandler;
class TKyRichView;
class TKyWorkingBadge;
class TRichWriter;

enum class TChatItemKind { ckUser, ckAssistant, ckError, ckAction, ckWorking };
enum class TChatActionState { asDone, asDeclined, asFailed };

struct TChatActionRow {
    QString Name;
    QString OldValue;
    QString NewValue;
    bool HasOld = false;
};

struct TChatItem {
    TChatItemKind Kind = TChatItemKind::ckUser;
    QString Author;
    QDateTime Time;
    QString Text;
    int LineSpacing = 0;
    TChatActionState ActionState = TChatActionState::asDone;
    QString ActionTitle;
    std::vector<TChatActionRow> Rows;
    bool Expanded = false;
    QString Tool;
    QStringList TableHeaders;
    std::vector<QStringList> TableRows;
};

class TChatTranscript : public QObject {
    Q_OBJECT
public:
    explicit TChatTranscript(TKyRichView* view, QObject* parent = nullptr);
    ~TChatTranscript() override;

    void AddUser(const QString& author, const QString& text);
    // A line spacing below 1 means 130 %.
    void AddAssistant(const QString& markdown, int lineSpacingPercent = 0);
    void AddError(const QString& text);
    void AddAction(TChatActionState state, const QString& title, const std::vector<TChatActionRow>& rows,
                   const QString& intro = {});
    // A done action card, expanded, showing a result table.
    void AddTable(const QString& title, const QStringList& headers, const std::vector<QStringList>& rows);
    // Shows, updates or removes the working badge (always the last item).
    void SetWorking(bool on, const QString& tool = {});
    void Clear();
    // Rebuilds the whole document from the items.
    void Render();
    void ScrollToEnd();
    bool IsEmpty() const { return FItems.empty(); }
    // Keeps its own copy; widens the left margin to the avatar's width + 22 (at least 44).
    void SetAvatar(const QImage& avatar);

    // A click on a link: "action:<n>" toggles that card (an opened card is
    // scrolled into view as far as the view's height allows), web and mail
    // links open.
    void HandleJump(const QString& tag);

    // Selects every item, older stretches included (Ctrl+A).
    void SelectAll();
    // The selected text of the whole talk, in order, as plain text.
    QString SelectedText() const;
    // Puts the selected text on the clipboard as plain text and as HTML
    // (Ctrl+C, the context menu's copy).
    void CopySelection() const;
    // To the top of the first item or the end of the last (Ctrl+Home, Ctrl+End);
    // the keyboard focus goes to the transcript's view.
    void GoToStart();
    void GoToEnd();

    int ItemCount() const { return int(FItems.size()); }
    const TChatItem& Item(int index) const { return *FItems[index]; }
    bool Working() const { return FWorking != nullptr; }
    TKyWorkingBadge* Badge() const;
    QTextFrame* ItemFrame(int index) const { return FrameOf(index); }
    // Top of an item in the view's content (what the vertical scroll bar
    // counts); an older stretch laid out at another width is measured first.
    int ItemTop(int index);
    // The item's whole rectangle in the view's content, measured as for ItemTop.
    QRectF ItemRect(int index);
    // The view that shows an item: the transcript's view, or a stretch's own.
    TKyRichView* ItemView(int index);
    // Items shown by the transcript's view itself (the latest ones).
    int LiveCount() const { return int(FItems.size()) - FLive; }
    // Full rebuilds so far (expanding, tool steps and insertions avoid them).
    int RenderCount() const { return FRenderCount; }
    // Where the badge was painted last (document coordinates).
    QRectF BadgeRect() const { return FBadgeRect; }
    // Time source of new items (tests fix it).
    void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TStyles;
    // Older items in the document they were written into, shown by their own
    // view over their place in the transcript's document (see UpdatePlaceholder).
    struct TStretch {
        int First = 0;
        int Count = 0;
        QPointer<TKyRichView> View;
        qreal Height = 0;
        // Laid out at another width; measured again once near the screen.
        bool Stale = false;
        // The selection changed while it was off the screen: its view shows
        // its share once placed.
        bool SelectionStale = false;
        // Whether its items hold a link (-1: not looked for yet).
        int Links = -1;
    };

    void AddItem(std::unique_ptr<TChatItem> item);
    void InsertItem(std::unique_ptr<TChatItem> item, TDocumentEdit& edit);
    QTextFrame* NewFrameAtEnd();
    QTextFrame* NewFrameBefore(QTextFrame* next);
    void RemoveFrame(QTextFrame* frame);
    void RerenderItem(int index, TDocumentEdit& edit);
    void RenderItem(int index, TRichWriter& writer, QTextFrame* frame);
    void RenderItemContent(int index, TRichWriter& writer);
    void AddHeader(TRichWriter& writer, bool first, const QString& author, const QDateTime& time, bool showTime);
    void RenderAction(int index, TRichWriter& writer);
    void PaintAvatars(TKyRichView* view, QPainter& p, const QRectF& visible);
    // Stretches (ChatTranscriptStretches.cpp).
    TKyRichView* NewStretchView(QWidget* parent);
    // The view shows a new document for the latest items (with the place
    // holders of the stretches); the hidden view that owns it shows it too.
    void NewLiveDocument();
    // The latest items become a stretch once a chunk of them is full (none
    // while the badge is shown: it stays in the view's own document).
    void MoveLiveItemsAsideWhenFull();
    void MoveLiveItemsAside();
    // A stretch's view shows its document from its first item (above it, the
    // place holders it had while its items were the latest).
    static void ShowFromFirstItem(TKyRichView* view);
    // Measures a stretch laid out at another width, keeping the reader's place.
    void CompleteStretch(int stretch);
    int PlacedCount() const { return int(FStretches.size()); }
    QTextFrame* FrameOf(int index) const;
    int StretchOf(int index) const;
    // The view's document stands in for the stretches with one place holder
    // block of their heights together (every block of it would stay in each
    // later stretch's document).
    void UpdatePlaceholder();
    // Where each stretch begins in the view's document.
    std::vector<qreal> StretchTops() const;
    // Lays a stretch out at the current width; the place holder follows its height.
    void MeasureStretches(const std::vector<int>& stretches);
    // Measures stretches; the text on screen stays where it is (or at the bottom).
    void MeasureKeepingPlace(const std::vector<int>& stretches);
    void MeasureStretchesIn(const std::vector<int>& stretches, int width, int maxBubble);
    void PlaceStretches();
    // Whether a resize of a stretch's viewport (or that of the view that will
    // show the latest items) leaves the layout as it is.
    bool KeepsItsLayout(const QObject* viewport, int width) const;
    void FollowWidth();
    void DropStretches();
    int TextWidth() const;
    void ApplyMargins();
    // The user's bubbles keep to 70 % of the content width at any width of the view.
    void RefitBubbles();
    void RefitBubblesOf(int from, int to, int maxWidth);
    void AddPicture(TRichWriter& writer, const QString& key, const QImage& image, const QString& tag);
    // Selection over the whole talk (ChatTranscriptSelection.cpp). A part is
    // a placed stretch's view (in order) or, last, the transcript's view.
    struct TTalkPoint {
        int Part = -1;
        int Position = 0;
    };
    int PartCount() const { return PlacedCount() + 1; }
    TKyRichView* PartView(int part) const;
    int PartOf(const QObject* watched) const;
    // Where a part's own text begins and ends (the transcript's view begins
    // after the place holders of the stretches).
    int PartBegin(int part) const;
    int PartEnd(int part) const;
    // The item frames of a part, in order.
    QList<QTextFrame*> PartItems(int part) const;
    // The point of the talk under a point of the transcript's viewport.
    TTalkPoint PointAt(const QPoint& inViewport) const;
    void SelectBetween(const TTalkPoint& from, const TTalkPoint& to);
    // Adds the selected text of a part between two positions, as pieces that
    // each keep within one item.
    void AddPieces(int part, int start, int end, std::vector<QTextCursor>& pieces) const;
    void AddWholePart(int part, std::vector<QTextCursor>& pieces) const;
    // The selection of the talk, or else what a view selected itself.
    std::vector<QTextCursor> SelectedPieces() const;
    // The selection becomes the desktop's primary selection (a middle click pastes it).
    void OfferSelection() const;
    void SetSelection(std::vector<QTextCursor> pieces);
    void ShowSelectionIn(TKyRichView* view);
    void PutCursor(int part, int position);
    void GoToEdge(bool end);
    bool SelectionEvent(int part, QEvent* event);
    bool KeyEvent(QKeyEvent* key);
    // Selects to where the mouse is while dragging; a step of the timer
    // scrolls first (the mouse held beyond the view's edge).
    void DragTo(bool step);
    void EndDrag();
    void ShowContextMenu(int part, const QPoint& at, const QPoint& global);
    void EnsureItemVisible(int index);
    // Links and Tab (ChatTranscriptLinks.cpp).
    bool TabKey(int part, QKeyEvent* key);
    bool PartHasLinks(int part);
    // The keyboard goes to the next (previous) link of the talk from a part on, or leaves the talk.
    void StepLinkFocus(int part, bool next);
    // The next (previous) link of a part gets the keyboard and comes into view.
    bool FocusLinkIn(int part, bool next);

    QPointer<TKyRichView> FRichView;
    std::vector<std::unique_ptr<TChatItem>> FItems;
    std::vector<QPointer<QTextFrame>> FFrames;
    std::vector<TStretch> FStretches;
    QPointer<QTextFrame> FFrozen;
    // Owns the view's document and shows it once its items are older.
    QPointer<TKyRichView> FLiveOwner;
    int FLive = 0;
    bool FPlacing = false;
    QImage FAvatar;
    TChatItem* FWorking = nullptr;
    QPointer<TKyWorkingBadge> FBadge;
    std::unique_ptr<TStyles> FStyles;
    std::unique_ptr<TInlineObjectHandler> FBadgeObject;
    QTimer* FBadgeTimer;
    QRectF FBadgeRect;
    // The selection, in the order of the talk: pieces of text that each keep
    // within one item (a text cursor whose ends lie in different frames takes
    // the whole of each) or cover a whole part; each view paints its own.
    std::vector<QTextCursor> FSelection;
    // Where the mouse went down (a drag selects from there), and whether all is selected.
    TTalkPoint FSelAnchor;
    bool FDragging = false;
    // Where a drag is, in the transcript's viewport, and the timer that
    // scrolls while it is held beyond the view (running only then).
    QPoint FDragPoint;
    QTimer* FDragTimer = nullptr;
    bool FAllSelected = false;
    int FLeftMargin = 44;
    int FRenderCount = 0;
    std::function<QDateTime()> FClock;
};

}  // namespace quarvel
