#pragma once
#include <functional>
#include <optional>

#include <QPoint>

#include <QSize>

#include "tests/realwindow/StageRow.h"
#include "ui/window/FormAssistantMain2.h"

class QLineEdit;
class QListWidget;
class QWidget;

namespace quarvel::stage {

// The kinds of things a person does in the window; each builds its steps from
// what is on screen when it runs. Mouse and keys go through the X server, as
// a person's would.

// A control of the window, found when the row runs.
using TFind = std::function<QWidget*(TFormAssistantMain2& w)>;

TAction Press(TFind control);       // left click in its middle
// A spot the control itself knows (a chip's close cross); `what` names it.
TAction PressPoint(std::function<std::optional<QPoint>(TFormAssistantMain2& w)> where, const QString& what);
// A button by its caption in the dialog or pop-up that has the input.
TAction PressInDialog(const QString& caption);
TAction Keys(const QString& keys);  // X key names, one chord after the other: "ctrl+a BackSpace"
// Click into the field, select what it holds and type the text over it.
TAction TypeInto(TFind field, const QString& text);
// The same in the input line of the open dialog.
TAction TypeInDialog(const QString& text);
// `text` is typed where the worker's address belongs (live start only).
TAction TypeWorkerURL(TFind field);
// The reveal toggle beside a masked edit, pressed to show the text and again to mask it.
TAction RevealAndHide(std::function<QLineEdit*(TFormAssistantMain2& w)> edit);
// A check box pressed twice, so that later rows find the setting as it was.
TAction ToggleTwice(TFind box);
TAction ChooseNav(TFind nav, int index);
// A row of a list; button 3 is the right button (its context menu).
TAction ChooseRow(TFind list, int row, int button = 1);
// Every row of a list, top to bottom; `shown` says the row's content is shown.
TAction EveryRow(TFind list, std::function<bool(TFormAssistantMain2& w, QListWidget& list, int row)> shown,
                 const QString& expect);
// Opens the drop-down list with a click and clicks its item.
TAction ChooseInList(TFind combo, int index);
TAction ChooseInMenu(const QString& caption);
// The mouse wheel over a control: positive notches scroll down.
TAction Wheel(TFind control, int notches);
// Every "Details" link of the transcript: clicked to open and again to close.
TAction EveryDetails();
// The "Details" link of the nth card (from 0, in document order): opens a closed card, closes an open one.
TAction ToggleDetails(int nth);
// The same link with the keyboard focus on it, as Tab leaves it: Enter, Enter,
// Space, Space open and close the card, and the link keeps the focus.
TAction DetailsByKeys(int nth);
// From the control `start` (clicked first) Shift+Tab, one press at a time,
// until the keyboard is on a "Details" that `reached` accepts (at most `presses`).
TAction BackTabUntil(TFind start, std::function<bool(TFormAssistantMain2& w, const QString& link)> reached, int presses);
// A click with the middle button into a control (X11 pastes the primary selection there).
TAction MiddleClick(TFind control);
TAction ResizeWindow(QSize size);
TAction Picture(const QString& name);
// Closes the main window as the window manager's close button does.
TAction CloseWindow();
// Nothing to do: the row only waits for its check.
TAction Nothing();
// The action, and afterwards the control `area` must look different on screen
// than before it (`what` names it in a failure).
TAction Shows(TAction action, TFind area, const QString& what);
// Presses a "copy" control: afterwards the clipboard holds `text` (as the window showed it before the press).
TAction PressToCopy(TFind control, std::function<QString(TFormAssistantMain2& w)> text);
// Presses a control that hands something to the desktop: afterwards the
// stand-in opener has noted one more call, which `accepts`.
TAction PressToOpen(TFind control, std::function<bool(TStageContext& ctx, const QString& opened)> accepts,
                    const QString& expect);

// Checks of the window's state.
TCheck PageIs(TPage page);
TCheck Holds(const QString& says, std::function<bool(TFormAssistantMain2& w)> holds);

}  // namespace quarvel::stage
