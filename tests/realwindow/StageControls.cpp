/*
 * Finds where a person would click, in global screen coordinates: buttons by caption in the window
 * that has the input, a dialog's line edit, items of nav lists, list widgets and open combo
 * pop-ups, context-menu entries and rich-text links. Visibility is decided by ShownRect, which
 * clips a control to every ancestor up to its window; OnScreen, CentreOf and ScreenRect build on
 * it. The list, combo and link functions scroll their view before measuring. They change widget
 * state and are meant to be called right before the click they serve.
 */
#include "tests/realwindow/StageControls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

#include "ui/KyButton.h"
#include "ui/KyNavList.h"
#include "ui/KyRichView.h"

namespace quarvel::stage {

namespace {

// Removes every '&', so "&Speichern" compares as "Speichern"; a doubled "&&" loses both
// characters.
QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// Order matters: a modal dialog wins over an open pop-up, which wins over the active window.
QWidget* InputWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    return QApplication::activeWindow();
}

QString CaptionOf(const QWidget* control) {
    // Widgets that are neither button type get an empty caption.
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return WithoutMnemonic(button->text());
    if (const auto* button = qobject_cast<const TKyButton*>(control)) return button->Caption();
    return {};
}

// Document position and length of one link fragment.
struct TLinkRun {
    int Start = 0;
    int Length = 0;
};

// Visits every run of link text in document order (tables and frames included).
template <typename Visit>
void ForEachLinkRun(const QTextDocument* document, const QString& text, Visit visit) {
    // Walks blocks, then fragments within each block. A link whose formatting changes mid-text
    // shows up as several runs.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor()) continue;
            // Prefix match: text "Details" also matches a link reading "Details anzeigen", and an
            // empty text matches every link.
            if (!fragment.text().startsWith(text)) continue;
            // A visitor returning false stops the whole walk, not just the current block.
            if (!visit(fragment.charFormat().anchorHref(), TLinkRun{fragment.position(), fragment.length()})) return;
        }
}

}  // namespace

// The part of the control inside every parent up to its window, in the control's coordinates.
QRect ShownRect(const QWidget* control) {
    const QWidget* window = control->window();
    // Worked in window coordinates so every ancestor's rectangle can be intersected directly.
    QRect shown(control->mapTo(window, QPoint(0, 0)), control->size());
    for (const QWidget* parent = control->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        shown &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    shown &= window->rect();
    // Shifted back to the control's own coordinates; that example becomes (0,0,100,20).
    return shown.translated(-control->mapTo(window, QPoint(0, 0)));
}

bool OnScreen(const QWidget* control) {
    return control && control->isVisible() && control->window()->isVisible() && !ShownRect(control).isEmpty();
}

// Centre of the visible part only, so a half-hidden control is clicked where it shows.
QPoint CentreOf(const QWidget* control) { return ScreenRect(control).center(); }

QRect ScreenRect(const QWidget* control) {
    const QRect shown = ShownRect(control);
    return QRect(control->mapToGlobal(shown.topLeft()), shown.size());
}

QWidget* DialogButton(const QString& caption) {
    QWidget* scope = InputWindow();
    if (!scope) return nullptr;
    // findChildren searches recursively in child order; the first visible match wins, and the
    // scope widget itself is not tested.
    for (QWidget* child : scope->findChildren<QWidget*>())
        if (OnScreen(child) && CaptionOf(child) == caption) return child;
    return nullptr;
}

QLineEdit* DialogLine() {
    // Only a modal widget counts here, unlike DialogButton.
    QWidget* scope = QApplication::activeModalWidget();
    if (!scope) return nullptr;
    // The focused line edit is preferred; otherwise the first visible one found.
    if (auto* focused = qobject_cast<QLineEdit*>(scope->focusWidget()); focused && OnScreen(focused)) return focused;
    for (QLineEdit* line : scope->findChildren<QLineEdit*>())
        if (OnScreen(line)) return line;
    return nullptr;
}

bool DialogOpen() { return QApplication::activeModalWidget() != nullptr; }

TKyButton* RevealOf(QLineEdit* edit) {
    // The first TKyButton anywhere below the edit's parent, searched recursively.
    return edit && edit->parentWidget() ? edit->parentWidget()->findChild<TKyButton*>() : nullptr;
}

std::optional<QPoint> NavItemPoint(const TKyNavList* nav, int index) {
    if (!OnScreen(nav)) return std::nullopt;
    int first = -1, last = -1;
    // Scans every pixel row of the nav. If rows 40 to 71 map to the index, the point is at y 55,
    // halfway across the width.
    for (int y = 0; y < nav->height(); ++y)
        if (nav->ItemAt(y) == index) {
            if (first < 0) first = y;
            last = y;
        }
    // An index with no row inside the nav's height gives no point.
    if (first < 0) return std::nullopt;
    return nav->mapToGlobal(QPoint(nav->width() / 2, (first + last) / 2));
}

std::optional<QPoint> ListRowPoint(QListWidget* list, int row) {
    if (!OnScreen(list) || row < 0 || row >= list->count()) return std::nullopt;
    QListWidgetItem* item = list->item(row);
    // Scrolls first, because visualItemRect is relative to the current viewport.
    list->scrollToItem(item);
    // Clipped to the viewport, so a partly visible row is clicked in its visible part.
    const QRect rect = list->visualItemRect(item) & list->viewport()->rect();
    if (rect.isEmpty()) return std::nullopt;
    return list->viewport()->mapToGlobal(rect.center());
}

// The pop-up counts as open exactly when the combo's view is visible.
bool ComboPopupOpen(const QComboBox* box) { return box && box->view() && box->view()->isVisible(); }

std::optional<QPoint> ComboItemPoint(QComboBox* box, int index) {
    if (!ComboPopupOpen(box) || index < 0 || index >= box->count()) return std::nullopt;
    QAbstractItemView* view = box->view();
    // The index is built in the combo's model column under its root index, which is what the
    // pop-up lists.
    const QModelIndex item = box->model()->index(index, box->modelColumn(), box->rootModelIndex());
    view->scrollTo(item);
    const QRect rect = view->visualRect(item) & view->viewport()->rect();
    if (rect.isEmpty()) return std::nullopt;
    return view->viewport()->mapToGlobal(rect.center());
}

std::optional<QPoint> MenuItemPoint(const QString& caption) {
    // Only a QMenu that is the active pop-up is searched.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return std::nullopt;
    // The first visible action whose text matches after '&' removal.
    for (QAction* action : menu->actions())
        if (action->isVisible() && WithoutMnemonic(action->text()) == caption)
            return menu->mapToGlobal(menu->actionGeometry(action).center());
    return std::nullopt;
}

QStringList LinkTargets(const TKyRichView* view, const QString& text) {
    QStringList targets;
    if (!view) return targets;
    ForEachLinkRun(view->document(), text, [&](const QString& target, TLinkRun) {
        // Only consecutive repeats are collapsed: two fragments of one link count once, but the
        // same target separated by another link counts twice.
        if (targets.isEmpty() || targets.back() != target) targets << target;
        return true;
    });
    return targets;
}

std::optional<QRect> LinkArea(TKyRichView* view, const QString& target, const QString& text) {
    if (!OnScreen(view)) return std::nullopt;
    std::optional<TLinkRun> found;
    ForEachLinkRun(view->document(), text, [&](const QString& href, TLinkRun run) {
        if (href == target) found = run;
        // Stops at the first run whose href matches.
        return !found;
    });
    if (!found) return std::nullopt;
    QTextCursor from(view->document()), to(view->document());
    from.setPosition(found->Start);
    to.setPosition(found->Start + found->Length);
    const QRect viewport = view->viewport()->rect();
    // The union of the cursor rectangles at the run's start and end covers a link that wraps onto
    // two lines.
    QRect rect = view->cursorRect(from) | view->cursorRect(to);
    // A link in the bottom quarter of the view is scrolled up too: what it
    // opens or closes lies below it (and "Details" brings an opened card into
    // view, so the place the previous card left may show a link at the edge).
    if (!viewport.adjusted(0, 0, 0, -viewport.height() / 4).contains(rect)) {
        // Scrolled as a person scrolls before clicking: the link in the middle of the view.
        QScrollBar* bar = view->verticalScrollBar();
        // With value 1000 and link centre y 328, the value becomes 1128 and the link centre moves
        // to about y 200. The scroll bar clamps at its ends, so the link may still lie outside.
        bar->setValue(bar->value() + rect.center().y() - viewport.height() / 2);
        rect = view->cursorRect(from) | view->cursorRect(to);
        // After scrolling it only needs to be fully inside the viewport, not in its upper three
        // quarters.
        if (!viewport.contains(rect)) return std::nullopt;
    }
    return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

}  // namespace quarvel::stage
