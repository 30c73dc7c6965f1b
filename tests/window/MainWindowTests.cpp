/*
 * Drives the main window through TWindowRig, which pairs it with a fake worker, a scripted model,
 * recorded message boxes and a settings folder, and checks start-up defaults, settings storage,
 * login, turns, the consent panel, closing, saved connections, program entry and the application's
 * exception handling. The helpers in the anonymous namespace read the fake worker's course
 * objects, count its course writes, queue panel clicks on a timer and start a slow turn. Most
 * tests go Open, Login, queue the model's replies, run a command, WaitIdle, then inspect the
 * transcript, the log lines, the worker's recorded requests or files in the settings folder. A
 * turn goes on after RunCommand or the send click has returned. So tests that must act during a
 * turn poll with a 5 ms QTimer and act only once the driver reports a pending confirmation or a
 * busy state.
 */
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Exception.h"
#include "archive/ChatArchive.h"
#include "ui/KyConnectionCard.h"
#include "ui/window/ProgramEntry.h"
#include "ui/window/QuarvelApplication.h"
#include "tests/window/WindowTestRig.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// Returns the oid of the n-th "Kurs" object in the fake worker's data. WithData hands that data to
// the lambda and returns the lambda's result. n must lie inside the stored course list.
std::string KursOid(TWindowRig& rig, int n = 0) {
    return rig.Worker.WithData([n](fakes::TFakeWorkerData& d) { return d.Objects["Kurs"][n]["oid"].get<std::string>(); });
}

// Reads the "Titel" property of the n-th course with Json::value, so a course without that
// property yields an empty string rather than throwing.
std::string KursTitel(TWindowRig& rig, int n = 0) {
    return rig.Worker.WithData(
        [n](fakes::TFakeWorkerData& d) { return d.Objects["Kurs"][n]["properties"].value("Titel", std::string()); });
}

// Counts POST requests whose target contains the course object path; the tests treat each as one
// write of a course. The count covers every request the fake worker recorded, so tests clear the
// list after login to count only the turn's writes.
std::size_t KursWrites(const TWindowRig& rig) {
    std::size_t n = 0;
    for (const auto& r : rig.Worker.Requests())
        if (r.Method == "POST" && r.Target.find("/api/v1/objects/Kurs/") != std::string::npos) ++n;
    return n;
}

// Builds a model tool call "aendere_kurs" that sets a course title. The consent tests put two of
// these in one answer, so the panel can be asked twice in a single turn.
Json ChangeCall(const std::string& id, const std::string& oid, const std::string& title) {
    return ToolUse(id, "aendere_kurs", Json{{"oid", oid}, {"titel", title}});
}

// Clicks a panel button as soon as the consent panel shows.
void AnswerPanelWith(TWindowRig& rig, std::vector<TKyButton*> buttons) {
    // The timer's lambda runs long after this function returns, so the buttons go into a shared
    // deque captured by value; capturing the vector parameter by reference would leave it
    // dangling.
    auto queue = std::make_shared<std::deque<TKyButton*>>(buttons.begin(), buttons.end());
    // Parented to the window, so the timer is deleted with it. It keeps firing once the queue is
    // empty and then just returns.
    auto* timer = new QTimer(rig.Window.get());
    QObject::connect(timer, &QTimer::timeout, [&rig, queue] {
        // One click per tick, and only while a confirmation is pending, so each question takes the
        // next button in order. With {Ja, Ja} the first question takes the first click, and the
        // second question takes the second click once the panel shows again.
        if (queue->empty() || !rig.Window->Driver().ConfirmPending()) return;
        TKyButton* b = queue->front();
        queue->pop_front();
        b->Click();
    });
    timer->start(5);
}

// Signed in, with a turn whose answer takes a moment.
TFormAssistantMain2& SignedInWithATurnRunning(TWindowRig& rig) {
    rig.Open();
    rig.Login();
    // The last field of the scripted reply delays the answer (300 ms, as a later test states), so
    // the turn is still busy when this helper returns.
    rig.Model.Queue(fakes::TScriptedReply{200, TextAnswer("fertig").dump(), "application/json", 300});
    // Returns as soon as the turn has started; callers rely on the driver still being busy
    // afterwards.
    rig.Window->RunCommand("Frage", false);
    return *rig.Window;
}

// Sends press and release synchronously with QCoreApplication::sendEvent instead of QTest, so the
// autoRepeat flag can be set. The events carry no text, only the key and its modifiers.
void SendKey(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, mods, QString(), autoRepeat);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, QString(), autoRepeat);
    QCoreApplication::sendEvent(target, &release);
}

}  // namespace

// A fresh settings folder has no stored worker key, so the window opens on the settings page with
// its default values.
TEST(MainWindow, FirstStartShowsTheSettingsPageWithDefaults) {
    TWindowRig rig;
    rig.Open();
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgEinstellungen);
    EXPECT_EQ(rig.Window->SettingsPage().EditURL->text().toStdString(), "http://127.0.0.1:9002/api/v1/");
    EXPECT_EQ(rig.Window->SettingsPage().ComboBoxEffort->currentText(), QStringLiteral("medium"));
    EXPECT_TRUE(rig.Window->SettingsPage().CheckBoxFallbacks->Checked());
    EXPECT_TRUE(rig.Window->SettingsPage().CheckBoxMemory->Checked());
    EXPECT_FALSE(rig.Window->SettingsPage().CheckBoxAutoConfirm->Checked());
    // Exactly one start line is expected: opening the window logs the start once.
    EXPECT_EQ(rig.LogLines("Anwendung gestartet: ").size(), 1u);
    EXPECT_EQ(rig.Window->LabelSession->text(), QStringLiteral("Sitzung · 0 Token"));
    EXPECT_EQ(rig.Window->LoginCard().LabelLoginDbCount->text(),
              QStringLiteral("Keine gespeicherte Verbindung - siehe Einstellungen > Datenbank"));
    // The same line also reaches protokoll.log; in the file the text follows two spaces, which the
    // search includes.
    const std::string log = ReadFileBytes(rig.SettingsDir() / "protokoll.log");
    EXPECT_NE(log.find("  Anwendung gestartet: "), std::string::npos);
    // The delete button stays disabled while no database connection is stored.
    EXPECT_FALSE(rig.Window->SettingsPage().ButtonDeleteDbConnection->isEnabled());  // nothing saved yet
    // Pictures of the first start for the reviewer: settings page and login card.
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    // The save results are not checked; these pictures are by-products, and only the main-road
    // test asserts on a saved picture.
    rig.Window->grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/einstellungen.png"));
    rig.Window->ShowPage(TPage::pgChat);
    rig.Window->grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/anmeldung.png"));
}

// Both secrets must be absent as plain text from settings.ini after saving. Reopening must restore
// them, and unchecking the save option must drop the model keys while keeping the worker key.
TEST(MainWindow, SettingsRoundTripProtectsKeysAndDropsThemWithoutKeySpeichern) {
    TWindowRig rig;
    rig.Open();
    rig.Window->SettingsPage().EditServiceApiKey->setText(QStringLiteral("worker-geheim"));
    rig.Window->SettingsPage().EditApiKey->setText(QStringLiteral("sk-geheim"));
    rig.Window->SettingsPage().CheckBoxSaveKey->SetChecked(true);
    // Index 2 of the effort box is "high", as the written "Effort=high" and the reopened combo box
    // both confirm.
    rig.Window->SettingsPage().ComboBoxEffort->setCurrentIndex(2);
    rig.Window->SaveSettings();
    const std::string text = ReadFileBytes(rig.SettingsDir() / "settings.ini");
    EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
    EXPECT_NE(text.find("Effort=high"), std::string::npos);
    // Destroying the window and opening a new one over the same settings folder makes the second
    // window read what the first one saved.
    rig.Window.reset();

    rig.Open();
    EXPECT_EQ(rig.Window->SettingsPage().EditApiKey->text(), QStringLiteral("sk-geheim"));
    EXPECT_EQ(rig.Window->SettingsPage().EditServiceApiKey->text(), QStringLiteral("worker-geheim"));
    EXPECT_EQ(rig.Window->SettingsPage().ComboBoxEffort->currentText(), QStringLiteral("high"));
    // A stored worker key makes the chat page the start page.
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgChat);
    // With the save option off, the model keys go on the next save; the worker key in its own
    // section stays.
    rig.Window->SettingsPage().CheckBoxSaveKey->SetChecked(false);
    rig.Window->SaveSettings();
    const std::string after = ReadFileBytes(rig.SettingsDir() / "settings.ini");
    // The one protected key left is the worker's, in the [Worker] section.
    const TIniFile ini = TIniFile::Parse(after);
    EXPECT_FALSE(ini.ValueExists("Claude", "ApiKey"));
    EXPECT_FALSE(ini.ValueExists("DeutschlandGPT", "ApiKey"));
    EXPECT_TRUE(ini.ValueExists("Worker", "ApiKey"));
    EXPECT_TRUE(StartsWith(ini.ReadString("Worker", "ApiKey"), "QV3")) << after;
    // The file uses CRLF line ends. Searching again from just past the first match proves there is
    // exactly one protected ApiKey line in the whole file.
    const auto firstKey = after.find("\r\nApiKey=QV3");
    ASSERT_NE(firstKey, std::string::npos) << after;
    EXPECT_EQ(after.find("\r\nApiKey=QV3", firstKey + 1), std::string::npos) << after;
}

// A successful login switches to the chat page, shows the model's greeting, saves the connection
// to services.ini and enables sending.
TEST(MainWindow, LoginGreetsSavesTheConnectionAndShowsTheChat) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgChat);
    EXPECT_TRUE(rig.Window->TranscriptText().contains(QStringLiteral("Guten Tag, Anna!")));
    EXPECT_FALSE(rig.Window->TranscriptText().contains(QStringLiteral("Automatische Nachricht")));
    EXPECT_EQ(rig.LogLines("Begrüßung angefordert").size(), 1u);
    EXPECT_EQ(rig.LogLines("Verbindung \"").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(rig.SettingsDir() / "services.ini"));
    // Two entries: the one at index 0 and the connection that the login just saved.
    EXPECT_EQ(rig.Window->LoginCard().ComboBoxService->count(), 2);
    EXPECT_TRUE(rig.Window->Composer().ButtonSend->isEnabled());
    // The greeting is not archived.
    TChatArchive archive(rig.SettingsDir() / "archiv.db");
    archive.Open();
    EXPECT_EQ(archive.Count(), 0);
}

// The connection's own log lines reach both the log page and protokoll.log exactly once per login.
TEST(MainWindow, TheConnectionsOwnLinesReachTheLogPageAndTheFile) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    EXPECT_EQ(rig.LogLines("Verbinde mit diZoruVezize ").size(), 1u);
    EXPECT_EQ(rig.LogLines("Verbunden mit \"").size(), 1u);
    const std::string log = ReadFileBytes(rig.SettingsDir() / "protokoll.log");
    EXPECT_NE(log.find("  Verbunden mit \""), std::string::npos);
    // The window goes while still signed in: the logout line must not reach a freed log.
    rig.Window.reset();
}

// Three failures in order: an empty user name stops before any request, a wrong password is
// rejected by the worker, and an unreachable address fails at the network.
TEST(MainWindow, LoginFailuresShowTheirTexts) {
    TWindowRig rig;
    rig.Open();
    // A name of spaces only counts as empty; the worker request count stays zero, so the check
    // happens before any network call.
    rig.Window->LoginCard().EditBenutzer->setText(QStringLiteral("  "));
    rig.Window->ButtonConnectClick();
    EXPECT_EQ(rig.Window->LoginCard().LabelLoginError->text(), QStringLiteral("Bitte den Benutzernamen angeben."));
    EXPECT_EQ(rig.Worker.RequestCount(), 0u);

    // A wrong password: the error text starts with the credentials hint followed by CRLF and the
    // detail, and the password field keeps what was typed.
    rig.Login("falsch", false);
    EXPECT_FALSE(rig.Window->Host().Connected());
    EXPECT_TRUE(rig.Window->LoginCard().LabelLoginError->text().startsWith(
        QStringLiteral("Anmeldung fehlgeschlagen. Benutzer oder Passwort prüfen.\r\n")));
    EXPECT_FALSE(rig.Window->ConnectError().empty());
    EXPECT_EQ(rig.LogLines("Verbindung fehlgeschlagen: ").size(), 1u);
    EXPECT_EQ(rig.Window->LoginCard().EditPasswort->text(), QStringLiteral("falsch"));

    // Nothing listens on port 1 of the loopback address, so this attempt fails before any login
    // and adds the second failure line.
    rig.Window->SettingsPage().EditURL->setText(QStringLiteral("http://127.0.0.1:1/api/v1/"));
    rig.Window->ButtonConnectClick();
    EXPECT_FALSE(rig.Window->Host().Connected());
    EXPECT_TRUE(rig.Window->LoginCard().LabelLoginError->text().startsWith(QStringLiteral("Anmeldung fehlgeschlagen.")));
    EXPECT_EQ(rig.LogLines("Verbindung fehlgeschlagen: ").size(), 2u);
}

TEST(MainWindow, PlainHttpToAnotherHostIsWarnedInTheLog) {
    // The other host is only named, never reached: its request goes to a proxy on a closed
    // loopback port, so no packet leaves this machine.
    quarvel::fakes::TScopedEnv proxy("http_proxy", "http://127.0.0.1:1");
    // Both spellings of the no-proxy variable are emptied, so no exception lets the request bypass
    // the closed proxy.
    quarvel::fakes::TScopedEnv noProxyLower("no_proxy", "");
    quarvel::fakes::TScopedEnv noProxyUpper("NO_PROXY", "");
    TWindowRig rig;
    rig.Open();
    rig.Window->SettingsPage().EditURL->setText(QStringLiteral("http://192.0.2.1:1/api/v1/"));
    rig.Window->LoginCard().EditBenutzer->setText(QStringLiteral("ANNA"));
    // Short timeouts keep the failed attempt through the closed proxy from holding up the test.
    rig.Window->Host().SetShortTimeouts(500);
    rig.Window->ButtonConnectClick();
    EXPECT_EQ(rig.LogLines("Warnung: Die Verbindung zu http://192.0.2.1:1/api/v1/ ist unverschlüsselt").size(), 1u);
    // The fake worker's own address draws no warning: the "Warnung: " count stays at one.
    rig.Window->SettingsPage().EditURL->setText(QString::fromStdString(rig.Worker.BaseUrl()));
    rig.Window->ButtonConnectClick();
    EXPECT_EQ(rig.LogLines("Warnung: ").size(), 1u);
}

TEST(MainWindow, TurnWithATextAnswerIsShownAndArchived) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    rig.Model.QueueJson(TextAnswer("Es gibt **drei** Kurse."));
    rig.Window->Composer().MemoCommand->setPlainText(QStringLiteral("Wie viele Kurse gibt es?"));
    rig.Window->ButtonSendClick();
    // While the turn runs, the send button shows "Abbrechen"; it returns to "Ausführen" once the
    // turn has ended.
    EXPECT_EQ(rig.Window->Composer().ButtonSend->Caption(), QStringLiteral("Abbrechen"));
    rig.WaitIdle();
    EXPECT_TRUE(rig.Window->TranscriptText().contains(QStringLiteral("Wie viele Kurse gibt es?")));
    EXPECT_TRUE(rig.Window->TranscriptText().contains(QStringLiteral("Es gibt drei Kurse.")));
    // The composer is emptied after the turn is sent.
    EXPECT_TRUE(rig.Window->Composer().MemoCommand->toPlainText().isEmpty());
    EXPECT_EQ(rig.Window->Composer().ButtonSend->Caption(), QStringLiteral("Ausführen"));
    // The archive takes the turn beside the window.
    ASSERT_TRUE(rig.Window->ArchivePage().Keeper()->WaitIdle(20000));
    TChatArchive archive(rig.SettingsDir() / "archiv.db");
    archive.Open();
    const auto rows = archive.List("", 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Frage, "Wie viele Kurse gibt es?");
    // The archive keeps the model's markdown ("**drei**"), while the transcript shows the rendered
    // text without asterisks.
    EXPECT_EQ(rows[0].Antwort, "Es gibt **drei** Kurse.");
    EXPECT_EQ(rows[0].Benutzer, "anna");
    EXPECT_EQ(rows[0].GespraechID, rig.Window->ConversationID());
    // The system prompt and the tools reached the model: the layer's two and
    // the memory tool (the fake worker offers its memory).
    const Json body = rig.Model.Requests().back().BodyJson();
    // Three tools in the last model request: the layer's two plus the memory tool.
    EXPECT_EQ(body["tools"].size(), 3u);
}

TEST(MainWindow, ConsentAnswersReachTheWorkerOnlyWhenApproved) {
    // buttons picks the clicks fed to the panel; writes is the expected number of course POSTs.
    struct Case { const char* name; int buttons; std::size_t writes; };
    // buttons: 0 = Ja, Ja; 1 = Nein, Nein; 2 = Ja, in diesem Vorgang nicht mehr fragen; 3 = Vorgang abbrechen
    const Case cases[] = {{"Ja", 0, 2}, {"Nein", 1, 0}, {"nicht mehr fragen", 2, 2}, {"abbrechen", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWindowRig rig;
        rig.Open();
        rig.Login();
        const std::string k1 = KursOid(rig, 0), k2 = KursOid(rig, 1);
        // The login's own requests are cleared so KursWrites counts only this turn's writes.
        rig.Worker.ClearRequests();
        // One model answer with two change calls asks for consent twice; the queued "Fertig."
        // answers the request that follows the tool results.
        rig.Model.QueueJson(Answer(Json::array({ChangeCall("t1", k1, "Neu 1"), ChangeCall("t2", k2, "Neu 2")}), "tool_use"));
        rig.Model.QueueJson(TextAnswer("Fertig."));
        TFormAssistantMain2& w = *rig.Window;
        std::vector<TKyButton*> clicks;
        if (c.buttons == 0) clicks = {w.ConfirmPanel().ButtonConfirmYes, w.ConfirmPanel().ButtonConfirmYes};
        if (c.buttons == 1) clicks = {w.ConfirmPanel().ButtonConfirmNo, w.ConfirmPanel().ButtonConfirmNo};
        // A single "nicht mehr fragen" click yields two writes: the second change runs without a
        // second question.
        if (c.buttons == 2) clicks = {w.ConfirmPanel().ButtonConfirmAll};
        // One abort click ends the whole turn: neither change is written and the transcript
        // reports the abort.
        if (c.buttons == 3) clicks = {w.ConfirmPanel().ButtonConfirmAbort};
        AnswerPanelWith(rig, clicks);
        w.RunCommand("Benenne beide Kurse um", false);
        rig.WaitIdle();
        EXPECT_EQ(KursWrites(rig), c.writes);
        EXPECT_FALSE(w.ConfirmPanelVisible());
        // With both changes written, the second course's title confirms that the second call used
        // its own oid.
        if (c.writes == 2) {
            EXPECT_EQ(KursTitel(rig, 1), "Neu 2");
        }
        if (c.buttons == 3) {
            EXPECT_TRUE(w.TranscriptText().contains(QStringLiteral("Der Vorgang wurde auf deinen Wunsch abgebrochen.")));
        }
    }
}

// Enter answers the panel only as a fresh, unmodified press on a panel button. Enter in another
// field, an auto-repeated Enter and a Shift+Enter all leave the question pending.
TEST(MainWindow, EnterAnswersOnlyAsAFreshPressInsideThePanel) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    const std::string k1 = KursOid(rig, 0);
    rig.Model.QueueJson(Answer(Json::array({ChangeCall("t1", k1, "Per Enter")}), "tool_use"));
    rig.Model.QueueJson(TextAnswer("ok"));
    TFormAssistantMain2& w = *rig.Window;
    std::vector<std::string> seen;
    int step = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!w.Driver().ConfirmPending()) return;
        // Step 0 runs once: three Enters that must not answer, a snapshot of the pending state,
        // then the one fresh Enter that approves.
        if (step == 0) {
            // Typed into another field: passes through.
            SendKey(w.SettingsPage().EditApiKey, Qt::Key_Return);
            // Held down from before the panel appeared: auto-repeat never answers.
            w.ConfirmPanel().ButtonConfirmYes->setFocus();
            // autoRepeat true marks the press as held from before; the panel must ignore it.
            SendKey(w.ConfirmPanel().ButtonConfirmYes, Qt::Key_Return, Qt::NoModifier, true);
            // With a modifier: nothing.
            SendKey(w.ConfirmPanel().ButtonConfirmYes, Qt::Key_Return, Qt::ShiftModifier);
            seen.push_back(w.Driver().ConfirmPending() ? "still pending" : "answered");
            step = 1;
            SendKey(w.ConfirmPanel().ButtonConfirmYes, Qt::Key_Return);
        }
    });
    timer.start(5);
    w.RunCommand("Ändere den Kurs", false);
    rig.WaitIdle();
    // A single "still pending" entry shows that the three earlier Enters answered nothing and that
    // the timer acted only in step 0.
    EXPECT_EQ(seen, (std::vector<std::string>{"still pending"}));
    // The fresh Enter approved the change, so the course carries the new title.
    EXPECT_EQ(KursTitel(rig), "Per Enter");
}

// Both questions must be declined: the first by Enter on the focused "Nein" button, the second by
// Ctrl+Escape sent to the composer.
TEST(MainWindow, EnterOnTheNoButtonAndEscapeDecline) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    const std::string k1 = KursOid(rig, 0);
    // Both calls target the same course; any write would show up in KursWrites, and the test
    // expects none.
    rig.Model.QueueJson(Answer(Json::array({ChangeCall("t1", k1, "A"), ChangeCall("t2", k1, "B")}), "tool_use"));
    rig.Model.QueueJson(TextAnswer("ok"));
    TFormAssistantMain2& w = *rig.Window;
    int answered = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!w.Driver().ConfirmPending()) return;
        // The post-increment routes the first pending question to Enter and every later one to
        // Escape.
        if (answered++ == 0) {
            w.ConfirmPanel().ButtonConfirmNo->setFocus();
            SendKey(w.ConfirmPanel().ButtonConfirmNo, Qt::Key_Return);
        } else {
            SendKey(w.Composer().MemoCommand, Qt::Key_Escape, Qt::ControlModifier);
        }
    });
    timer.start(5);
    w.RunCommand("Ändere zweimal", false);
    rig.WaitIdle();
    EXPECT_EQ(KursWrites(rig), 0u);
    // The driver counts both declines of the run.
    EXPECT_EQ(w.Driver().RunDeclined(), 2);
}

TEST(MainWindow, ClosingWhileATurnRunsWaitsForItsEnd) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    const std::string k1 = KursOid(rig, 0);
    rig.Model.QueueJson(Answer(Json::array({ChangeCall("t1", k1, "Nie")}), "tool_use"));
    rig.Model.QueueJson(TextAnswer("spät"));
    TFormAssistantMain2& w = *rig.Window;
    bool closeAsked = false;
    std::vector<bool> panelShownWhileAsking;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // closeAsked limits the close attempt to the first pending confirmation.
        if (closeAsked || !w.Driver().ConfirmPending()) return;
        closeAsked = true;
        // "Abbrechen" first: the question is declined at once, the turn goes on.
        rig.Ui.ConfirmAnswers = {false};
        // The declined step offers no answers behind "Trotzdem beenden?".
        rig.Ui.WhileAsking = [&] { panelShownWhileAsking.push_back(w.ConfirmPanel().isVisible()); };
        // close() asks the scripted question; the answer false keeps the window open, and the turn
        // goes on.
        w.close();
        rig.Ui.WhileAsking = nullptr;
    });
    timer.start(5);
    w.RunCommand("Ändere den Kurs", false);
    rig.WaitIdle();
    EXPECT_TRUE(closeAsked);
    // Recorded questions read title, text and buttons joined with " | ".
    EXPECT_EQ(rig.Ui.Questions.at(0), "Quarvel3 arbeitet noch | Trotzdem beenden? | Beenden/Abbrechen");
    // One recorded state: the panel was hidden while the close question was open.
    EXPECT_EQ(panelShownWhileAsking, std::vector<bool>{false});
    // The pending change was not written, and the window stays visible after the refused close.
    EXPECT_EQ(KursWrites(rig), 0u);
    EXPECT_TRUE(w.isVisible());

    // Now "Beenden" while the model still answers: the window closes once the turn has ended.
    rig.Model.Queue(fakes::TScriptedReply{200, TextAnswer("zu spät").dump(), "application/json", 2000});
    w.RunCommand("Noch eine Frage", false);
    rig.Ui.ConfirmAnswers = {true};
    // Answered "Beenden", but the window stays visible until the running turn has ended.
    w.close();
    EXPECT_TRUE(w.isVisible());
    rig.WaitIdle();
    QElapsedTimer t;
    t.start();
    while (w.isVisible() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w.isVisible());
    // The deferred close also logged out from the worker.
    EXPECT_FALSE(rig.Window->Host().Connected());
    rig.Window.reset();
}

// A worker that drips its logout reply must not hold the close open: the close has its own time
// bound and logs the timeout once.
TEST(MainWindow, ClosingNeverWaitsForAWorkerThatTricklesItsLogout) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    // A byte every 200 ms keeps every idle limit alive: only the bound of closing ends it.
    rig.Worker.Script("POST", "logout", fakes::TFakeReply::Drip(200));
    rig.Window->close();
    // The window is already hidden when close() returns, and the host no longer reports a
    // connection.
    EXPECT_FALSE(rig.Window->isVisible());
    EXPECT_FALSE(rig.Window->Host().Connected());
    EXPECT_EQ(rig.LogLines("Abmeldung fehlgeschlagen: Zeitüberschreitung bei der HTTP-Anfrage").size(), 1u);
}

// The close keeps the window on screen for the logout and the archive's last
// try: the sidebar says that it ends, and after the logout its card no longer
// claims a connection.
TEST(MainWindow, TheCloseSaysItEndsAndTheCardNoLongerReadsConnected) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    // The sidebar card reads connected before the close.
    ASSERT_EQ(rig.Window->ConnectionCard->State(), TKyConnectionState::kcsConnected);
    rig.Window->close();
    EXPECT_FALSE(rig.Window->isVisible());
    EXPECT_EQ(rig.Window->LabelSession->text(), QStringLiteral("Wird beendet …"));
    // After the logout the card shows no connection state at all.
    EXPECT_EQ(rig.Window->ConnectionCard->State(), TKyConnectionState::kcsNone);
    // What comes after the close (a late refresh) leaves the line as it is.
    rig.Window->UpdateUI();
    EXPECT_EQ(rig.Window->LabelSession->text(), QStringLiteral("Wird beendet …"));
}

// "Beenden" during a turn: the window closes once the turn has ended. Returns
// the milliseconds from the close request until the window was gone.
qint64 CloseDuringTheTurn(TWindowRig& rig) {
    // The scripted 300 ms answer keeps the driver busy when close() is called.
    TFormAssistantMain2& w = SignedInWithATurnRunning(rig);
    EXPECT_TRUE(w.Driver().Busy());
    // The close question is answered with "Beenden".
    rig.Ui.ConfirmAnswers = {true};
    QElapsedTimer t;
    t.start();
    w.close();
    // The turn ends first; the window then closes in later events, polled for up to 20 s.
    rig.WaitIdle();
    while (w.isVisible() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The elapsed time covers the close request, the turn's end and the logout.
    const qint64 elapsed = t.elapsed();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Host().Connected());
    return elapsed;
}

TEST(MainWindow, ClosingDuringATurnStillLogsOut) {
    TWindowRig rig;
    CloseDuringTheTurn(rig);
    // The turn's cancellation ends the model's and the tools' requests, not the logout.
    EXPECT_EQ(rig.Worker.CountRequests("POST", "logout"), 1u);
    EXPECT_EQ(rig.LogLines("Abgemeldet.").size(), 1u);
    EXPECT_TRUE(rig.LogLines("Abmeldung fehlgeschlagen").empty());
}

TEST(MainWindow, ClosingDuringATurnNeverWaitsForAWorkerThatTricklesItsLogout) {
    TWindowRig rig;
    // The drip is scripted before the login inside CloseDuringTheTurn; only the logout is
    // affected.
    rig.Worker.Script("POST", "logout", fakes::TFakeReply::Drip(200));
    // The turn's answer (300 ms) and the logout's own bound (3 s) are all the close may take.
    EXPECT_LT(CloseDuringTheTurn(rig), 4000);
    // Its own bound ended it, not the raised cancel flag.
    EXPECT_EQ(rig.LogLines("Abmeldung fehlgeschlagen: Zeitüberschreitung bei der HTTP-Anfrage").size(), 1u);
    // The logout ended by timeout, so no success line appears.
    EXPECT_TRUE(rig.LogLines("Abgemeldet.").empty());
}

TEST(MainWindow, BeendenClosesWhenTheTurnEndedWhileTheQuestionWasOpen) {
    TWindowRig rig;
    TFormAssistantMain2& w = SignedInWithATurnRunning(rig);
    ASSERT_TRUE(w.Driver().Busy());
    // The answer arrives while "Trotzdem beenden?" is still open.
    rig.Ui.WhileAsking = [&] { w.Driver().WaitIdle(20000); };
    rig.Ui.ConfirmAnswers = {true};
    w.close();
    rig.Ui.WhileAsking = nullptr;
    QElapsedTimer t;
    t.start();
    while (w.isVisible() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w.isVisible());
    // Only the one close question was asked.
    EXPECT_EQ(rig.Ui.Questions.size(), 1u);
    EXPECT_FALSE(w.Host().Connected());
}

TEST(MainWindow, DestroyingTheWindowDuringATurnEndsTheTurnFirst) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    // The 2000 ms answer keeps the turn running when the window is destroyed.
    rig.Model.Queue(fakes::TScriptedReply{200, TextAnswer("zu spät").dump(), "application/json", 2000});
    rig.Window->RunCommand("Frage", false);
    ASSERT_TRUE(rig.Window->Driver().Busy());
    // The destructor has to end the running turn before the window's objects go away.
    rig.Window.reset();  // must neither crash nor leave the thread using freed objects
    SUCCEED();
}

TEST(MainWindow, ALoginIsRefusedWhileATurnRunsAfterTheSessionWasLost) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    // The worker restarts during the turn and the new login fails once: the
    // tool call loses the session and the login card comes back mid-turn.
    rig.Worker.ExpireSessions();
    rig.Worker.Script("POST", "login", fakes::TFakeReply::MessageOnly(503, "Worker startet neu"));
    rig.Model.QueueJson(Answer(Json::array({ToolUse("t1", "lies_kurs", Json{{"oid", KursOid(rig)}})}), "tool_use"));
    rig.Model.Queue(fakes::TScriptedReply{200, TextAnswer("Der Kurs ist nicht lesbar.").dump(), "application/json", 1500});
    bool clicked = false;
    bool cancelReachable = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Acts once, only when the turn is busy, a tool has run and the host has lost its
        // connection, which is the moment the card is back mid-turn.
        if (clicked || !w.Driver().Busy() || w.Driver().RunTools().empty() || w.Host().Connected()) return;
        clicked = true;
        // The UI is refreshed first so the send button's state reflects the lost session.
        w.UpdateUI();
        // The running turn keeps its composer: "Abbrechen" and any question stay reachable.
        cancelReachable = w.Composer().ButtonSend->isVisibleTo(&w) && w.Composer().ButtonSend->isEnabled();
        // This login attempt must be refused while the turn runs.
        w.ButtonConnectClick();  // the card's button, or Enter in the password field
    });
    timer.start(5);
    const std::size_t loginsBefore = rig.Worker.CountRequests("POST", "login");
    const std::string conversation = w.ConversationID();
    w.RunCommand("Lies den Kurs", false);
    rig.WaitIdle();
    ASSERT_TRUE(clicked);
    // The turn's conversation stays as it was: no login under the running turn.
    EXPECT_EQ(rig.Worker.CountRequests("POST", "login"), loginsBefore + 1);  // the tool's own retry
    // The conversation ID is unchanged: no new login replaced the session under the turn.
    EXPECT_EQ(w.ConversationID(), conversation);
    EXPECT_TRUE(w.TranscriptText().contains(QStringLiteral("Lies den Kurs")));
    EXPECT_TRUE(w.TranscriptText().contains(QStringLiteral("Der Kurs ist nicht lesbar.")));
    EXPECT_TRUE(cancelReachable);
    // After the turn the composer's button is hidden again, because the login card takes its
    // place.
    EXPECT_FALSE(w.Composer().ButtonSend->isVisibleTo(&w));  // the turn has ended: the login card is back
    // Afterwards the login works again (the password was emptied after the first one).
    w.LoginCard().EditPasswort->setText(QString::fromStdString(fakes::TFakeWorker::kPassword));
    // Afterwards the login works again. Its greeting is answered: an unscripted
    // request would keep the turn in the model client's retry waits for seconds.
    rig.Model.QueueJson(TextAnswer("Guten Tag, Anna!"));
    // With the password set again and a greeting queued, the login succeeds.
    w.ButtonConnectClick();
    rig.WaitIdle();
    EXPECT_TRUE(w.Host().Connected()) << w.ConnectError();
}

TEST(MainWindow, AFailureAfterTheLoginDoesNotBlameTheCredentials) {
    TWindowRig rig;
    rig.Open();
    // settings.ini cannot be written: a folder stands in its place.
    std::filesystem::create_directories(rig.SettingsDir() / "settings.ini");
    rig.Login(fakes::TFakeWorker::kPassword, false);
    EXPECT_TRUE(rig.Window->Host().Connected());
    // Exactly one error box: the session could not be prepared, and it names no credential
    // problem.
    ASSERT_EQ(rig.Ui.Boxes.size(), 1u);
    EXPECT_EQ(rig.Ui.Boxes[0].Kind, TMessageKind::mkError);
    EXPECT_EQ(rig.Ui.Boxes[0].Text.find("Benutzer oder Passwort"), std::string::npos);
    EXPECT_NE(rig.Ui.Boxes[0].Text.find("Angemeldet, aber die Sitzung konnte nicht vorbereitet werden."), std::string::npos);
    // No greeting is requested after the failed preparation, and ConnectError stays empty because
    // the login itself worked.
    EXPECT_TRUE(rig.LogLines("Begrüßung").empty());  // no greeting after a failed preparation
    EXPECT_TRUE(rig.Window->ConnectError().empty());
    // The folder is removed so that it does not linger in the rig's settings folder.
    std::filesystem::remove_all(rig.SettingsDir() / "settings.ini");
}

TEST(MainWindow, RefusalsSendTheUserWhereSomethingIsMissing) {
    TWindowRig rig;
    rig.Open();
    // Not connected: the command is refused, the chat page with its login card stays, and no turn
    // starts.
    rig.Window->RunCommand("Hallo", false);  // not connected: the login card
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgChat);
    EXPECT_FALSE(rig.Window->Driver().Busy());
    rig.Login();
    // With the model key cleared, the command sends the user to the settings page with one hint
    // box.
    rig.Window->SettingsPage().EditApiKey->clear();
    rig.Window->RunCommand("Hallo", false);  // no key: the settings page and a hint
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgEinstellungen);
    ASSERT_EQ(rig.Ui.Boxes.size(), 1u);
    EXPECT_EQ(rig.Ui.Boxes[0].Text,
              "Quarvel3: Bitte einen API-Key für Anthropic eintragen (oder Umgebungsvariable ANTHROPIC_API_KEY setzen).");
    // The greeting skips itself with a log line and adds no second box.
    rig.Window->RequestGreeting();
    EXPECT_EQ(rig.LogLines("Begrüßung übersprungen: kein API-Key für Anthropic").size(), 1u);
    EXPECT_EQ(rig.Ui.Boxes.size(), 1u);
}

TEST(MainWindow, NewConversationResetsTheTokenCounter) {
    TWindowRig rig;
    rig.Open();
    // The usage field reports 1200 input and 34 output tokens for the greeting.
    rig.Model.QueueJson(Json{{"content", Json::array({Json{{"type", "text"}, {"text", "Hallo"}}})},
                             {"stop_reason", "end_turn"},
                             {"usage", Json{{"input_tokens", 1200}, {"output_tokens", 34}}}});
    rig.Login("geheim", false);
    // The counter uses German digit grouping: 1200 shows as "1.200" next to the 34 output tokens.
    EXPECT_EQ(rig.Window->LabelSession->text(), QStringLiteral("Sitzung · 1.200 / 34 Token"));
    const std::string before = rig.Window->ConversationID();
    rig.Window->ButtonNewChatClick();
    EXPECT_EQ(rig.Window->LabelSession->text(), QStringLiteral("Sitzung · 0 Token"));
    EXPECT_NE(rig.Window->ConversationID(), before);
    // A new conversation gets a fresh ID of 32 characters and an empty transcript.
    EXPECT_EQ(rig.Window->ConversationID().size(), 32u);
    EXPECT_EQ(rig.Window->TranscriptItems(), 0);
    EXPECT_EQ(rig.LogLines("Neues Gespräch begonnen.").size(), 1u);
}

TEST(ProgramEntry, AWindowThatCannotBeBuiltIsReportedInsteadOfEndingTheProcess) {
    // A services.ini that exists but cannot be read: a folder of that name, or
    // a named pipe nobody writes to (reported at once, never waited on).
    for (const bool pipe : {false, true}) {
        // Each variant runs in its own temporary folder, so the directory and the pipe never meet.
        SCOPED_TRACE(pipe ? "Pipe" : "Ordner");
        fakes::TTempFolder folder;
        const std::filesystem::path settings = folder.Path() / "Quarvel3";
        if (pipe) {
            std::filesystem::create_directories(settings);
            // mkfifo creates a pipe with owner read/write; the window must report it at once
            // instead of blocking on opening it.
            ASSERT_EQ(::mkfifo((settings / "services.ini").c_str(), 0600), 0);
        } else {
            std::filesystem::create_directories(settings / "services.ini");
        }
        TRecordingUiServices ui;
        TWindowParts parts;
        parts.SettingsDir = settings;
        parts.Ui = &ui;
        // The window parts are assembled by hand, so RunMainWindow builds the window itself from
        // this folder.
        parts.Connections = std::make_unique<TRestServicesFile>(settings);
        // A window that cannot be built makes RunMainWindow return 1, with one error box naming
        // services.ini.
        EXPECT_EQ(RunMainWindow(nullptr, ui, std::move(parts)), 1);
        ASSERT_EQ(ui.Boxes.size(), 1u);
        EXPECT_EQ(ui.Boxes[0].Kind, TMessageKind::mkError);
        EXPECT_NE(ui.Boxes[0].Text.find("services.ini ist keine gewöhnliche Datei"), std::string::npos)
            << ui.Boxes[0].Text;
    }
}

TEST(QuarvelApplication, TheLogLineNamesTheExceptionsClassReadably) {
    // UnhandledText names the exception class: EFileError, std::runtime_error, and "(unbekannt)"
    // with "ohne Meldung" for a thrown int that is no std::exception.
    EXPECT_EQ(TQuarvelApplication::UnhandledText(std::make_exception_ptr(EFileError("weg"))),
              "Unbehandelte Exception EFileError: weg");
    EXPECT_EQ(TQuarvelApplication::UnhandledText(std::make_exception_ptr(std::runtime_error("kaputt"))),
              "Unbehandelte Exception std::runtime_error: kaputt");
    EXPECT_EQ(TQuarvelApplication::UnhandledText(std::make_exception_ptr(42)),
              "Unbehandelte Exception (unbekannt): ohne Meldung");
}

TEST(QuarvelApplication, AnExceptionInAnEventHandlerIsLoggedAndShown) {
    // The test program must run under TQuarvelApplication; otherwise the cast yields null and the
    // test stops.
    auto* app = dynamic_cast<TQuarvelApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    std::vector<std::string> lines, shown;
    app->OnLog = [&](const std::string& l) { lines.push_back(l); };
    app->OnShow = [&](const std::string& m) { shown.push_back(m); };
    // The exception is thrown from a queued timer event, so it passes through the application's
    // event handling.
    QTimer::singleShot(0, [] { throw EFileError("Datei fehlt: x"); });
    QElapsedTimer t;
    t.start();
    while (lines.empty() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The hooks capture locals by reference, so they are cleared before those locals go out of
    // scope.
    app->OnLog = nullptr;
    app->OnShow = nullptr;
    EXPECT_EQ(lines, (std::vector<std::string>{"Unbehandelte Exception EFileError: Datei fehlt: x"}));
    // The log gets the full line with the class name; the shown message is the exception's text
    // alone.
    EXPECT_EQ(shown, (std::vector<std::string>{"Datei fehlt: x"}));
}

TEST(MainWindow, SavedConnectionsFillTheFieldsAndCanBeSavedAndRemoved) {
    TWindowRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    // Save from the settings page.
    w.SettingsPage().EditURL->setText(QString::fromStdString(rig.Worker.BaseUrl()));
    w.SettingsPage().EditDbName->setText(QStringLiteral("Schulung"));
    w.LoginCard().EditBenutzer->setText(QStringLiteral("ANNA"));
    w.ShowPage(TPage::pgEinstellungen);
    w.SettingsPage().EditServiceApiKey->setText(QStringLiteral("wk-1"));
    // The buttons of the "Datenbank" section.
    TKyButton* save = nullptr;
    TKyButton* remove = nullptr;
    // The section's buttons are found by caption among the window's children.
    for (TKyButton* b : w.findChildren<TKyButton*>()) {
        if (b->Caption() == QStringLiteral("Verbindung speichern")) save = b;
        if (b->Caption() == QStringLiteral("Verbindung entfernen")) remove = b;
    }
    ASSERT_TRUE(save && remove);
    save->Click();
    ASSERT_EQ(rig.Ui.Boxes.size(), 1u);
    // Saving reports the connection by its database name and puts it on the login card.
    EXPECT_EQ(rig.Ui.Boxes[0].Text, "Quarvel3: Die Verbindung \"Schulung\" wurde gespeichert. Sie steht jetzt auf der "
                                    "Anmeldekarte zur Auswahl.");
    EXPECT_EQ(w.LoginCard().LabelLoginDbCount->text(), QStringLiteral("1 gespeicherte Verbindung zum diZoruVezize"));
    // The new connection is selected at index 1, behind the entry at index 0.
    EXPECT_EQ(w.LoginCard().ComboBoxService->currentIndex(), 1);
    // The key is stored protected in services.ini.
    EXPECT_EQ(ReadFileBytes(rig.SettingsDir() / "services.ini").find("wk-1"), std::string::npos);

    // Choosing it on a fresh start fills the fields and clears the password.
    rig.Window.reset();
    rig.Open();
    TFormAssistantMain2& w2 = *rig.Window;
    // The stored worker key makes the reopened window start on the chat page.
    EXPECT_EQ(w2.ActivePage(), TPage::pgChat);
    w2.SettingsPage().EditURL->clear();
    w2.LoginCard().EditPasswort->setText(QStringLiteral("alt"));
    w2.LoginCard().ComboBoxService->setCurrentIndex(1);
    // setCurrentIndex does not emit QComboBox::activated, which fires only on user choice, so the
    // signal is emitted by hand to run the selection code.
    emit w2.LoginCard().ComboBoxService->activated(1);
    EXPECT_EQ(w2.SettingsPage().EditURL->text().toStdString(), rig.Worker.BaseUrl());
    EXPECT_EQ(w2.SettingsPage().EditServiceApiKey->text(), QStringLiteral("wk-1"));
    EXPECT_EQ(w2.LoginCard().EditBenutzer->text(), QStringLiteral("ANNA"));
    // Choosing the saved connection fills URL, key and user, and empties a password typed earlier.
    EXPECT_TRUE(w2.LoginCard().EditPasswort->text().isEmpty());
    EXPECT_EQ(rig.LogLines("Gespeicherte Worker-Verbindung übernommen: Schulung (").size(), 1u);

    // Removing asks first; "Abbrechen" keeps it, "Entfernen" removes it.
    TKyButton* remove2 = nullptr;
    for (TKyButton* b : w2.findChildren<TKyButton*>())
        if (b->Caption() == QStringLiteral("Verbindung entfernen")) remove2 = b;
    ASSERT_TRUE(remove2);
    // Scripted answers for the two removal questions: first "Abbrechen", then "Entfernen".
    rig.Ui.ConfirmAnswers = {false, true};
    remove2->Click();
    EXPECT_EQ(w2.LoginCard().ComboBoxService->count(), 2);
    remove2->Click();
    EXPECT_EQ(w2.LoginCard().ComboBoxService->count(), 1);
    // rfind with start 0 is a starts-with check on the recorded question.
    EXPECT_EQ(rig.Ui.Questions.at(0).rfind("Verbindung \"Schulung\" entfernen? | ", 0), 0u);
    EXPECT_EQ(rig.Ui.Boxes.back().Text, "Quarvel3: Die Verbindung \"Schulung\" wurde entfernt.");
}

TEST(MainWindow, DisconnectIsRefusedDuringATurnAndWorksAfterIt) {
    TWindowRig rig;
    TFormAssistantMain2& w = SignedInWithATurnRunning(rig);
    // A disconnect is refused during the turn: the host stays connected.
    w.ConnectionCardDisconnect();
    EXPECT_TRUE(w.Host().Connected());
    rig.WaitIdle();
    // After the turn has ended, the same call disconnects and logs it once; the window stays on
    // the chat page.
    w.ConnectionCardDisconnect();
    EXPECT_FALSE(w.Host().Connected());
    EXPECT_EQ(rig.LogLines("Verbindung getrennt.").size(), 1u);
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgChat);
}
