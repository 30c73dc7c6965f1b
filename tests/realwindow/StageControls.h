#pragma once
#include <optional>

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QListWidget;
class QWidget;

namespace quarvel {
class TKyButton;
class TKyNavList;
class TKyRichView;
}  // namespace quarvel

namespace quarvel::stage {

// Where a person would click, in screen coordinates. Every function answers
// only for what is on screen now; a target outside its scroll area is scrolled
// into view first, as a person would scroll before clicking.

// Visible in a shown window, with a part inside its window.
bool OnScreen(const QWidget* control);
QPoint CentreOf(const QWidget* control);
// The part of the control on screen, in screen coordinates.
QRect ScreenRect(const QWidget* control);

// The button with this caption in the dialog or pop-up that has the input now
// (a modal dialog, else the active window); "&" marks are ignored.
QWidget* DialogButton(const QString& caption);
// The input line of the active dialog (a file name, a prompt's answer).
QLineEdit* DialogLine();
bool DialogOpen();

// The reveal toggle beside a masked edit.
TKyButton* RevealOf(QLineEdit* edit);

std::optional<QPoint> NavItemPoint(const TKyNavList* nav, int index);
std::optional<QPoint> ListRowPoint(QListWidget* list, int row);
// An item of a combo box's open pop-up list.
std::optional<QPoint> ComboItemPoint(QComboBox* box, int index);
bool ComboPopupOpen(const QComboBox* box);
// An entry of the context menu that is open now.
std::optional<QPoint> MenuItemPoint(const QString& caption);

// The targets of the links whose text starts with `text`, in document order.
QStringList LinkTargets(const TKyRichView* view, const QString& text);
// Where the link's text stands on screen.
std::optional<QRect> LinkArea(TKyRichView* view, const QString& target, const QString& text);

}  // namespace quarvel::stage
