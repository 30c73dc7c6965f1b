/*
 * Builds the actions of the stage's rows, each a callable that gets the context, a step index from
 * 0 and a TStep to fill, and returns false once it has no step for that index. A step holds a
 * description, X input events and, where needed, an error, a Done predicate with its expectation,
 * a Direct call run in the program, and a screen region that must change. Controls are looked up
 * through TFind each time a step is built, so every step sees the window as it is then. When a
 * control or point cannot be found, the step gets an Error and the action still returns true, so
 * the row fails naming it. ToggleTwice and EveryDetails keep state between their steps in a shared
 * flag.
 */
#include "tests/realwindow/StageActions.h"

#include <memory>
#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include "tests/realwindow/StageContext.h"
#include "tests/realwindow/StageControls.h"
#include "ui/ChatTranscript.h"
#include "ui/KyButton.h"
#include "ui/KyCheckBox.h"
#include "ui/KyNavList.h"
#include "ui/KyRichView.h"
#include "ui/window/chat/ChatPage.h"

namespace quarvel::stage {

namespace {

// The fourth field is the button number: 1 is the left, 2 the middle and 3 the right button.
TInput ClickAt(QPoint at, int button = 1) { return {TInput::kClick, at, {}, button, {}, {}, 0}; }

// A click in the middle of what is on screen of the control.
TInput ClickOn(const QWidget* control) { return {TInput::kClick, CentreOf(control), ScreenRect(control), 1, {}, {}, 0}; }

// Keys and typed text travel in the same text field; only the kind tells them apart.
TInput KeysInput(const QString& chords) { return {TInput::kKeys, {}, {}, 1, chords, {}, 0}; }

TInput TypeInput(const QString& text) { return {TInput::kType, {}, {}, 1, text, {}, 0}; }

// A control that is not on screen cannot be pressed: the row fails with its name.
bool Located(QWidget* control, TStep& step) {
    if (OnScreen(control)) return true;
    // A null control and a hidden one get different messages, so a failure shows whether the
    // finder found nothing at all or found something not on screen.
    step.Error = control ? QStringLiteral("das Bedienelement ist nicht zu sehen") : QStringLiteral("kein solches Bedienelement");
    return false;
}

bool PointFound(const std::optional<QPoint>& at, TStep& step, const QString& what) {
    if (at) return true;
    step.Error = what + QStringLiteral(" ist nicht zu sehen");
    return false;
}

// Shared by TypeInto, TypeInDialog and TypeWorkerURL; the text is asked for when the step is
// built, so a value from the settings is read as the row runs. The click focuses the field and
// ctrl+a selects its content, so the typed text replaces it; without the select it would be added
// to what is there.
TAction TypeText(TFind field, std::function<QString(TStageContext&)> text) {
    return [field = std::move(field), text = std::move(text)](TStageContext& ctx, int index, TStep& step) {
        // Index 0 is the only step; any later index ends the action.
        if (index > 0) return false;
        QWidget* control = field(ctx.W());
        const QString typed = text(ctx);
        // What is set before the control is located, so a failure still names the text meant to be
        // typed.
        step.What = QStringLiteral("tippt „%1“").arg(typed);
        if (!Located(control, step)) return true;
        step.Input = {ClickOn(control), KeysInput(QStringLiteral("ctrl+a")), TypeInput(typed)};
        return true;
    };
}

TChatTranscript& ChatTranscript(TFormAssistantMain2& w) { return w.ChatPage().Transcript(); }

// A card opened or closed: the card must look different below its status
// line (down to a little below the card, where an opened card goes on and a
// closed one leaves what follows). Neither the link, which takes the
// keyboard's dotted frame, nor the view's edges, where its focus frame is
// drawn, are part of it: a click that only moved the focus does not pass.
void ShowsCard(TKyRichView* transcriptView, TChatTranscript& transcript, int card, TStep& step) {
    step.ChangesWhat = QStringLiteral("die Karte %1 unter ihrer Statuszeile").arg(card);
    // The box is the card frame's first child frame that is a table, and its first child frame is
    // taken as the status line.
    TKyRichView* view = transcript.ItemView(card);
    QTextFrame* frame = transcript.ItemFrame(card);
    QTextTable* box = nullptr;
    for (QTextFrame* child : frame ? frame->childFrames() : QList<QTextFrame*>())
        if ((box = qobject_cast<QTextTable*>(child))) break;
    auto* line = box && !box->childFrames().isEmpty() ? qobject_cast<QTextTable*>(box->childFrames().first()) : nullptr;
    if (!view || !line) {
        step.Error = QStringLiteral("die Karte %1 hat keine Statuszeile").arg(card);
        return;
    }
    const QRectF cardRect = FrameRectInDocument(view->document(), box);
    const QRectF lineRect = FrameRectInDocument(view->document(), line);
    const QPoint scroll(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    // From 2 px below the status line to 24 px past the card's bottom, over the card's width,
    // moved from document to viewport coordinates by the scroll values. Example: status line
    // bottom 40, card bottom 100, scrolled 30 down: document rows 42 to 124 become 12 to 94 in the
    // viewport.
    const QRect below = QRectF(QPointF(cardRect.left(), lineRect.bottom() + 2), QPointF(cardRect.right(), cardRect.bottom() + 24))
                            .toAlignedRect()
                            .translated(-scroll);
    // (An older card's view lies over the transcript's; the transcript's shows it.)
    const QRect shown = ScreenRect(transcriptView->viewport()).adjusted(3, 3, -3, -3);
    // Mapped to the screen through the card's own view, then cut to what the transcript's viewport
    // shows; an empty result means the card is scrolled out of sight.
    step.Changes = QRect(view->viewport()->mapToGlobal(below.topLeft()), below.size()) & shown;
    if (step.Changes.isEmpty()) step.Error = QStringLiteral("die Karte %1 ist nicht zu sehen").arg(card);
}

// Turns "action:2" into 2; "action:x", "other:3" and an empty target give -1, because both the
// number and the prefix must match.
int CardIndex(const QString& target) {
    bool ok = false;
    const int index = target.mid(int(qstrlen("action:"))).toInt(&ok);
    return ok && target.startsWith(QLatin1String("action:")) ? index : -1;
}

}  // namespace

TAction Press(TFind control) {
    return [control = std::move(control)](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        QWidget* target = control(ctx.W());
        step.What = QStringLiteral("klickt");
        if (Located(target, step)) step.Input.push_back(ClickOn(target));
        return true;
    };
}

// A nullopt from `where` fails the step as "<what> ist nicht zu sehen" instead of clicking.
TAction PressPoint(std::function<std::optional<QPoint>(TFormAssistantMain2& w)> where, const QString& what) {
    return [where = std::move(where), what](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        step.What = QStringLiteral("klickt %1").arg(what);
        const auto at = where(ctx.W());
        if (PointFound(at, step, what)) step.Input.push_back(ClickAt(*at));
        return true;
    };
}

TAction PressInDialog(const QString& caption) {
    return [caption](TStageContext&, int index, TStep& step) {
        if (index > 0) return false;
        step.What = QStringLiteral("klickt „%1“").arg(caption);
        QWidget* button = DialogButton(caption);
        if (Located(button, step)) step.Input.push_back(ClickOn(button));
        return true;
    };
}

TAction Keys(const QString& keys) {
    return [keys](TStageContext&, int index, TStep& step) {
        if (index > 0) return false;
        step.What = QStringLiteral("drückt %1").arg(keys);
        // No control is located: the chords go to whatever has the keyboard focus.
        step.Input.push_back(KeysInput(keys));
        return true;
    };
}

TAction TypeInto(TFind field, const QString& text) {
    return TypeText(std::move(field), [text](TStageContext&) { return text; });
}

TAction TypeWorkerURL(TFind field) {
    return TypeText(std::move(field), [](TStageContext& ctx) { return ctx.Settings().WorkerURL; });
}

TAction TypeInDialog(const QString& text) {
    return TypeText([](TFormAssistantMain2&) -> QWidget* { return DialogLine(); }, [text](TStageContext&) { return text; });
}

// Two steps on the same toggle: index 0 expects the text shown, index 1 expects it masked again,
// checked through the field's echo mode.
TAction RevealAndHide(std::function<QLineEdit*(TFormAssistantMain2& w)> edit) {
    return [edit = std::move(edit)](TStageContext& ctx, int index, TStep& step) {
        if (index > 1) return false;
        QLineEdit* field = edit(ctx.W());
        TKyButton* reveal = RevealOf(field);
        step.What = index == 0 ? QStringLiteral("klickt „anzeigen“") : QStringLiteral("klickt „verbergen“");
        if (!Located(reveal, step)) return true;
        step.Input.push_back(ClickOn(reveal));
        const bool masked = index == 1;
        step.Done = [field, masked] { return (field->echoMode() == QLineEdit::Password) == masked; };
        step.Expect = masked ? QStringLiteral("das Feld ist maskiert") : QStringLiteral("das Feld zeigt seinen Text");
        return true;
    };
}

TAction ToggleTwice(TFind box) {
    // Shared by every copy of the action and set at index 0, so step 1 can expect the state the
    // box had before step 0. Example: off, then step 0 expects on and step 1 expects off.
    auto before = std::make_shared<bool>(false);
    return [box = std::move(box), before](TStageContext& ctx, int index, TStep& step) {
        if (index > 1) return false;
        auto* check = qobject_cast<TKyCheckBox*>(box(ctx.W()));
        // When the box is not found at index 0 the flag keeps its old value, but the step fails in
        // Located anyway.
        if (index == 0 && check) *before = check->Checked();
        step.What = index == 0 ? QStringLiteral("legt den Schalter um") : QStringLiteral("legt den Schalter zurück");
        if (!Located(check, step)) return true;
        step.Input.push_back(ClickOn(check));
        const bool want = index == 0 ? !*before : *before;
        step.Done = [check, want] { return check->Checked() == want; };
        step.Expect = want ? QStringLiteral("der Schalter ist an") : QStringLiteral("der Schalter ist aus");
        return true;
    };
}

TAction ChooseNav(TFind nav, int index) {
    // The step index is named step_ because index already names the navigation entry.
    return [nav = std::move(nav), index](TStageContext& ctx, int step_, TStep& step) {
        if (step_ > 0) return false;
        step.What = QStringLiteral("wählt Eintrag %1 der Navigation").arg(index);
        auto* list = qobject_cast<TKyNavList*>(nav(ctx.W()));
        const auto at = NavItemPoint(list, index);
        if (PointFound(at, step, QStringLiteral("der Eintrag"))) step.Input.push_back(ClickAt(*at));
        // Another page or section: the part of the window right of the list shows it.
        if (list && list->ItemIndex() != index && OnScreen(list)) {
            step.Changes = ScreenRect(&ctx.W());
            step.Changes.setLeft(ScreenRect(list).right() + 1);
            step.ChangesWhat = QStringLiteral("die Seite rechts der Navigation");
        }
        return true;
    };
}

TAction ChooseRow(TFind list, int row, int button) {
    return [list = std::move(list), row, button](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        // The row is shown counting from 1, and button 3 adds " rechts" to the description.
        step.What = QStringLiteral("klickt%1 Zeile %2 der Liste").arg(button == 3 ? QStringLiteral(" rechts") : QString()).arg(row + 1);
        const auto at = ListRowPoint(qobject_cast<QListWidget*>(list(ctx.W())), row);
        if (PointFound(at, step, QStringLiteral("die Zeile"))) step.Input.push_back(ClickAt(*at, button));
        return true;
    };
}

TAction EveryRow(TFind list, std::function<bool(TFormAssistantMain2& w, QListWidget& list, int row)> shown,
                 const QString& expect) {
    return [list = std::move(list), shown = std::move(shown), expect](TStageContext& ctx, int index, TStep& step) {
        auto* rows = qobject_cast<QListWidget*>(list(ctx.W()));
        // The row count is read at every call, so the action has one step per row the list holds
        // as it runs.
        if (rows && index >= rows->count()) return false;
        step.What = QStringLiteral("klickt Zeile %1 der Liste").arg(index + 1);
        const auto at = ListRowPoint(rows, index);
        if (PointFound(at, step, QStringLiteral("die Zeile"))) step.Input.push_back(ClickAt(*at));
        TFormAssistantMain2* w = &ctx.W();
        // Passes only when the clicked row is the list's current row and `shown` accepts its
        // content.
        step.Done = [w, rows, index, shown] { return rows->currentRow() == index && shown(*w, *rows, index); };
        step.Expect = expect;
        return true;
    };
}

TAction ChooseInList(TFind combo, int item) {
    return [combo = std::move(combo), item](TStageContext& ctx, int index, TStep& step) {
        auto* box = qobject_cast<QComboBox*>(combo(ctx.W()));
        // Two steps: index 0 clicks the box open and waits for its pop-up, so the item's point is
        // taken at index 1 only once the list is shown.
        if (index == 0) {
            step.What = QStringLiteral("öffnet die Auswahlliste");
            if (Located(box, step)) step.Input.push_back(ClickOn(box));
            step.Done = [box] { return ComboPopupOpen(box); };
            step.Expect = QStringLiteral("die Liste ist offen");
            return true;
        }
        if (index > 1) return false;
        step.What = QStringLiteral("wählt Eintrag %1 der Liste").arg(item + 1);
        const auto at = ComboItemPoint(box, item);
        if (PointFound(at, step, QStringLiteral("der Listeneintrag"))) step.Input.push_back(ClickAt(*at));
        return true;
    };
}

TAction ChooseInMenu(const QString& caption) {
    return [caption](TStageContext&, int index, TStep& step) {
        if (index > 0) return false;
        step.What = QStringLiteral("wählt „%1“ im Kontextmenü").arg(caption);
        const auto at = MenuItemPoint(caption);
        if (PointFound(at, step, QStringLiteral("der Menüeintrag"))) step.Input.push_back(ClickAt(*at));
        return true;
    };
}

TAction Wheel(TFind control, int notches) {
    return [control = std::move(control), notches](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        QWidget* target = control(ctx.W());
        // The number is shown without sign and the sign picks the direction: -3 reads as 3 notches
        // up.
        step.What = QStringLiteral("dreht das Mausrad %1 Rasten nach %2")
                        .arg(qAbs(notches))
                        .arg(notches > 0 ? QStringLiteral("unten") : QStringLiteral("oben"));
        if (!Located(target, step)) return true;
        // A wheel event at the control's centre; the notches take the button slot, their sign
        // giving the direction.
        step.Input.push_back({TInput::kWheel, CentreOf(target), {}, notches, {}, {}, 0});
        return true;
    };
}

// One click on the "Details" link of the nth card (in document order); afterwards
// the card must be open when `open`, else closed. False when there is no nth card.
bool DetailsStep(TStageContext& ctx, int nth, bool open, TStep& step) {
    TKyRichView* view = ctx.W().ChatPage().TranscriptView();
    const QStringList targets = LinkTargets(view, QStringLiteral("Details"));
    // Links are found fresh in document order; past the last one the function returns false, which
    // ends EveryDetails.
    if (nth >= targets.size()) return false;
    const QString target = targets[nth];
    const int card = CardIndex(target);
    TChatTranscript& transcript = ChatTranscript(ctx.W());
    step.What = QStringLiteral("klickt „Details“ der Karte %1 (%2)").arg(card).arg(target);
    if (card < 0 || card >= transcript.ItemCount()) {
        step.Error = QStringLiteral("der Link %1 gehört zu keiner Karte").arg(target);
        return true;
    }
    const auto area = LinkArea(view, target, QStringLiteral("Details"));
    // The click goes to the centre of the link's area, with the area itself passed along.
    if (area) step.Input.push_back({TInput::kClick, area->center(), *area, 1, {}, {}, 0});
    else step.Error = QStringLiteral("„Details“ ist nicht zu sehen");
    // The region that must change is set only when the link was found and belongs to a card.
    if (step.Error.isEmpty()) ShowsCard(view, transcript, card, step);
    // The bound is checked again because the transcript may hold fewer items when Done is
    // evaluated.
    step.Done = [&transcript, card, open] { return card < transcript.ItemCount() && transcript.Item(card).Expanded == open; };
    step.Expect = open ? QStringLiteral("die Karte ist aufgeklappt") : QStringLiteral("die Karte ist zugeklappt");
    return true;
}

bool CardOpen(TStageContext& ctx, int nth) {
    const QStringList targets = LinkTargets(ctx.W().ChatPage().TranscriptView(), QStringLiteral("Details"));
    const int card = nth < targets.size() ? CardIndex(targets[nth]) : -1;
    const TChatTranscript& transcript = ChatTranscript(ctx.W());
    return card >= 0 && card < transcript.ItemCount() && transcript.Item(card).Expanded;
}

TAction EveryDetails() {
    // Each card as it was before its first click: a result table starts open.
    auto before = std::make_shared<bool>(false);
    return [before](TStageContext& ctx, int index, TStep& step) {
        // Step 2k toggles card k and step 2k+1 toggles it back; its state is read before the first
        // click. Example: an open result table is closed by step 0 and opened again by step 1.
        if (index % 2 == 0) *before = CardOpen(ctx, index / 2);
        return DetailsStep(ctx, index / 2, index % 2 == 0 ? !*before : *before, step);
    };
}

TAction ToggleDetails(int nth) {
    return [nth](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        // With no nth card the action still yields one step, which fails, instead of having no
        // step at all.
        if (!DetailsStep(ctx, nth, !CardOpen(ctx, nth), step)) step.Error = QStringLiteral("keine Karte Nummer %1").arg(nth + 1);
        return true;
    };
}

TAction DetailsByKeys(int nth) {
    return [nth](TStageContext& ctx, int index, TStep& step) {
        // Four steps: Enter toggles, Enter toggles back, Space toggles, Space toggles back.
        static const char* const keys[] = {"Return", "Return", "space", "space"};
        if (index >= 4) return false;
        TKyRichView* view = ctx.W().ChatPage().TranscriptView();
        const QStringList targets = LinkTargets(view, QStringLiteral("Details"));
        const QString target = nth < targets.size() ? targets[nth] : QString();
        const int card = CardIndex(target);
        TChatTranscript& transcript = ChatTranscript(ctx.W());
        const bool space = index >= 2;
        step.What = QStringLiteral("drückt %1 auf „Details“ der Karte %2 (%3)")
                        .arg(space ? QStringLiteral("die Leertaste") : QStringLiteral("Enter"))
                        .arg(card)
                        .arg(target);
        if (card < 0 || card >= transcript.ItemCount()) {
            step.Error = QStringLiteral("keine Karte Nummer %1").arg(nth + 1);
            return true;
        }
        // Read at each step, so every step expects the opposite of the card's state before its
        // key.
        const bool open = !CardOpen(ctx, nth);
        // Tab would walk every link before this one; the focus is put where it leaves it.
        if (index == 0)
            step.Direct = [view, target] {
                view->setFocus(Qt::TabFocusReason);
                view->FocusLink(target);
            };
        step.Input.push_back(KeysInput(QString::fromLatin1(keys[index])));
        ShowsCard(view, transcript, card, step);
        step.Done = [&transcript, view, card, open, target] {
            return card < transcript.ItemCount() && transcript.Item(card).Expanded == open && view->FocusedLink() == target;
        };
        step.Expect = open ? QStringLiteral("die Karte ist aufgeklappt und „Details“ behält den Fokus")
                           : QStringLiteral("die Karte ist zugeklappt und „Details“ behält den Fokus");
        return true;
    };
}

TAction ResizeWindow(QSize size) {
    return [size](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        step.What = QStringLiteral("zieht das Fenster auf %1 × %2").arg(size.width()).arg(size.height());
        // A resize carries the wanted size and the window's native id for the X side.
        step.Input.push_back({TInput::kResize, {}, {}, 1, {}, size, static_cast<unsigned long>(ctx.W().winId())});
        TFormAssistantMain2* w = &ctx.W();
        step.Done = [w, size] { return w->size() == size; };
        step.Expect = QStringLiteral("das Fenster hat diese Größe");
        step.RowCheckToo = true;
        return true;
    };
}

TAction Picture(const QString& name) {
    return [name](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        step.What = QStringLiteral("Bild %1").arg(ctx.PicturePath(name));
        // No input: the picture is taken by a call in the program, and What names its file path.
        step.Direct = [&ctx, name] { ctx.SavePicture(name); };
        return true;
    };
}

TAction CloseWindow() {
    return [](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        step.What = QStringLiteral("schließt das Fenster");
        // Queued, so that questions on closing run from the program's own loop, not from the driver.
        TFormAssistantMain2* w = &ctx.W();
        // QTimer::singleShot with 0 posts the close to the event loop instead of calling it inside
        // Direct.
        step.Direct = [w] { QTimer::singleShot(0, w, [w] { w->close(); }); };
        // Marks this step as the one after which the program may end.
        step.EndsProgram = true;
        return true;
    };
}

TAction Shows(TAction action, TFind area, const QString& what) {
    return [action = std::move(action), area = std::move(area), what](TStageContext& ctx, int index, TStep& step) {
        // The wrapped action decides the steps; its false ends this one too.
        if (!action(ctx, index, step)) return false;
        QWidget* part = area(ctx.W());
        // When the wrapped step has no error, the whole on-screen rectangle of `area` replaces any
        // region the wrapped action set.
        if (step.Error.isEmpty() && OnScreen(part)) {
            step.Changes = ScreenRect(part);
            step.ChangesWhat = what;
        }
        return true;
    };
}

TAction PressToCopy(TFind control, std::function<QString(TFormAssistantMain2& w)> text) {
    return [control = std::move(control), text = std::move(text)](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        QWidget* target = control(ctx.W());
        // The expected text is taken from the window before the press, when the step is built.
        const QString expected = text(ctx.W());
        step.What = QStringLiteral("klickt, um „%1“ zu kopieren").arg(expected);
        if (!Located(target, step)) return true;
        // An empty expected text fails the step, as the clipboard test could not tell a copy from
        // nothing.
        if (expected.isEmpty()) {
            step.Error = QStringLiteral("nichts zum Kopieren da");
            return true;
        }
        // Something else first, so that only the press can have put the text there.
        step.Direct = [] { QGuiApplication::clipboard()->setText(QStringLiteral("vor dem Klick")); };
        step.Input.push_back(ClickOn(target));
        step.Done = [expected] { return QGuiApplication::clipboard()->text() == expected; };
        step.Expect = QStringLiteral("die Zwischenablage hält „%1“").arg(expected);
        return true;
    };
}

TAction PressToOpen(TFind control, std::function<bool(TStageContext& ctx, const QString& opened)> accepts,
                    const QString& expect) {
    return [control = std::move(control), accepts = std::move(accepts), expect](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        QWidget* target = control(ctx.W());
        step.What = QStringLiteral("klickt");
        if (!Located(target, step)) return true;
        step.Input.push_back(ClickOn(target));
        // The count of opened entries is taken at build time; Done asks for at least one more and
        // has `accepts` judge only the newest.
        const qsizetype before = ctx.Opened().size();
        step.Done = [&ctx, before, accepts] {
            const QStringList opened = ctx.Opened();
            return opened.size() > before && accepts(ctx, opened.back());
        };
        step.Expect = expect;
        return true;
    };
}

namespace {

// The link that has the keyboard, and the control that has it.
QString KeyboardAt() {
    QWidget* focused = QApplication::focusWidget();
    const auto* view = qobject_cast<TKyRichView*>(focused);
    // The focused widget's address plus its focused link: the string changes when either the
    // widget or the link inside a view changes.
    return QStringLiteral("%1 %2").arg(quintptr(focused)).arg(view ? view->FocusedLink() : QString());
}

}  // namespace

TAction BackTabUntil(TFind start, std::function<bool(TFormAssistantMain2& w, const QString& link)> reached, int presses) {
    return [start = std::move(start), reached = std::move(reached), presses](TStageContext& ctx, int index, TStep& step) {
        // Index 0 clicks `start`; every later index is one Shift+Tab, built only after the
        // previous one is done.
        if (index == 0) {
            QWidget* target = start(ctx.W());
            step.What = QStringLiteral("klickt");
            if (Located(target, step)) step.Input.push_back(ClickOn(target));
            return true;
        }
        const auto* view = qobject_cast<TKyRichView*>(QApplication::focusWidget());
        // Checked before each press: once the focused view's link is accepted the action ends
        // without a further step.
        if (view && reached(ctx.W(), view->FocusedLink())) return false;
        // Example with presses 3: indices 1 to 3 press Shift+Tab, and index 4 fails if the link
        // has still not been reached.
        if (index > presses) {
            step.Error = QStringLiteral("nach %1 Mal Umschalt+Tab steht die Tastatur nicht auf der gesuchten „Details“").arg(presses);
            return true;
        }
        step.What = QStringLiteral("drückt shift+Tab");
        step.Input.push_back(KeysInput(QStringLiteral("shift+Tab")));
        const QString before = KeyboardAt();
        // Passes as soon as the keyboard has moved anywhere, not only to the wanted link.
        step.Done = [before] { return KeyboardAt() != before; };
        step.Expect = QStringLiteral("die Tastatur geht weiter");
        return true;
    };
}

TAction MiddleClick(TFind control) {
    return [control = std::move(control)](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        QWidget* target = control(ctx.W());
        step.What = QStringLiteral("klickt mit der mittleren Taste");
        // Button 2 at the centre, without the control's rectangle that ClickOn adds.
        if (Located(target, step)) step.Input.push_back(ClickAt(CentreOf(target), 2));
        return true;
    };
}

TAction Nothing() {
    return [](TStageContext&, int index, TStep& step) {
        step.What = QStringLiteral("wartet");
        // A single step with no input, so the row only waits for its own check.
        return index == 0;
    };
}

TCheck PageIs(TPage page) {
    // The description holds the page's numeric value.
    return {QStringLiteral("die Seite %1 ist zu sehen").arg(int(page)),
            [page](TStageContext& ctx) { return ctx.W().ActivePage() == page; }};
}

TCheck Holds(const QString& says, std::function<bool(TFormAssistantMain2& w)> holds) {
    return {says, [holds = std::move(holds)](TStageContext& ctx) { return holds(ctx.W()); }};
}

}  // namespace quarvel::stage
