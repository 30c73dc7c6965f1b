/*
 * Draws the log page's shown lines in a scroll area of its own, one box per line with the time,
 * the text in its kind's style and a thin rule below. Lines are laid out with QTextLayout only
 * when needed and cached by index. The position is a top line plus a pixel offset, clamped to the
 * last screenful found by FindEnd, and the view follows appended lines only while pinned there. A
 * selection runs from an anchor to a cursor, each a line and a position in its laid-out text, and
 * copying turns it back into the logged text.
 */
#include "ui/window/log/LogLinesView.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include "common/Text.h"
#include "common/Utf8.h"
#include "ui/DrawingKit.h"
#include "ui/window/log/LogView.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

namespace {

// A line's box: 4 px before its text, 4 px after it the 1 px rule, 4 px after that.
constexpr int kMargin = 4;
constexpr int kBefore = 4;
constexpr int kRuleGap = 4;
constexpr int kAfter = 4;
// Added to each line's text height: 4 + 4 + 1 + 4 = 13 px.
constexpr int kBoxExtra = kBefore + kRuleGap + 1 + kAfter;
// Layouts kept for the lines last in sight; far more than a tall screen shows.
constexpr std::size_t kKeptLayouts = 600;
// The scroll step while a selection is dragged outside the view: 25 steps a second.
constexpr int kDragStepMs = 40;

QString WithLineSeparators(QString text) {
    // CR LF is replaced first, so it becomes one separator rather than two; a separator breaks the
    // row without starting a new paragraph of the layout.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

QString WithLineFeeds(QString text) {
    // For copying: every separator comes back as LF, so a line logged with CR LF is copied with LF
    // alone.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

// Time and three blanks; its length marks where the time's format ends and the kind's format
// begins.
QString Prefix(const TLogLine& line) { return Q(FormatLogViewTime(line.Time)) + QStringLiteral("   "); }

bool IsCut(const TLogLine& line) {
    // Bytes are checked first: UTF-8 never needs fewer bytes than UTF-16 units, so a text within
    // the limit in bytes cannot be cut.
    return line.Text.size() > TLogLinesView::kMostDrawnCharacters &&
           Utf16Cut(line.Text, TLogLinesView::kMostDrawnCharacters).size() < line.Text.size();
}

}  // namespace

struct TLogLinesView::TLaidOut {
    QTextLayout Text;
    int TextHeight = 0;
};

TLogLinesView::TLogLinesView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, kClWhite);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    FDragTimer.setInterval(kDragStepMs);
    connect(&FDragTimer, &QTimer::timeout, this, [this] { DragStep(); });
}

TLogLinesView::~TLogLinesView() = default;

void TLogLinesView::SetSource(const TLogView* source) {
    FSource = source;
    // Cached layouts are keyed by the old source's line indices, so they are dropped.
    ForgetLayouts();
}

std::size_t TLogLinesView::Count() const { return FSource ? FSource->ShownCount() : 0; }

int TLogLinesView::TextWidth() const { return std::max(100, viewport()->width() - 2 * kMargin); }

void TLogLinesView::ForgetLayouts() { FLayouts.clear(); }

QString TLogLinesView::LineText(std::size_t shown) const {
    const TLogLine& line = FSource->Shown(shown);
    // An uncut line is shown whole; a cut one shows its first part and a German note with both
    // lengths.
    if (!IsCut(line)) return Prefix(line) + WithLineSeparators(Q(line.Text));
    const std::string_view part = Utf16Cut(line.Text, kMostDrawnCharacters);
    const double whole = static_cast<double>(Utf16Length(line.Text));
    return Prefix(line) + WithLineSeparators(QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()))) +
           QStringLiteral(" … [gekürzt: die ersten %1 von %2 Zeichen; „Kopieren“ nimmt die ganze Zeile]")
               .arg(Q(FormatGermanNumber(kMostDrawnCharacters, 0)), Q(FormatGermanNumber(whole, 0)));
}

// Returns a cached layout or makes one. The reference lasts until the cache is next cleared, which
// any later call may do, so callers use it before asking for another line.
TLogLinesView::TLaidOut& TLogLinesView::Layout(std::size_t shown) {
    const int width = TextWidth();
    if (width != FLayoutWidth) {
        ForgetLayouts();
        FLayoutWidth = width;
    }
    if (auto found = FLayouts.find(shown); found != FLayouts.end()) return *found->second;
    // A full cache is emptied whole rather than trimmed.
    if (FLayouts.size() >= kKeptLayouts) ForgetLayouts();
    auto laid = std::make_unique<TLaidOut>();
    const TLogLine& line = FSource->Shown(shown);
    const QString text = LineText(shown);
    const int timeLength = static_cast<int>(Prefix(line).size());
    laid->Text.setText(text);
    laid->Text.setFont(FSource->TimeStyle().font());
    QTextOption option;
    // A word longer than the line breaks anywhere rather than leaving the view.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid->Text.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    formats.append({0, timeLength, FSource->TimeStyle()});
    formats.append({timeLength, static_cast<int>(text.size()) - timeLength, FSource->KindStyle(line.Kind)});
    laid->Text.setFormats(formats);
    // Wrapped lines, and the further lines of a text with line breaks, stand
    // under the text, not under the time.
    const qreal indent = std::min(FSource->HangingIndent(), width / 2.0);
    qreal y = 0;
    laid->Text.beginLayout();
    for (QTextLine row = laid->Text.createLine(); row.isValid(); row = laid->Text.createLine()) {
        // The first row starts at x 0 and every later one at the indent: with an indent of 80 and
        // a width of 600, the first row is 600 px wide and the rest 520 at x 80; a width of 120
        // caps the indent at 60.
        const qreal x = y == 0 ? 0 : indent;
        row.setLineWidth(width - x);
        row.setPosition(QPointF(x, y));
        y += row.height();
    }
    laid->Text.endLayout();
    laid->TextHeight = static_cast<int>(std::ceil(y));
    FLaidOut += static_cast<std::size_t>(text.size());
    return *FLayouts.emplace(shown, std::move(laid)).first->second;
}

int TLogLinesView::Height(std::size_t shown) { return Layout(shown).TextHeight + kBoxExtra; }

void TLogLinesView::FindEnd() {
    const int height = viewport()->height();
    std::size_t top = Count();
    int filled = 0;
    while (top > 0 && filled < height) filled += Height(--top);
    FEndTop = top;
    FEndOffset = std::max(0, filled - height);
}

void TLogLinesView::MoveTo(std::size_t top, int offset) {
    // Anything at or past the end is set to the end itself; pinned means exactly there, so the
    // view follows new lines.
    if (top > FEndTop || (top == FEndTop && offset >= FEndOffset)) {
        top = FEndTop;
        offset = FEndOffset;
    }
    FTop = top;
    FOffset = offset;
    FPinned = top == FEndTop && offset == FEndOffset;
    SyncBar();
    viewport()->update();
}

void TLogLinesView::ScrollBy(int dy) {
    std::size_t top = std::min(FTop, Count());
    int offset = FOffset + dy;
    while (offset < 0 && top > 0) offset += Height(--top);
    // A positive offset passes whole lines until the end's top; MoveTo clamps the rest.
    offset = std::max(offset, 0);
    while (top < FEndTop && offset >= Height(top)) offset -= Height(top++);
    MoveTo(top, offset);
}

void TLogLinesView::SyncBar() {
    // One step of the bar per line; a last screenful that begins inside a
    // line gets one more step, so the bar's end is the view's end.
    QScrollBar* bar = verticalScrollBar();
    const int most = static_cast<int>(FEndTop) + (FEndOffset > 0 ? 1 : 0);
    // The bar's own changes below call scrollContentsBy, which this flag keeps from moving the
    // view again.
    FSyncingBar = true;
    bar->setRange(0, most);
    bar->setSingleStep(1);
    bar->setPageStep(std::max(1, viewport()->height() / std::max(1, QFontMetrics(font()).height() + kBoxExtra)));
    // Pinned shows the bar at its maximum, the one value scrollContentsBy maps back to the end.
    bar->setValue(FPinned ? most : static_cast<int>(FTop));
    FSyncingBar = false;
}

void TLogLinesView::scrollContentsBy(int, int) {
    if (FSyncingBar) return;
    const int value = verticalScrollBar()->value();
    // The bar's value is a line index with offset 0; only the maximum maps to the end, so dragging
    // the bar to its foot pins the view again.
    if (value >= verticalScrollBar()->maximum()) MoveTo(FEndTop, FEndOffset);
    else MoveTo(static_cast<std::size_t>(value), 0);
}

void TLogLinesView::Reset() {
    ForgetLayouts();
    FSelected = false;
    FDragging = false;
    FDragTimer.stop();
    FindEnd();
    MoveTo(FEndTop, FEndOffset);
}

void TLogLinesView::Appended() {
    const bool follow = FPinned;
    FindEnd();
    // Someone reading the morning's lines keeps his place; at the end the view follows.
    if (follow) MoveTo(FEndTop, FEndOffset);
    else SyncBar();
}

void TLogLinesView::ScrollToStart() { MoveTo(0, 0); }

void TLogLinesView::ScrollToEnd() { MoveTo(FEndTop, FEndOffset); }

void TLogLinesView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int height = viewport()->height();
    const int width = TextWidth();
    const TPlace from = std::min(FAnchor, FCursor), to = std::max(FAnchor, FCursor);
    QTextCharFormat marked;
    marked.setBackground(palette().highlight());
    marked.setForeground(palette().highlightedText());
    // Starts above the view by the offset, so the top line may be drawn partly hidden.
    int y = -FOffset;
    std::size_t line = FTop;
    FPaintedFrom = line;
    for (; line < Count() && y < height; ++line) {
        TLaidOut& laid = Layout(line);
        QList<QTextLayout::FormatRange> selection;
        if (HasSelection() && from.Line <= line && line <= to.Line) {
            // Positions index the laid-out text, time included; inner lines of the selection are
            // marked whole.
            const int a = line == from.Line ? from.Pos : 0;
            const int b = line == to.Line ? to.Pos : static_cast<int>(laid.Text.text().size());
            if (b > a) selection.append({a, b - a, marked});
        }
        laid.Text.draw(&p, QPointF(kMargin, y + kBefore), selection, QRectF(0, 0, viewport()->width(), height));
        p.fillRect(QRect(kMargin, y + kBefore + laid.TextHeight + kRuleGap, width, 1), kClBorderLight);
        y += laid.TextHeight + kBoxExtra;
    }
    FPaintedTo = line;
    if (hasFocus()) {
        // Read with the keyboard (arrows, page keys): the view shows it has the focus.
        DrawRoundRect(p, viewport()->rect().adjusted(1, 1, -1, -1), 6, kClNone, kClFocus, 1.0);
    }
}

void TLogLinesView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TLogLinesView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TLogLinesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const bool follow = FPinned;
    FindEnd();
    // A new width changes line heights: a following view stays at the end, any other re-clamps its
    // offset through ScrollBy(0).
    if (follow) MoveTo(FEndTop, FEndOffset);
    else ScrollBy(0);
}

void TLogLinesView::wheelEvent(QWheelEvent* event) {
    int dy = -event->pixelDelta().y();
    // Without pixel deltas, 120 units are one notch: one notch with three wheel lines and a 16 px
    // font scrolls 48 px, and wheel up gives an upward, negative step.
    if (event->pixelDelta().isNull())
        dy = -event->angleDelta().y() * QApplication::wheelScrollLines() * QFontMetrics(font()).height() / 120;
    if (dy != 0) ScrollBy(dy);
    event->accept();
}

void TLogLinesView::keyPressEvent(QKeyEvent* event) {
    const int step = QFontMetrics(font()).height() + kBoxExtra;
    if (event->matches(QKeySequence::Copy)) {
        if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
    } else if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (event->key() == Qt::Key_Home || event->matches(QKeySequence::MoveToStartOfDocument)) {
        ScrollToStart();
    } else if (event->key() == Qt::Key_End || event->matches(QKeySequence::MoveToEndOfDocument)) {
        ScrollToEnd();
    } else if (event->key() == Qt::Key_Up) {
        ScrollBy(-step);
    } else if (event->key() == Qt::Key_Down) {
        ScrollBy(step);
    } else if (event->key() == Qt::Key_PageUp) {
        // A page is the view's height less one step, at least one step: 400 px with a 29 px step
        // scrolls 371.
        ScrollBy(-std::max(step, viewport()->height() - step));
    } else if (event->key() == Qt::Key_PageDown) {
        ScrollBy(std::max(step, viewport()->height() - step));
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

TLogLinesView::TPlace TLogLinesView::PlaceAt(QPoint point) {
    if (Count() == 0) return {};
    std::size_t line = std::min(FTop, Count() - 1);
    int y = -FOffset;
    while (line + 1 < Count() && y + Height(line) <= point.y()) y += Height(line++);
    TLaidOut& laid = Layout(line);
    const qreal local = point.y() - y - kBefore;
    // Inside the box's top margin the place is the line's start; past its last row, its end.
    if (local < 0) return {line, 0};
    for (int i = 0; i < laid.Text.lineCount(); ++i) {
        const QTextLine row = laid.Text.lineAt(i);
        if (local < row.y() + row.height()) return {line, row.xToCursor(point.x() - kMargin)};
    }
    return {line, static_cast<int>(laid.Text.text().size())};
}

void TLogLinesView::SelectTo(QPoint point) {
    FCursor = PlaceAt(point);
    viewport()->update();
}

void TLogLinesView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const TPlace place = PlaceAt(event->position().toPoint());
    // Shift with a selection keeps the anchor and moves only the cursor, extending the selection.
    if (!(event->modifiers() & Qt::ShiftModifier) || !FSelected) FAnchor = place;
    FCursor = place;
    FSelected = Count() > 0;
    FDragging = true;
    viewport()->update();
}

void TLogLinesView::mouseMoveEvent(QMouseEvent* event) {
    if (!FDragging) return;
    FDragPoint = event->position().toPoint();
    SelectTo(FDragPoint);
    // Held above or below the view, the selection goes on scrolling, and stops at once inside it.
    const bool outside = FDragPoint.y() < 0 || FDragPoint.y() >= viewport()->height();
    if (outside && !FDragTimer.isActive()) FDragTimer.start();
    if (!outside) FDragTimer.stop();
}

void TLogLinesView::DragStep() {
    const int step = QFontMetrics(font()).height() + kBoxExtra;
    if (!FDragging) return FDragTimer.stop();
    // One step toward the side the pointer is on, then the selection follows the pointer.
    ScrollBy(FDragPoint.y() < 0 ? -step : step);
    SelectTo(FDragPoint);
}

void TLogLinesView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    FDragging = false;
    FDragTimer.stop();
    // The finished selection goes to the primary selection where the system has one.
    if (HasSelection()) OfferSelection(QClipboard::Selection);
}

void TLogLinesView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || Count() == 0) return;
    const TPlace place = PlaceAt(event->position().toPoint());
    const QString text = Layout(place.Line).Text.text();
    // Widens to the run of letters and digits around the click: punctuation, blanks and the time's
    // colons stop it, so a click on a blank selects nothing.
    int from = place.Pos, to = place.Pos;
    while (from > 0 && text[from - 1].isLetterOrNumber()) --from;
    while (to < text.size() && text[to].isLetterOrNumber()) ++to;
    FAnchor = {place.Line, from};
    FCursor = {place.Line, to};
    FSelected = true;
    viewport()->update();
    if (HasSelection()) OfferSelection(QClipboard::Selection);
}

void TLogLinesView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Kopieren"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(HasSelection());
    QAction* all = menu.addAction(QStringLiteral("Alles auswählen"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(Count() > 0);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == copy) OfferSelection(QClipboard::Clipboard);
    else if (chosen == all) SelectAll();
}

void TLogLinesView::SelectAll() {
    if (Count() == 0) return;
    FAnchor = {0, 0};
    // The cursor ends after the last line's laid-out text, cut note included.
    FCursor = {Count() - 1, static_cast<int>(LineText(Count() - 1).size())};
    FSelected = true;
    viewport()->update();
    OfferSelection(QClipboard::Selection);
}

bool TLogLinesView::HasSelection() const { return FSelected && !(FAnchor == FCursor) && Count() > 0; }

void TLogLinesView::OfferSelection(QClipboard::Mode mode) const {
    QClipboard* clipboard = QApplication::clipboard();
    // The primary selection is skipped where the system has none; the clipboard is set in any
    // case.
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return;
    clipboard->setText(SelectedText(), mode);
}

QString TLogLinesView::CopyText(std::size_t shown, int from, int to) const {
    const TLogLine& line = FSource->Shown(shown);
    // A selection reaching the end of a cut line's shown text, note included, takes the logged
    // text from `from` onward with its line breaks as logged.
    if (IsCut(line) && to >= LineText(shown).size()) {
        // The shown part ends in the note of its length; the copy takes the rest of the line.
        const QString whole = Prefix(line) + Q(line.Text);
        return whole.mid(from);
    }
    // Otherwise the laid-out text between the two positions, separators turned back into LF.
    return WithLineFeeds(LineText(shown).mid(from, to - from));
}

QString TLogLinesView::SelectedText() const {
    if (!HasSelection()) return {};
    const TPlace from = std::min(FAnchor, FCursor), to = std::max(FAnchor, FCursor);
    QString text;
    for (std::size_t line = from.Line; line <= to.Line && line < Count(); ++line) {
        if (line != from.Line) text += QLatin1Char('\n');
        // Lines are joined by LF; INT_MAX as the end takes the rest of a line.
        text += CopyText(line, line == from.Line ? from.Pos : 0, line == to.Line ? to.Pos : INT_MAX);
    }
    return text;
}

QString TLogLinesView::AllText() const {
    QString text;
    for (std::size_t line = 0; line < Count(); ++line) {
        if (line) text += QLatin1Char('\n');
        text += CopyText(line, 0, INT_MAX);
    }
    return text;
}

}  // namespace quarvel
