// The stage's table: what a person does in the real window, top to bottom, in
// the demo start (kDemo), against fake-worker and fake-model (kLive) or in both.
//
// Adding a control is one row:
//     {kLive, "What the row does", Press([](W& w) { return w.SomePage().ButtonNew; }), Holds("what then holds", ...)},
// The action says what the person does (StageActions.h: Press, TypeInto,
// ChooseNav, ChooseInList, Keys, Wheel, PressInDialog, Picture, ...); the
// control is found when the row runs, so it may appear or move before. The
// check is optional: it must hold within the driver's deadline after every
// step of the row, else the stage fails naming the row. A row that opens a
// dialog is followed by a row that answers it. Put a new row where the window
// is in the state the control needs (logged in, on its page, a turn finished),
// and keep state a later row relies on (toggle a switch twice, answer
// "Abbrechen" before "Löschen").
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTextEdit>
#include <QScrollArea>
#include <QUrl>

#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "tests/realwindow/StageActions.h"
#include "tests/realwindow/StageContext.h"
#include "tests/realwindow/StageControls.h"
#include "tests/window/chat/ConsentRows.h"
#include "ui/ChatTranscript.h"
#include "ui/KyButton.h"
#include "ui/KyCheckBox.h"
#include "ui/KyChip.h"
#include "ui/KyConnectionCard.h"
#include "ui/KyEmptyState.h"
#include "ui/KyMemo.h"
#include "ui/KyNavList.h"
#include "ui/KyRichView.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/chat/AttachmentRow.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/ChatTurnDriver.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/log/LogLinesView.h"
#include "ui/window/log/LogPage.h"
#include "ui/window/log/LogView.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/chat/NoticeStrip.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/wissen/WissenPage.h"

namespace quarvel::stage {

namespace {

using W = TFormAssistantMain2;

// The size the resize rows bring the window back to after kMinimumSize. SizeSaved(kStartSize) then
// expects settings.ini to hold exactly these two numbers, so a change here changes what the file
// must say.
const QSize kStartSize(1240, 840);
// The smallest size the rows resize to. At this size ConsentRowsDrawn(3) must still find the
// question's rows whole and drawn, and TranscriptWithinItsWidth must still hold, so a larger value
// makes those checks easier to pass.
const QSize kMinimumSize(960, 640);

// Controls that several rows use.
TKyRichView* Transcript(W& w) { return w.ChatPage().TranscriptView(); }
// The transcript's vertical bar. The wheel rows and ItemOnScreen compare its value with 0 for the
// top and with maximum() for the bottom.
QScrollBar* TranscriptBar(W& w) { return Transcript(w)->verticalScrollBar(); }
// Walks the items in order and reports Expanded only for the first item of kind ckAction; later
// cards are never looked at.
bool FirstCardOpen(W& w) {
    const TChatTranscript& t = w.ChatPage().Transcript();
    for (int i = 0; i < t.ItemCount(); ++i)
        if (t.Item(i).Kind == TChatItemKind::ckAction) return t.Item(i).Expanded;
    // No card at all counts as closed, so a check on "!FirstCardOpen" also holds on an empty
    // transcript.
    return false;
}
// Looked up by object name on each call, so it finds the button only while ConnectionCard holds a
// TKyButton named "ButtonDisconnect"; otherwise it returns nullptr.
QWidget* Disconnect(W& w) { return w.ConnectionCard->findChild<TKyButton*>(QStringLiteral("ButtonDisconnect")); }

// The size settings.ini keeps: a resize reaches the file once it has rested,
// also when no window manager stands between the X server and the window.
TCheck SizeSaved(QSize size) {
    // The file is read and parsed again each time the check is asked. Both values are compared as
    // text with std::to_string, so width 960 must be stored as exactly "960" under [Fenster]
    // Breite; a missing key reads as "" and never matches.
    return Holds(QStringLiteral("settings.ini hält %1 × %2").arg(size.width()).arg(size.height()), [size](W& w) {
        std::error_code ec;
        // The error_code overload of exists does not throw: a filesystem error just reports false,
        // and the check waits.
        if (!std::filesystem::exists(w.SettingsFileName(), ec)) return false;
        try {
            // Any std::exception from reading or parsing, for instance a file caught half written,
            // is caught below and treated as "not yet".
            const TIniFile ini = TIniFile::Parse(ReadTextFile(w.SettingsFileName()));
            return ini.ReadString("Fenster", "Breite", "") == std::to_string(size.width()) &&
                   ini.ReadString("Fenster", "Hoehe", "") == std::to_string(size.height());
        } catch (const std::exception&) {
            return false;  // not yet written: the check is asked again
        }
    });
}

// Looks only at DialogOpen(), not at the window, so any open dialog satisfies it, whichever
// control opened it.
TCheck DialogShown() {
    return {QStringLiteral("ein Dialog ist offen"), [](TStageContext&) { return DialogOpen(); }};
}
// The opposite of DialogShown. Rows for controls that are disabled here ("hier gesperrt") use it
// to check that pressing opened nothing.
TCheck DialogGone() {
    return {QStringLiteral("der Dialog ist zu"), [](TStageContext&) { return !DialogOpen(); }};
}
// The menu counts as open only when an item with the text "Eintrag löschen" has a point on screen,
// so this check works only for a menu that offers that entry.
TCheck MenuShown() {
    return {QStringLiteral("das Kontextmenü ist offen"), [](TStageContext&) { return MenuItemPoint(QStringLiteral("Eintrag löschen")).has_value(); }};
}

// Nothing of the transcript reaches past its right edge (long links and words
// wrap), and it has no sideways scroll bar.
TCheck TranscriptWithinItsWidth() {
    // One pixel of slack covers rounding between the document's width (a fraction) and the
    // viewport's whole-pixel width: 960.8 against a 960-pixel viewport passes, 962 fails. A
    // visible horizontal bar fails the check whatever the widths say.
    return Holds(QStringLiteral("der Verlauf ist nicht breiter als sein Fenster"), [](W& w) {
        const TKyRichView* view = Transcript(w);
        return view->document()->size().width() <= view->viewport()->width() + 1 &&
               !view->horizontalScrollBar()->isVisible();
    });
}

// Matches when the panel is visible and the text is found in its title or anywhere in its plain
// body, so a short word such as "Neumann" is enough to tell the questions of one turn apart.
TCheck QuestionAbout(const QString& text) {
    // The label is built once from the text and names the awaited question when the row fails.
    return Holds(QStringLiteral("die Rückfrage zu „%1“ ist offen").arg(text), [text](W& w) {
        const TConfirmPanel& panel = w.ConfirmPanel();
        return w.ConfirmPanelVisible() &&
               (panel.LabelConfirmTitle->text().contains(text) || panel.RichViewConfirm->toPlainText().contains(text));
    });
}

// The second argument is only the description that is reported; the check itself ignores it.
TCheck LastItemIs(TChatItemKind kind, const QString& says) {
    // Waits for the driver to be idle before looking, so a turn still running never matches. An
    // empty transcript fails, and so does any last item of a different kind.
    return Holds(says, [kind](W& w) {
        const TChatTranscript& t = w.ChatPage().Transcript();
        return !w.Driver().Busy() && t.ItemCount() > 0 && t.Item(t.ItemCount() - 1).Kind == kind;
    });
}

// Passed to Shows as the area where the row's effect is expected.
QWidget* ChatBody(W& w) { return w.ChatPage().PanelChatBody; }
// The log's rich view, the area Shows watches for "Anzeige leeren".
QWidget* LogText(W& w) { return w.LogPage().RichViewLog; }

// The demonstration's question stays as it is, whatever is pressed: the first answer is kept.
TCheck DemoQuestionStands() {
    // The rows that use this come right after the "Nein" press, which sets caNo. Every later press
    // must leave the answer at caNo and the panel visible. Putting another answer row first would
    // make the check fail from the start.
    return Holds("die Rückfrage bleibt stehen, die erste Antwort gilt", [](W& w) {
        return w.ConfirmPanelVisible() && w.Driver().ConfirmAnswer() == TConfirmAnswer::caNo;
    });
}

// Without a connection the demonstration's talk stays as it is.
TCheck DemoTalkStands() {
    // Holds while the transcript keeps at least one item, the chat body is visible and the
    // question panel still stands. Pressing "Neues Gespräch" or "Trennen" with no connection must
    // leave all three as they are.
    return Holds("der Demo-Verlauf bleibt stehen", [](W& w) {
        return w.TranscriptItems() > 0 && ChatBody(w)->isVisible() && w.ConfirmPanelVisible();
    });
}

// The folder the demonstration keeps its notes in (the desktop gets it as a file URL).
bool DemoMemoryFolder(TStageContext& ctx, const QString& opened) {
    const QString path = opened.startsWith(QLatin1String("file:")) ? QUrl(opened).toLocalFile() : opened;
    // Exact string equality with the settings file's folder plus "demo-memories"; a trailing slash
    // or another spelling of the same folder does not match.
    return path == QString::fromStdString((ctx.W().SettingsFileName().parent_path() / "demo-memories").string());
}

// The number of items in the archive list widget. The archive rows expect at least 3 when nothing
// is filtered and 0 for the search that finds nothing.
int ArchiveRows(W& w) { return w.ArchivePage().ListBoxArchiv->count(); }

// Used by EveryRow: the list argument goes unused, the row is mapped through
// GetVisibleArchiveEntry, and it counts as shown when the page's selected ID is that entry's ID.
bool ArchiveRowShown(W& w, QListWidget&, int row) {
    // Filled by GetVisibleArchiveEntry; its ID is read only when that call returns true.
    TArchiveEntry entry;
    return w.ArchivePage().GetVisibleArchiveEntry(row, entry) && w.ArchivePage().SelectedID() == entry.ID;
}

// The item's text must equal MemoryFile() exactly, so the list has to show each file under the
// same path the page reports, such as "/memories/ablauf.md".
bool MemoryFileShown(W& w, QListWidget& list, int row) {
    return w.Wissen().MemoryFile() == list.item(row)->text().toStdString();
}

// Yields no point until the empty state is on screen and reports a non-empty link rectangle; the
// point is the link's centre in global coordinates, ready for PressPoint.
std::optional<QPoint> ResetSearchLink(W& w) {
    const TKyEmptyState* empty = w.ArchivePage().EmptyArchiv;
    if (!OnScreen(empty) || empty->LinkRect().isEmpty()) return std::nullopt;
    return empty->mapToGlobal(empty->LinkRect().center());
}

// Same pattern for the first attachment chip: nothing while no chip exists or the first is not on
// screen, otherwise the centre of its close rectangle in global coordinates.
std::optional<QPoint> FirstChipClose(W& w) {
    const auto& chips = w.AttachRow().Chips();
    if (chips.empty() || !OnScreen(chips.front())) return std::nullopt;
    return chips.front()->mapToGlobal(chips.front()->CloseRect().center());
}

// Another program (python's sqlite3 in a transaction) holds archiv.db from
// HoldArchive(true)'s row until HoldArchive(false)'s.
std::unique_ptr<fakes::TSqliteLockHolder>& ArchiveHolder() {
    // A function-local static, so the holder lives from the row that sets it until the row that
    // resets it, across rows and across the steps that build them.
    static std::unique_ptr<fakes::TSqliteLockHolder> holder;
    return holder;
}
TAction HoldArchive(bool hold) {
    // Only index 0 fills a step; every later index returns false, so the action describes a single
    // step.
    return [hold](TStageContext& ctx, int index, TStep& step) {
        if (index > 0) return false;
        step.What = hold ? QStringLiteral("ein anderes Programm sperrt archiv.db")
                         : QStringLiteral("das andere Programm gibt archiv.db frei");
        // The path is taken when the step is built: archiv.db in the same folder as settings.ini.
        const std::filesystem::path file = ctx.W().SettingsFileName().parent_path() / "archiv.db";
        // Assigning a new holder replaces, and so destroys, any holder already kept; reset() drops
        // the one that is kept. Captures are by value, so the step does not depend on the action's
        // lifetime.
        step.Direct = [hold, file] {
            if (hold) ArchiveHolder() = std::make_unique<fakes::TSqliteLockHolder>(file, "IMMEDIATE");
            else ArchiveHolder().reset();
        };
        // For the hold, the step is done only once a holder exists and reports Held(), which waits
        // for the lock to be taken, not just asked for. For the release, it is done as soon as no
        // holder is kept.
        step.Done = [hold] { return hold == (ArchiveHolder() && ArchiveHolder()->Held()); };
        step.Expect = hold ? QStringLiteral("archiv.db ist gesperrt") : QStringLiteral("archiv.db ist frei");
        return true;
    };
}
// A pointer to the chat page's notice strip, the one the rows under the archive lock look at.
TNoticeStrip* Notice(W& w) { return &w.ChatPage().Notice(); }

// A section of the settings page, chosen in its list on the left.
TStageRow Section(unsigned scenarios, int index) {
    // Index must be 0, 1 or 2; the order of the names has to follow the order of NavSetup's
    // entries, or the row's text names a different section than the one it checks.
    static const char* const names[] = {"Datenbank", "KI-Anbieter", "Spracheingabe"};
    const QString name = QString::fromUtf8(names[index]);
    return {scenarios, QStringLiteral("Einstellungen: „%1“").arg(name), ChooseNav([](W& w) { return w.SettingsPage().NavSetup; }, index),
            Holds(QStringLiteral("der Abschnitt „%1“ ist zu sehen").arg(name), [index](W& w) { return w.SettingsPage().SetupSection() == index; })};
}

// The question's change rows, up to three, stand whole in sight without any
// scrolling, and the X server shows them drawn: each has text in it (dark
// pixels on the light table) in the window's own screen position.
TCheck ConsentRowsDrawn(int least) {
    // wanted is min(least, number of change rows): with least 3 and a question of 2 rows, 2 are
    // checked; with no rows it fails. Rows that can be seen only by scrolling are not counted by
    // ConsentRowsInSight, so fewer rows in sight than wanted also fail.
    return {QStringLiteral("%1 Zeilen der Rückfrage sind ganz zu sehen und gezeichnet").arg(least), [least](TStageContext& ctx) {
                TConfirmPanel& panel = ctx.W().ConfirmPanel();
                if (!ctx.W().ConfirmPanelVisible() || !OnScreen(&panel)) return false;
                const std::vector<QRect> rows = testing::ConsentRowsInSight(panel);
                const int wanted = std::min(least, testing::ConsentRowCount(panel));
                if (wanted <= 0 || static_cast<int>(rows.size()) < wanted) return false;
                for (int i = 0; i < wanted; ++i) {
                    // Grabs what the X server shows at the row's global position, not what the
                    // widget would paint, so a row laid out but not drawn on screen has no dark
                    // pixel.
                    const QImage shown = ctx.Grab(QRect(panel.mapToGlobal(rows[i].topLeft()), rows[i].size()));
                    bool text = false;
                    for (int y = 0; y < shown.height() && !text; ++y)
                        for (int x = 0; x < shown.width() && !text; ++x) text = qGray(shown.pixel(x, y)) < 110;
                    if (!text) return false;
                }
                return true;
            }};
}

// One of the log page's five filter chips: afterwards only it is chosen.
TStageRow LogChip(int chip) {
    // chip is 0..4 and the row's text counts from 1, so LogChip(0) reads "Filter 1".
    return {kBoth, QStringLiteral("Protokoll: Filter %1").arg(chip + 1), Press([chip](W& w) { return w.LogPage().LogChips[chip]; }),
            Holds("nur dieser Filter ist gewählt", [chip](W& w) {
                // Fixed at five chips: exactly the pressed one must be Checked and the other four
                // not, so a chip that leaves another one checked fails.
                for (int i = 0; i < 5; ++i)
                    if (w.LogPage().LogChips[i]->Checked() != (i == chip)) return false;
                return true;
            })};
}


// The talk as one text: what the clipboard holds after Ctrl+A, Ctrl+C names
// every item in the order of the talk (questions and errors as typed, cards by
// their title, answers by the plain start of their first line of text).
QString ItemMarker(const TChatItem& item) {
    switch (item.Kind) {
        case TChatItemKind::ckUser:
        // Only the first line, trimmed, so a question of several lines is matched by its opening
        // line.
        case TChatItemKind::ckError: return item.Text.split(QLatin1Char('\n')).value(0).trimmed();
        case TChatItemKind::ckAction: return item.ActionTitle;
        case TChatItemKind::ckAssistant:
            // The loop variable is a copy, so trimming and removing characters leave the item's
            // text unchanged.
            for (QString line : item.Text.split(QLatin1Char('\n'))) {
                line = line.trimmed();
                // Empty lines, table rows starting with "|" and code fences are skipped; the first
                // other line decides the marker.
                if (line.isEmpty() || line.startsWith(QLatin1Char('|')) || line.startsWith(QLatin1String("```"))) continue;
                while (!line.isEmpty() && QStringLiteral("#>-* ").contains(line[0])) line.remove(0, 1);
                // Cuts at the first markup character that may not survive copying as text; for
                // "Kurse: **12** offen" the cut is at index 7, leaving "Kurse:" after trimming.
                const qsizetype cut = line.indexOf(QRegularExpression(QStringLiteral("[*_`\\[|<]")));
                return (cut < 0 ? line : line.left(cut)).trimmed();
            }
            // An answer whose lines are all empty, tables or fences gives no marker and is skipped
            // by TalkCopied.
            return {};
        // Working items have no marker; TalkCopied skips empty markers.
        case TChatItemKind::ckWorking: return {};
    }
    return {};
}

TCheck TalkCopied() {
    // Reads the clipboard on each ask. Each marker is searched only after the end of the previous
    // one, so the markers must appear in the talk's order: "Antwort … Frage" fails when the
    // question comes first in the transcript.
    return Holds("die Zwischenablage hält jede Frage und Antwort des Verlaufs in ihrer Reihenfolge", [](W& w) {
        const QString copied = QGuiApplication::clipboard()->text();
        const TChatTranscript& t = w.ChatPage().Transcript();
        qsizetype at = 0;
        for (int i = 0; i < t.ItemCount(); ++i) {
            const QString marker = ItemMarker(t.Item(i));
            if (marker.isEmpty()) continue;
            const qsizetype found = copied.indexOf(marker, at);
            if (found < 0) return false;
            // Moving past the whole marker stops two equal markers from both matching one place in
            // the copied text.
            at = found + marker.size();
        }
        // Only an empty transcript fails here; once every marker is found in order, any talk with
        // items passes.
        return t.ItemCount() > 0;
    });
}

// The first (or last) item stands in the transcript's view, and the X server
// shows there what the view paints.
TCheck ItemOnScreen(bool last) {
    // The description names the first or the last item depending on last.
    return {last ? QStringLiteral("das letzte Element steht unten im Verlauf, so wie gemalt")
                 : QStringLiteral("das erste Element steht oben im Verlauf, so wie gemalt"),
            [last](TStageContext& ctx) {
                TKyRichView* view = Transcript(ctx.W());
                TChatTranscript& t = ctx.W().ChatPage().Transcript();
                QScrollBar* bar = view->verticalScrollBar();
                // The bar must stand exactly at its end (0 for the first item, maximum() for the
                // last); one pixel short fails.
                if (t.ItemCount() == 0 || bar->value() != (last ? bar->maximum() : 0)) return false;
                // Item rectangles are in document coordinates; shifting by the bar's value gives
                // viewport coordinates. Example: bar value 500, item at y 1400..1460, giving
                // 900..960 in the viewport.
                const QRect item = t.ItemRect(last ? t.ItemCount() - 1 : 0).toAlignedRect().translated(0, -bar->value());
                // Only the part of the item inside the viewport minus a 3-pixel border is
                // compared, and at least 10 pixels of it must show.
                const QRect shown = item & view->viewport()->rect().adjusted(3, 3, -3, -3);
                if (shown.height() < 10) return false;
                // The widget painted on its own against the same rectangle taken from the X
                // server. Both are converted to RGB32 so that only pixel values are compared, not
                // formats, and any single differing pixel fails.
                const QImage painted = view->viewport()->grab(shown).toImage().convertToFormat(QImage::Format_RGB32);
                const QImage screen = ctx.Grab(QRect(view->viewport()->mapToGlobal(shown.topLeft()), shown.size()))
                                          .convertToFormat(QImage::Format_RGB32);
                return !painted.isNull() && painted == screen;
            }};
}

// The talk grows by turns with a card each, as a long day leaves it.
TAction LongerTalk(int turns) {
    // Adds items straight into the transcript, without the driver or the fake model; each turn
    // adds a question, a finished card with one "Betreff" row, and an answer, so 40 turns add 120
    // items.
    return [turns](TStageContext& ctx, int index, TStep& step) {
        // A single step, like HoldArchive.
        if (index > 0) return false;
        step.What = QStringLiteral("führt %1 weitere Runden").arg(turns);
        // The window is captured as a raw pointer, so it must outlive the step that runs later.
        W* w = &ctx.W();
        step.Direct = [w, turns] {
            TChatTranscript& t = w->ChatPage().Transcript();
            for (int k = 0; k < turns; ++k) {
                // The numbered texts are what the later rows look for: "Frage 0", "Termin 39" and
                // "Antwort 39" need at least 40 turns.
                t.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage %1 des langen Tages").arg(k));
                t.AddAction(TChatActionState::asDone, QStringLiteral("Termin %1 des langen Tages angelegt").arg(k),
                            {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend"), false}});
                t.AddAssistant(QStringLiteral("Antwort %1 des langen Tages.").arg(k));
            }
        };
        return true;
    };
}

// The first card with "Details" in the first of the older stretches, or -1.
int FirstStretchCard(W& w) {
    // t and talk are the same transcript, read through const and non-const references.
    const TChatTranscript& t = w.ChatPage().Transcript();
    TChatTranscript& talk = w.ChatPage().Transcript();
    // When item 0 lives in the main transcript view, there is no older stretch and the answer is
    // -1.
    if (t.ItemCount() == 0 || talk.ItemView(0) == Transcript(w)) return -1;
    // Walks only the items that share item 0's view, and takes the first card that has rows or
    // table headers; the cards LongerTalk adds have one row and so qualify.
    for (int i = 0; i < t.ItemCount() && talk.ItemView(i) == talk.ItemView(0); ++i)
        if (t.Item(i).Kind == TChatItemKind::ckAction && (!t.Item(i).Rows.empty() || !t.Item(i).TableHeaders.isEmpty()))
            return i;
    return -1;
}

bool InFirstStretch(W& w, const QString& link) {
    // Only links of the form "action:<item index>" name a card.
    if (!link.startsWith(QLatin1String("action:"))) return false;
    bool ok = false;
    // "action:" is 7 characters, so "action:12" gives 12; any text that is not a number leaves ok
    // false.
    const int card = link.mid(7).toInt(&ok);
    TChatTranscript& t = w.ChatPage().Transcript();
    // The index must be in range, an older stretch must exist, and the card must sit in the same
    // view as item 0.
    return ok && card >= 0 && card < t.ItemCount() && FirstStretchCard(w) >= 0 && t.ItemView(card) == t.ItemView(0);
}

// Whether the card whose "Details" has the keyboard is open (1), closed (0), or none has it (-1).
int FocusedCardOpen(W& w) {
    // The focused widget may be the view of any stretch, not just the main transcript, so it is
    // cast rather than compared with Transcript(w).
    const auto* view = qobject_cast<TKyRichView*>(QApplication::focusWidget());
    const QString link = view ? view->FocusedLink() : QString();
    bool ok = false;
    // Parsed before the prefix is checked; the number is used only once the check below passes.
    const int card = link.mid(7).toInt(&ok);
    const TChatTranscript& t = w.ChatPage().Transcript();
    // Anything other than a focused card link in range gives -1, so "open" and "closed" checks
    // both fail while the focus is elsewhere.
    if (!link.startsWith(QLatin1String("action:")) || !ok || card < 0 || card >= t.ItemCount()) return -1;
    return t.Item(card).Expanded ? 1 : 0;
}

// A point 6 pixels in from the viewport's left edge at half its height, in global coordinates;
// nothing while the viewport is off screen.
std::optional<QPoint> TranscriptMargin(W& w) {
    const QWidget* area = Transcript(w)->viewport();
    if (!OnScreen(area)) return std::nullopt;
    return area->mapToGlobal(QPoint(6, area->height() / 2));
}
}  // namespace

// The rows in the order they run; each row's first field says whether it runs in the demo start,
// the live start, or both.
const std::vector<TStageRow>& StageTable() {
    // Built once, on the first call; later calls return the same vector.
    static const std::vector<TStageRow> table = {
        // ----- Demo: the canned window as it starts -----
        {kDemo, "Das Demo-Fenster, wie es startet", Picture("dialog"), {}},
        // The first click into the window: the keyboard then belongs to "Details".
        {kDemo, "„Details“ der Karte anklicken", ToggleDetails(0), {}},
        {kDemo, "Die angeklickte Karte mit der Leertaste schließen", Shows(Keys("space"), Transcript, "der Verlauf"),
         Holds("die Karte ist wieder zu", [](W& w) { return !FirstCardOpen(w); })},
        {kDemo, "„Details“ jeder Karte öffnen und schließen", EveryDetails(), {}},
        {kDemo, "„Details“ der Karte öffnen", ToggleDetails(0), {}},
        {kDemo, "Die offene Karte", Picture("details"), {}},
        {kDemo, "„Details“ der Karte schließen", ToggleDetails(0), {}},
        {kDemo, "„Details“ der Karte mit Enter und Leertaste öffnen und schließen", DetailsByKeys(0), {}},
        {kDemo, "Verlauf mit dem Mausrad nach oben", Wheel(Transcript, -40),
         Holds("der Verlauf steht oben", [](W& w) { return TranscriptBar(w)->value() == 0; })},
        {kDemo, "Verlauf mit dem Mausrad nach unten", Wheel(Transcript, 40),
         Holds("der Verlauf steht unten", [](W& w) { return TranscriptBar(w)->value() == TranscriptBar(w)->maximum(); })},
        // ----- Demo and live: the question at the smallest window -----
        {kDemo, "Fenster mit der Rückfrage auf die kleinste Größe", ResizeWindow(kMinimumSize), {}},
        {kDemo, "Die Rückfrage zeigt im kleinsten Fenster ihre Zeilen", Nothing(), ConsentRowsDrawn(3)},
        {kDemo, "Die Rückfrage im kleinsten Fenster", Picture("rueckfrage-klein"), {}},
        {kDemo, "Fenster mit der Rückfrage wieder auf die Startgröße", ResizeWindow(kStartSize), {}},
        {kDemo, "Die Rückfrage zeigt ihre Zeilen wieder in der Startgröße", Nothing(), ConsentRowsDrawn(3)},
        {kDemo, "Rückfrage: „Nein“", Press([](W& w) { return w.ConfirmPanel().ButtonConfirmNo; }), DemoQuestionStands()},
        {kDemo, "Rückfrage: „Ja, in diesem Vorgang nicht mehr fragen“", Press([](W& w) { return w.ConfirmPanel().ButtonConfirmAll; }),
         DemoQuestionStands()},
        {kDemo, "Rückfrage: „Vorgang abbrechen“", Press([](W& w) { return w.ConfirmPanel().ButtonConfirmAbort; }), DemoQuestionStands()},
        {kDemo, "Rückfrage: „Ja, ändern“", Press([](W& w) { return w.ConfirmPanel().ButtonConfirmYes; }), DemoQuestionStands()},
        {kDemo, "„Neues Gespräch“ (ohne Verbindung ohne Wirkung)", Press([](W& w) { return w.ChatPage().ButtonNewChat; }),
         DemoTalkStands()},
        {kDemo, "„Trennen“ (ohne Verbindung ohne Wirkung)", Press(Disconnect), DemoTalkStands()},

        // ----- Live: settings, the first start without any connection -----
        {kLive, "Ohne Verbindung beginnt das Programm mit den Einstellungen", Nothing(), PageIs(TPage::pgEinstellungen)},
        {kLive, "Der erste Start", Picture("start"), {}},
        Section(kLive, 0),
        {kLive, "Service-URL des Fake-Workers eintragen", TypeWorkerURL([](W& w) { return w.SettingsPage().EditURL; }),
         Holds("die URL steht im Feld", [](W& w) { return w.SettingsPage().EditURL->text().startsWith("http://127.0.0.1:"); })},
        {kLive, "Name der Verbindung", TypeInto([](W& w) { return w.SettingsPage().EditDbName; }, "Akademie Test"), {}},
        {kLive, "„Verbindung speichern“", Press([](W& w) { return w.SettingsPage().ButtonSaveDbConnection; }), DialogShown()},
        {kLive, "Die Meldung „gespeichert“", Picture("verbindung-gespeichert"), {}},
        {kLive, "Meldung mit „OK“ schließen", PressInDialog("OK"),
         Holds("die Anmeldekarte bietet die Verbindung an", [](W& w) { return w.LoginCard().ComboBoxService->count() == 2; })},
        {kLive, "„Verbindung entfernen“", Press([](W& w) { return w.SettingsPage().ButtonDeleteDbConnection; }), DialogShown()},
        {kLive, "Frage mit „Abbrechen“ beantworten", PressInDialog("Abbrechen"),
         Holds("die Verbindung bleibt", [](W& w) { return w.LoginCard().ComboBoxService->count() == 2; })},
        Section(kLive, 1),
        {kLive, "API-Key eintragen", TypeInto([](W& w) { return w.SettingsPage().EditApiKey; }, "test-schluessel"),
         Holds("der Key steht im Feld", [](W& w) { return w.SettingsPage().ApiKey() == "test-schluessel"; })},
        {kLive, "Anbieter wählen (Anthropic)", ChooseInList([](W& w) { return w.SettingsPage().ComboBoxAnbieter; }, 0),
         Holds("Anthropic ist gewählt", [](W& w) { return w.SettingsPage().ComboBoxAnbieter->currentIndex() == 0; })},
        {kLive, "Modell wählen", ChooseInList([](W& w) { return w.SettingsPage().ComboBoxModel; }, 1),
         Holds("das zweite Modell ist gewählt", [](W& w) { return w.SettingsPage().ComboBoxModel->currentIndex() == 1; })},
        {kLive, "Denkaufwand wählen (high)", ChooseInList([](W& w) { return w.SettingsPage().ComboBoxEffort; }, 2),
         Holds("„high“ ist gewählt", [](W& w) { return w.SettingsPage().Effort() == "high"; })},
        {kLive, "„Key speichern“ ein und aus", ToggleTwice([](W& w) { return w.SettingsPage().CheckBoxSaveKey; }), {}},
        {kLive, "„Änderungen ohne Rückfrage ausführen“ ein und aus", ToggleTwice([](W& w) { return w.SettingsPage().CheckBoxAutoConfirm; }), {}},
        {kLive, "Fallbacks ein und aus", ToggleTwice([](W& w) { return w.SettingsPage().CheckBoxFallbacks; }), {}},
        {kLive, "Gedächtnis ein und aus", ToggleTwice([](W& w) { return w.SettingsPage().CheckBoxMemory; }), {}},
        Section(kLive, 2),
        {kLive, "„Diktat starten“ (hier gesperrt)", Press([](W& w) { return w.SettingsPage().ButtonDictateSetup; }), DialogGone()},
        // The shortcuts into the Windows settings are not shown on Linux: no rows for them.

        // ----- Live: the login card -----
        {kLive, "Navigation: „Dialog“", ChooseNav([](W& w) { return w.NavMain; }, 0), PageIs(TPage::pgChat)},
        {kLive, "Die Anmeldekarte", Picture("anmeldung"), {}},
        {kLive, "Gespeicherte Verbindung wählen", ChooseInList([](W& w) { return w.LoginCard().ComboBoxService; }, 1),
         Holds("die Verbindung ist gewählt", [](W& w) { return w.LoginCard().ComboBoxService->currentIndex() == 1; })},
        {kLive, "Benutzer eintragen", TypeInto([](W& w) { return w.LoginCard().EditBenutzer; }, "anna"),
         Holds("der Name steht groß im Feld", [](W& w) { return w.LoginCard().EditBenutzer->text() == "ANNA"; })},
        {kLive, "Falsches Passwort eintragen", TypeInto([](W& w) { return w.LoginCard().EditPasswort; }, "falsch"), {}},
        {kLive, "Passwort anzeigen und wieder verbergen", RevealAndHide([](W& w) { return w.LoginCard().EditPasswort; }), {}},
        {kLive, "„Verbinden“ mit falschem Passwort", Press([](W& w) { return w.LoginCard().ButtonConnect; }),
         Holds("die Karte zeigt den Fehler", [](W& w) { return !w.ConnectError().empty() && w.LoginCard().CardLoginError->isVisible(); })},
        {kLive, "Die abgelehnte Anmeldung", Picture("anmeldung-fehler"), {}},
        {kLive, "Richtiges Passwort eintragen", TypeInto([](W& w) { return w.LoginCard().EditPasswort; }, "geheim"), {}},
        {kLive, "Mit Enter anmelden, die Begrüßung abwarten", Keys("Return"),
         Holds("angemeldet und begrüßt", [](W& w) { return w.Host().Connected() && w.TranscriptItems() >= 1 && !w.Driver().Busy(); })},
        {kLive, "Die Begrüßung", Picture("begruessung"), {}},

        // ----- Live: the composer's attachments -----
        {kLive, "„Anhängen“", Press([](W& w) { return w.Composer().ButtonAttach; }), DialogShown()},
        {kLive, "Dateiauswahl mit Escape schließen", Keys("Escape"), DialogGone()},
        {kLive, "„Anhängen“ noch einmal", Press([](W& w) { return w.Composer().ButtonAttach; }), DialogShown()},
        {kLive, "Die Dateiauswahl", Picture("dateiauswahl"), {}},
        {kLive, "Datei im Dialog eintippen", TypeInDialog("Notiz.txt"), {}},
        {kLive, "Datei mit Enter übernehmen", Keys("Return"),
         Holds("die Datei hängt an", [](W& w) { return !DialogOpen() && w.AttachRow().Attachments().size() == 1; })},
        {kLive, "Der Anhang im Eingabefeld", Picture("anhang"), {}},
        {kLive, "Anhang mit seinem Kreuz entfernen", PressPoint(FirstChipClose, "das Kreuz des Anhangs"),
         Holds("kein Anhang mehr", [](W& w) { return w.AttachRow().Attachments().empty(); })},

        {kLive, "„Diktieren“ (hier gesperrt)", Press([](W& w) { return w.Composer().ButtonDictate; }), DialogGone()},

        // ----- Live: a turn with four consent questions -----
        {kLive, "Auftrag eintippen", TypeInto([](W& w) { return w.Composer().MemoCommand; }, "Bitte lege die Termine fuer naechste Woche an."),
         Holds("der Auftrag steht im Feld", [](W& w) { return w.Composer().CommandText().startsWith("Bitte lege"); })},
        {kLive, "„Ausführen“", Shows(Press([](W& w) { return w.Composer().ButtonSend; }), ChatBody, "der Dialog"),
         QuestionAbout("Elternabend")},
        {kLive, "Die erste Rückfrage", Picture("rueckfrage"), {}},
        {kLive, "Rückfrage: „Ja, anlegen“", Shows(Press([](W& w) { return w.ConfirmPanel().ButtonConfirmYes; }), ChatBody, "der Dialog"),
         QuestionAbout("Infoabend")},
        {kLive, "Die zweite Rückfrage mit allen vier Antworten", Picture("rueckfrage-mehrere"), {}},
        {kLive, "Fenster mit der Rückfrage auf die kleinste Größe", ResizeWindow(kMinimumSize), {}},
        {kLive, "Die Rückfrage zeigt im kleinsten Fenster ihre Zeilen", Nothing(), ConsentRowsDrawn(3)},
        {kLive, "Die Rückfrage im kleinsten Fenster", Picture("rueckfrage-klein"), {}},
        {kLive, "Fenster mit der Rückfrage wieder auf die Startgröße", ResizeWindow(kStartSize), {}},
        {kLive, "Die Rückfrage zeigt ihre Zeilen wieder in der Startgröße", Nothing(), ConsentRowsDrawn(3)},
        {kLive, "Rückfrage: „Nein“", Shows(Press([](W& w) { return w.ConfirmPanel().ButtonConfirmNo; }), ChatBody, "der Dialog"),
         QuestionAbout("Dozententreffen")},
        {kLive, "Rückfrage: „Ja, in diesem Vorgang nicht mehr fragen“",
         Shows(Press([](W& w) { return w.ConfirmPanel().ButtonConfirmAll; }), ChatBody, "der Dialog"), QuestionAbout("Neumann")},
        {kLive, "Rückfrage: „Vorgang abbrechen“", Shows(Press([](W& w) { return w.ConfirmPanel().ButtonConfirmAbort; }), ChatBody, "der Dialog"),
         LastItemIs(TChatItemKind::ckAssistant, "der Vorgang ist mit seiner Abbruchmeldung zu Ende")},

        // ----- Live: a result table, a long Markdown answer with a table, an error -----
        {kLive, "Zweiten Auftrag eintippen", TypeInto([](W& w) { return w.Composer().MemoCommand; }, "Wie verteilen sich die Kurse?"), {}},
        {kLive, "Mit Strg+Enter senden", Keys("ctrl+Return"),
         Holds("die lange Antwort ist da", [](W& w) { return !w.Driver().Busy() && w.TranscriptText().contains("Hinweis 12"); })},
        {kLive, "Dritten Auftrag eintippen", TypeInto([](W& w) { return w.Composer().MemoCommand; }, "Und insgesamt?"), {}},
        {kLive, "„Ausführen“ (das Modell lehnt ab)", Press([](W& w) { return w.Composer().ButtonSend; }),
         LastItemIs(TChatItemKind::ckError, "die Ablehnung steht als Fehler im Verlauf")},
        {kLive, "Der Verlauf mit Karten, Tabelle und Fehler", Picture("dialog"), TranscriptWithinItsWidth()},
        {kLive, "„Details“ jeder Karte öffnen und schließen", EveryDetails(), {}},
        {kLive, "„Details“ der abgelehnten Karte öffnen", ToggleDetails(1), {}},
        {kLive, "Die offene Karte", Picture("details"), {}},
        {kLive, "„Details“ der abgelehnten Karte schließen", ToggleDetails(1), {}},
        {kLive, "„Details“ der abgelehnten Karte mit Enter und Leertaste öffnen und schließen", DetailsByKeys(1), {}},
        {kLive, "Verlauf mit dem Mausrad nach oben", Wheel(Transcript, -150),
         Holds("der Verlauf steht oben", [](W& w) { return TranscriptBar(w)->value() == 0; })},
        {kLive, "Der Anfang des Verlaufs", Picture("dialog-oben"), {}},
        {kLive, "Verlauf mit dem Mausrad nach unten", Wheel(Transcript, 150),
         Holds("der Verlauf steht unten", [](W& w) { return TranscriptBar(w)->value() == TranscriptBar(w)->maximum(); })},
        // The talk read as one text, and its ends by the keyboard.
        {kLive, "In den Verlauf klicken (linker Rand)", PressPoint(TranscriptMargin, "der linke Rand des Verlaufs"),
         Holds("der Verlauf hat die Tastatur", [](W& w) { return Transcript(w)->hasFocus(); })},
        {kLive, "Strg+A, Strg+C im Verlauf", Keys("ctrl+a ctrl+c"), TalkCopied()},
        {kLive, "Der ganz markierte Verlauf", Picture("verlauf-alles-markiert"), {}},
        {kLive, "Strg+Pos1 im Verlauf", Shows(Keys("ctrl+Home"), Transcript, "der Verlauf"), ItemOnScreen(false)},
        {kLive, "Strg+Ende im Verlauf", Shows(Keys("ctrl+End"), Transcript, "der Verlauf"), ItemOnScreen(true)},
        // A long day's talk: its older items lie in stretches of their own.
        {kLive, "Der Verlauf wächst um 40 Runden mit je einer Karte", LongerTalk(40),
         Holds("die ersten Karten liegen in einem älteren Abschnitt", [](W& w) { return FirstStretchCard(w) >= 0; })},
        {kLive, "Mit Umschalt+Tab vom Eingabefeld zur „Details“ einer Karte im ersten Abschnitt",
         BackTabUntil([](W& w) { return w.Composer().MemoCommand; },
                      [](W& w, const QString& link) { return InFirstStretch(w, link); }, 200),
         {}},
        {kLive, "Die Tastatur steht auf der älteren Karte, sie ist zu sehen", Nothing(),
         Holds("„Details“ der Karte im ersten Abschnitt hat die Tastatur und steht im Verlauf", [](W& w) {
             // The focus must be on a rich view whose focused link is a card in the first older
             // stretch.
             const auto* view = qobject_cast<TKyRichView*>(QApplication::focusWidget());
             if (!view || !InFirstStretch(w, view->FocusedLink())) return false;
             // The caret rectangle is in that view's viewport coordinates and is moved into the
             // transcript viewport's coordinates; mapTo needs the stretch's viewport to lie inside
             // the transcript's viewport.
             const QRect link = view->cursorRect().translated(view->viewport()->mapTo(Transcript(w)->viewport(), QPoint()));
             // The caret's centre must fall inside the transcript's viewport, so moving the focus
             // must also have scrolled the card into sight.
             return Transcript(w)->viewport()->rect().contains(link.center());
         })},
        {kLive, "Die ältere Karte mit Enter öffnen", Keys("Return"),
         Holds("die Karte ist offen", [](W& w) { return FocusedCardOpen(w) == 1; })},
        {kLive, "Die ältere Karte mit Enter schließen", Keys("Return"),
         Holds("die Karte ist zu", [](W& w) { return FocusedCardOpen(w) == 0; })},
        {kLive, "Strg+A im Verlauf (die Auswahl für die mittlere Maustaste)", Keys("ctrl+a"),
         Holds("die primäre Auswahl hält den Verlauf", [](W& w) {
             (void)w;
             // The X11 primary selection, not the clipboard: Ctrl+A alone has to fill it, and the
             // texts of the first and last added turn must both be there.
             const QString primary = QGuiApplication::clipboard()->text(QClipboard::Selection);
             return primary.contains(QStringLiteral("Frage 0 des langen Tages")) &&
                    primary.contains(QStringLiteral("Antwort 39 des langen Tages."));
         })},
        {kLive, "Mit der mittleren Maustaste ins Eingabefeld einfügen", MiddleClick([](W& w) { return w.Composer().MemoCommand; }),
         Holds("das Eingabefeld hält den Verlauf ohne Platzhalter", [](W& w) {
             // The pasted text must hold the first question and the last card's title. It must not
             // hold U+FFFC, which Qt's text documents use to mark an embedded object, so cards
             // have to paste as text.
             const QString pasted = w.Composer().MemoCommand->toPlainText();
             return pasted.contains(QStringLiteral("Frage 0 des langen Tages")) &&
                    pasted.contains(QStringLiteral("Termin 39 des langen Tages angelegt")) &&
                    !pasted.contains(QChar::ObjectReplacementCharacter);
         })},
        {kLive, "Das Eingabefeld wieder leeren", Keys("ctrl+a BackSpace"),
         Holds("das Eingabefeld ist leer", [](W& w) { return w.Composer().MemoCommand->toPlainText().isEmpty(); })},

        // ----- Both: the window at its smallest -----
        {kBoth, "Fenster auf die kleinste Größe", ResizeWindow(kMinimumSize), SizeSaved(kMinimumSize)},
        {kBoth, "Das kleinste Fenster", Picture("klein"), TranscriptWithinItsWidth()},
        {kBoth, "Fenster wieder auf die Startgröße", ResizeWindow(kStartSize), SizeSaved(kStartSize)},

        // ----- Both: the archive -----
        {kBoth, "Navigation: „Archiv“", ChooseNav([](W& w) { return w.NavMain; }, 1),
         Holds("das Archiv zeigt seine Einträge", [](W& w) { return w.ActivePage() == TPage::pgArchiv && ArchiveRows(w) >= 3; })},
        {kBoth, "Das Archiv", Picture("archiv"), {}},
        {kBoth, "Jede Zeile des Archivs", EveryRow([](W& w) { return w.ArchivePage().ListBoxArchiv; }, ArchiveRowShown, "der Eintrag ist gewählt"), {}},
        {kBoth, "„Aktualisieren“", Press([](W& w) { return w.ArchivePage().ButtonArchivAktualisieren; }),
         Holds("die Liste ist wieder da", [](W& w) { return !w.ArchivePage().ListingPending() && ArchiveRows(w) >= 3; })},
        {kBoth, "Suche eintippen", TypeInto([](W& w) { return w.ArchivePage().EditArchivSuche; }, "zzz-nichts"),
         Holds("nichts gefunden", [](W& w) { return !w.ArchivePage().ListingPending() && ArchiveRows(w) == 0; })},
        {kBoth, "Das Archiv ohne Treffer", Picture("archiv-ohne-treffer"), {}},
        {kBoth, "„Suche zurücksetzen“", PressPoint(ResetSearchLink, "„Suche zurücksetzen“"),
         Holds("alle Einträge wieder da, die Suche ist leer", [](W& w) {
             // After the reset, the list is read again, at least 3 entries are back, and the
             // search field is empty.
             return !w.ArchivePage().ListingPending() && ArchiveRows(w) >= 3 && w.ArchivePage().EditArchivSuche->text().isEmpty();
         })},
        {kBoth, "Datenbankfilter: zweiter Eintrag", ChooseInList([](W& w) { return w.ArchivePage().ComboBoxArchivDb; }, 1),
         Holds("der Filter ist gesetzt", [](W& w) { return w.ArchivePage().ComboBoxArchivDb->currentIndex() == 1; })},
        {kBoth, "Datenbankfilter: alle", ChooseInList([](W& w) { return w.ArchivePage().ComboBoxArchivDb; }, 0),
         Holds("alle Einträge wieder da", [](W& w) { return !w.ArchivePage().ListingPending() && ArchiveRows(w) >= 3; })},
        {kBoth, "Erste Zeile wählen", ChooseRow([](W& w) { return w.ArchivePage().ListBoxArchiv; }, 0),
         Holds("die Werkzeugleiste ist da", [](W& w) { return w.ArchivePage().PanelArchivToolbar->isVisible(); })},
        {kBoth, "Kontextmenü einer Zeile", ChooseRow([](W& w) { return w.ArchivePage().ListBoxArchiv; }, 0, 3), MenuShown()},
        {kBoth, "Das Kontextmenü", Picture("archiv-kontextmenue"), {}},
        {kBoth, "„Alle angezeigten Einträge löschen“", ChooseInMenu("Alle angezeigten Einträge löschen"), DialogShown()},
        {kBoth, "Frage mit „Abbrechen“ beantworten", PressInDialog("Abbrechen"),
         Holds("alle Einträge bleiben", [](W& w) { return !DialogOpen() && ArchiveRows(w) >= 3; })},
        {kBoth, "Eintrag löschen (Werkzeugleiste)", Press([](W& w) { return w.ArchivePage().ButtonArchivLoeschen; }), DialogShown()},
        {kBoth, "Die Frage vor dem Löschen", Picture("archiv-loeschen"), {}},
        {kBoth, "Frage mit „Abbrechen“ beantworten", PressInDialog("Abbrechen"), DialogGone()},
        {kBoth, "Eintrag löschen, diesmal wirklich", Press([](W& w) { return w.ArchivePage().ButtonArchivLoeschen; }), DialogShown()},
        // The delete runs beside the window: a row chosen before the list is read
        // again may be the deleted one, and the new list rightly drops the choice.
        {kBoth, "Frage mit „Löschen“ beantworten", PressInDialog("Löschen"),
         Holds("der Eintrag ist gelöscht und die Liste neu gelesen",
               [](W& w) { return !DialogOpen() && !w.ArchivePage().ListingPending(); })},
        {kBoth, "Erste Zeile wählen", ChooseRow([](W& w) { return w.ArchivePage().ListBoxArchiv; }, 0),
         Holds("die Werkzeugleiste ist da", [](W& w) { return w.ArchivePage().PanelArchivToolbar->isVisible(); })},
        {kBoth, "„In Eingabe übernehmen“", Press([](W& w) { return w.ArchivePage().ButtonArchivUebernehmen; }), PageIs(TPage::pgChat)},
        {kBoth, "Zurück ins Archiv", ChooseNav([](W& w) { return w.NavMain; }, 1), PageIs(TPage::pgArchiv)},
        {kBoth, "Erste Zeile wählen", ChooseRow([](W& w) { return w.ArchivePage().ListBoxArchiv; }, 0),
         Holds("die Werkzeugleiste ist da", [](W& w) { return w.ArchivePage().PanelArchivToolbar->isVisible(); })},
        {kBoth, "„Erneut ausführen“", Press([](W& w) { return w.ArchivePage().ButtonArchivWiederholen; }), PageIs(TPage::pgChat)},
        {kLive, "Die Wiederholung läuft zu Ende", Nothing(), LastItemIs(TChatItemKind::ckAssistant, "die Antwort ist da")},

        // ----- Live: the archive's notice while another program holds archiv.db -----
        {kLive, "Ein anderes Programm sperrt das Archiv", HoldArchive(true), {}},
        {kLive, "Frage unter der Sperre eintippen", TypeInto([](W& w) { return w.Composer().MemoCommand; }, "Was gilt unter der Sperre?"), {}},
        {kLive, "„Ausführen“ unter der Sperre", Press([](W& w) { return w.Composer().ButtonSend; }),
         Holds("der Hinweis steht im Fenster, das Fenster behält die Tastatur", [](W& w) {
             // The turn has ended, the strip shows the archive title, and the main window is still
             // the active one, so the notice did not take focus away from the window.
             return !w.Driver().Busy() && Notice(w)->isVisible() && Notice(w)->Title() == "Archiv nicht verfügbar" &&
                    w.isActiveWindow();
         })},
        {kLive, "Weiter tippen, während der Hinweis steht", TypeInto([](W& w) { return w.Composer().MemoCommand; }, "Zweite Frage unter Sperre."),
         Holds("jeder Buchstabe steht im Eingabefeld", [](W& w) { return w.Composer().CommandText() == "Zweite Frage unter Sperre."; })},
        {kLive, "Der Hinweis im Fenster", Picture("archiv-hinweis"), {}},
        {kLive, "Das andere Programm gibt das Archiv frei", HoldArchive(false), {}},
        {kLive, "Hinweis schließen", Press([](W& w) { return Notice(w)->ButtonHinweisSchliessen; }),
         Holds("der Hinweis ist fort", [](W& w) { return !Notice(w)->isVisible(); })},

        // ----- Both: the Wissen page -----
        {kBoth, "Navigation: „Wissen“", ChooseNav([](W& w) { return w.NavMain; }, 2), PageIs(TPage::pgWissen)},
        {kBoth, "Die Wissen-Seite", Picture("wissen"), {}},
        {kBoth, "„Neue Datei“", Press([](W& w) { return w.Wissen().ButtonGelerntesNeu; }), DialogShown()},
        {kBoth, "Dateiname eintippen", TypeInDialog("ablauf.md"), {}},
        {kBoth, "Mit „OK“ anlegen", PressInDialog("OK"),
         Holds("die neue Datei ist offen", [](W& w) { return w.Wissen().MemoryFile() == "/memories/ablauf.md"; })},
        {kBoth, "Text eintippen", TypeInto([](W& w) { return w.Wissen().MemoGelerntes; }, "Ablauf: erst Raum, dann Dozent."),
         Holds("ungespeicherte Änderung", [](W& w) { return w.Wissen().MemoryDirty(); })},
        {kBoth, "Die geänderte Datei", Picture("wissen-geaendert"), {}},
        {kBoth, "„Speichern“", Press([](W& w) { return w.Wissen().ButtonGelerntesSpeichern; }),
         Holds("gespeichert", [](W& w) { return !w.Wissen().MemoryDirty(); })},
        {kBoth, "Weiter tippen", TypeInto([](W& w) { return w.Wissen().MemoGelerntes; }, "Ablauf: erst Raum, dann Dozent, dann Liste."),
         Holds("ungespeicherte Änderung", [](W& w) { return w.Wissen().MemoryDirty(); })},
        {kBoth, "Mit Strg+S speichern", Keys("ctrl+s"), Holds("gespeichert", [](W& w) { return !w.Wissen().MemoryDirty(); })},
        {kBoth, "Jede Datei der Liste", EveryRow([](W& w) { return w.Wissen().ListBoxGelerntes; }, MemoryFileShown, "die Datei ist offen"), {}},
        {kBoth, "„Aktualisieren“", Press([](W& w) { return w.Wissen().ButtonGelerntesAktualisieren; }),
         Holds("die Liste zeigt die Dateien", [](W& w) { return !DialogOpen() && w.Wissen().ListBoxGelerntes->count() > 0; })},
        {kBoth, "Datei wählen", ChooseRow([](W& w) { return w.Wissen().ListBoxGelerntes; }, 0),
         Holds("eine Datei ist offen", [](W& w) { return !w.Wissen().MemoryFile().empty(); })},
        {kBoth, "Datei löschen", Press([](W& w) { return w.Wissen().ButtonGelerntesLoeschen; }), DialogShown()},
        {kBoth, "Frage mit „Abbrechen“ beantworten", PressInDialog("Abbrechen"),
         Holds("die Datei bleibt offen", [](W& w) { return !DialogOpen() && !w.Wissen().MemoryFile().empty(); })},
        {kBoth, "Datei löschen, diesmal wirklich", Press([](W& w) { return w.Wissen().ButtonGelerntesLoeschen; }), DialogShown()},
        {kBoth, "Frage mit „Löschen“ beantworten", PressInDialog("Löschen"),
         Holds("keine Datei mehr offen", [](W& w) { return !DialogOpen() && w.Wissen().MemoryFile().empty(); })},
        {kDemo, "Ordner öffnen",
         PressToOpen([](W& w) { return w.Wissen().ButtonGelerntesOrdner; }, DemoMemoryFolder,
                     "der Ordner der Notizen ging an den Desktop"),
         {}},
        // The fake worker keeps the notes itself: there is no folder to open.
        {kLive, "Ordner öffnen (die Notizen liegen beim Worker)", Press([](W& w) { return w.Wissen().ButtonGelerntesOrdner; }),
         Holds("der Knopf ist gesperrt", [](W& w) { return !w.Wissen().ButtonGelerntesOrdner->isEnabled(); })},
        {kBoth, "Pfad kopieren", PressToCopy([](W& w) { return w.Wissen().ButtonWissenCopy; },
                                             [](W& w) { return w.Wissen().LabelWissenInfo->text(); }),
         {}},

        // ----- Both: the log -----
        {kBoth, "Navigation: „Protokoll“", ChooseNav([](W& w) { return w.NavBottom; }, 0), PageIs(TPage::pgLog)},
        {kBoth, "Das Protokoll", Picture("protokoll"), {}},
        // "Alle" again at the end: "Anzeige leeren" then has every line to clear.
        LogChip(0), LogChip(1), LogChip(2), LogChip(3), LogChip(4), LogChip(0),
        {kBoth, "Pfad kopieren", PressToCopy([](W& w) { return w.LogPage().ButtonLogCopy; },
                                             [](W& w) { return QString::fromStdString(w.LogFileName().string()); }),
         {}},
        {kBoth, "„Ordner öffnen“", Press([](W& w) { return w.LogPage().ButtonLogOrdner; }),
         {"der Ordner des Protokolls ging an den Desktop",
          [](TStageContext& ctx) { return !ctx.Opened().isEmpty() && ctx.Opened().back().endsWith("/Quarvel3"); }}},
        {kBoth, "„Anzeige leeren“", Shows(Press([](W& w) { return w.LogPage().ButtonLogLeeren; }), LogText, "das Protokoll"),
         Holds("das Protokoll zeigt nichts mehr", [](W& w) {
             // Both the lines the view draws and the view's whole text must be empty.
             return w.LogPage().View().DrawnLines() == 0 && w.LogPage().RichViewLog->AllText().isEmpty();
         })},

        // ----- Both: the settings' sections -----
        {kBoth, "Navigation: „Einstellungen“", ChooseNav([](W& w) { return w.NavBottom; }, 1), PageIs(TPage::pgEinstellungen)},
        Section(kBoth, 0),
        {kBoth, "Abschnitt „Datenbank“", Picture("einstellungen-datenbank"), {}},
        {kBoth, "ApiKey des Workers anzeigen und wieder verbergen", RevealAndHide([](W& w) { return w.SettingsPage().EditServiceApiKey; }), {}},
        Section(kBoth, 1),
        {kBoth, "Abschnitt „KI-Anbieter“ in der Startgröße", ResizeWindow(kStartSize),
         Holds("alles passt hinein: keine Bildlaufleiste", [](W& w) {
             // The first scroll area inside the settings page. None found counts as a failure; a
             // maximum of 0 means the section fits without scrolling.
             const QScrollArea* scroll = w.SettingsPage().findChild<QScrollArea*>();
             return scroll && scroll->verticalScrollBar()->maximum() == 0 && !scroll->verticalScrollBar()->isVisible();
         })},
        {kBoth, "Abschnitt „KI-Anbieter“", Picture("einstellungen-ki-anbieter"), {}},
        {kBoth, "API-Key anzeigen und wieder verbergen", RevealAndHide([](W& w) { return w.SettingsPage().EditApiKey; }), {}},
        Section(kBoth, 2),
        {kBoth, "Abschnitt „Spracheingabe“", Picture("einstellungen-spracheingabe"), {}},

        // ----- Both: back to the chat; a new conversation; disconnecting -----
        {kBoth, "Navigation: „Dialog“", ChooseNav([](W& w) { return w.NavMain; }, 0), PageIs(TPage::pgChat)},
        {kLive, "„Neues Gespräch“", Shows(Press([](W& w) { return w.ChatPage().ButtonNewChat; }), ChatBody, "der Dialog"),
         Holds("der Verlauf ist leer", [](W& w) { return w.TranscriptItems() == 0 && w.ChatPage().EmptyChat->isVisible(); })},
        {kLive, "Das neue Gespräch", Picture("neues-gespraech"), {}},
        {kLive, "„Trennen“", Shows(Press(Disconnect), [](W& w) -> QWidget* { return &w.ChatPage(); }, "die Dialogseite"),
         Holds("abgemeldet, die Anmeldekarte ist da", [](W& w) { return !w.Host().Connected() && w.LoginCard().isVisible(); })},
        {kBoth, "Zum Schluss", Picture("schluss"), {}},
        {kBoth, "Fenster schließen", CloseWindow(), {}},
    };
    // A reference to the static table, valid for the rest of the program.
    return table;
}

}  // namespace quarvel::stage
