#pragma once
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QTimer>

namespace quarvel {

class TLogView;

// Shows the lines the log view keeps and lets through its filter, laying out
// only those in sight: opening the page and changing the filter cost what one
// screenful costs, however long the day has been, and the lines' text is held
// once, in TLogView. Scrolling goes by pixels; the scroll bar counts lines, so
// that its thumb stays usable over a hundred thousand of them. Selecting with
// the mouse, Shift+click, Ctrl+A, Ctrl+C and the context menu work as in a
// read-only text view. A line longer than kMostDrawnCharacters shows its start
// and its length; a copy takes it whole.
class TLogLinesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TLogLinesView(QWidget* parent = nullptr);
    ~TLogLinesView() override;

    // The lines to show (not owned; null shows none); Reset shows them.
    void SetSource(const TLogView* source);
    // Every line anew (the filter changed, the lines were cleared): the view shows the end.
    void Reset();
    // One more line at the end; the view follows it when the end was in sight.
    void Appended();

    void ScrollToStart();
    void ScrollToEnd();
    bool AtEnd() const { return FPinned; }
    // The shown line at the view's top edge.
    std::size_t TopLine() const { return FTop; }

    void SelectAll();
    bool HasSelection() const;
    QString SelectedText() const;
    // Every shown line as a copy gives it: one line each, in order.
    QString AllText() const;
    // What one shown line shows: its time, three blanks and its text (cut when long).
    QString LineText(std::size_t shown) const;

    static constexpr int kMostDrawnCharacters = 20000;
    // Characters laid out since the view was made (the work a test can bound).
    std::size_t LaidOutCharacters() const { return FLaidOut; }
    // The shown lines the last paint drew: the first and one past the last.
    std::pair<std::size_t, std::size_t> PaintedLines() const { return {FPaintedFrom, FPaintedTo}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct TLaidOut;
    // A place in the text: a shown line and a position in its LineText.
    struct TPlace {
        std::size_t Line = 0;
        int Pos = 0;
        bool operator<(const TPlace& o) const { return Line < o.Line || (Line == o.Line && Pos < o.Pos); }
        bool operator==(const TPlace& o) const { return Line == o.Line && Pos == o.Pos; }
    };

    std::size_t Count() const;
    int TextWidth() const;
    TLaidOut& Layout(std::size_t shown);
    int Height(std::size_t shown);
    void ForgetLayouts();
    // Where the view stands when its end is in sight.
    void FindEnd();
    void ScrollBy(int dy);
    void MoveTo(std::size_t top, int offset);
    void SyncBar();
    TPlace PlaceAt(QPoint point);
    void SelectTo(QPoint point);
    void DragStep();
    void OfferSelection(QClipboard::Mode mode) const;
    // The text of a shown line as copied: whole, also when its display is cut.
    QString CopyText(std::size_t shown, int from, int to) const;

    const TLogView* FSource = nullptr;
    std::unordered_map<std::size_t, std::unique_ptr<TLaidOut>> FLayouts;
    int FLayoutWidth = -1;
    std::size_t FLaidOut = 0;
    std::size_t FTop = 0;  // the shown line at the top edge
    int FOffset = 0;       // its pixels above the top edge
    bool FPinned = true;   // the end is in sight and stays so
    std::size_t FEndTop = 0;
    int FEndOffset = 0;
    bool FSyncingBar = false;
    bool FSelected = false;
    bool FDragging = false;
    TPlace FAnchor, FCursor;
    QPoint FDragPoint;
    QTimer FDragTimer;
    std::size_t FPaintedFrom = 0, FPaintedTo = 0;
};

}  // namespace quarvel
