// The window without the mouse: every control that takes the focus shows it,
// and a whole turn, the consent and every page switch are done with keys.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <QTimer>

#include "common/TextFile.h"
#include "tests/window/WindowTestRig.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// A readable name for a failing widget: class, object name, button caption, kind and tooltip, and
// its parent.
QString Describe(QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QStringLiteral(" ") + w->objectName();
    if (auto* b = qobject_cast<TKyButton*>(w))
        name += QStringLiteral(" \"%1\" kind %2 tip %3").arg(b->Caption()).arg(int(b->Kind())).arg(b->toolTip());
    if (QWidget* p = w->parentWidget()) name += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className()) + QStringLiteral(" ") + p->objectName();
    return name;
}

// The widgets that Tab visits on the shown page, starting at `start`.
std::vector<QWidget*> TabChain(QWidget* start) {
    // Stops when the focus returns to a widget already seen, when nothing has focus, or after 80
    // steps as a bound on runaway cycles.
    std::vector<QWidget*> chain;
    start->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    for (int i = 0; i < 80; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        if (std::find(chain.begin(), chain.end(), now) != chain.end()) break;
        chain.push_back(now);
        QTest::keyClick(now, Qt::Key_Tab);
        QApplication::processEvents();
    }
    return chain;
}

// Whether the window's picture around `w` differs between `w` focused and no focus.
bool FocusShows(QWidget* window, QWidget* w) {
    // The captured area is 6 pixels wider on every side, because a focus frame may be drawn
    // outside the widget's own rectangle.
    const QRect area = QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(-6, -6, 6, 6);
    w->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage focused = window->grab(area).toImage();
    w->clearFocus();
    QApplication::processEvents();
    const QImage plain = window->grab(area).toImage();
    // A focus that draws nothing gives identical pictures and so returns false.
    return focused != plain;
}

// Presses Tab (or Shift+Tab) until `target` has the focus; false when it never comes.
bool TabTo(QWidget* target, bool back = false) {
    // At most 60 presses; false as soon as nothing has the focus.
    for (int i = 0; i < 60; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (now == target) return true;
        if (!now) return false;
        QTest::keyClick(now, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    }
    return QApplication::focusWidget() == target;
}

void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
}

}  // namespace

// Each page's tab chain, from NavMain, is checked for a visible focus, including the three
// settings sections, the confirm panel and the knowledge page with a file open. Failures are
// gathered and reported together at the end.
TEST(Keyboard, EveryFocusStopShowsItsFocus) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    std::vector<QString> invisible;
    auto audit = [&](const char* where) {
        for (QWidget* stop : TabChain(w.NavMain)) {
            if (!FocusShows(&w, stop)) invisible.push_back(QString::fromLatin1(where) + QStringLiteral(": ") + Describe(stop));
        }
    };
    w.ShowPage(TPage::pgEinstellungen);
    for (int s = 0; s < 3; ++s) {
        w.SettingsPage().ShowSetupSection(s);
        audit("Einstellungen");
    }
    w.ShowPage(TPage::pgChat);
    audit("Anmeldung");
    w.ShowPage(TPage::pgLog);
    audit("Protokoll");
    rig.Login();
    w.ShowPage(TPage::pgChat);
    audit("Dialog");
    TAssistantConfirmInfo info;
    info.Kind = "update";
    info.Title = "Objekt ändern";
    info.Headline = "Kurs 1";
    info.Rows.push_back(TAssistantConfirmRow{"Titel", "alt", "neu", true});
    w.TurnView().ShowConfirmPanel(info, true);
    audit("Rückfrage");
    w.TurnView().HideConfirmPanel();
    w.ShowPage(TPage::pgArchiv);
    audit("Archiv");
    w.ShowPage(TPage::pgWissen);
    audit("Wissen");
    // Answers the name prompt of the new button, which the page files under /memories/.
    rig.Ui.InputAnswers = {"persoenlich/notiz.md"};
    w.Wissen().ButtonGelerntesNeuClick();
    ASSERT_EQ(w.Wissen().MemoryFile(), "/memories/persoenlich/notiz.md");
    audit("Wissen mit Datei");
    for (const QString& s : invisible) ADD_FAILURE() << s.toStdString();
}

TEST(Keyboard, SignInATurnWithItsConsentAndEveryPageWithoutTheMouse) {
    TWindowRig rig;
    std::filesystem::create_directories(rig.SettingsDir());
    // One saved service with an empty last user, and a stored model key, so the card offers the
    // service and asks for the user name first.
    WriteTextFileAtomic(rig.SettingsDir() / "services.ini",
                        "[Service1]\r\nName=Schulung\r\nURL=" + rig.Worker.BaseUrl() + "\r\nApiKey=\r\nLastUser=\r\n", false);
    WriteTextFileAtomic(rig.SettingsDir() / "settings.ini", "[Claude]\r\nKeySpeichern=1\r\nApiKey=test-key\r\n", false);
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    // Choose the saved connection in the list with the keys.
    TLoginCard& card = w.LoginCard();
    // Shift+Tab reaches the service list; Down selects entry 1, the saved service, and its URL
    // appears in the settings.
    ASSERT_TRUE(TabTo(card.ComboBoxService, true));
    Press(Qt::Key_Down);
    ASSERT_EQ(card.ComboBoxService->currentIndex(), 1);
    EXPECT_EQ(w.SettingsPage().EditURL->text().toStdString(), rig.Worker.BaseUrl());
    // The user name first, as nobody signed in through it yet.
    ASSERT_EQ(QApplication::focusWidget(), card.EditBenutzer);
    QTest::keyClicks(card.EditBenutzer, QString::fromStdString(fakes::TFakeWorker::kUser));
    Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), card.EditPasswort);
    QTest::keyClicks(card.EditPasswort, QString::fromStdString(fakes::TFakeWorker::kPassword));
    rig.Model.QueueJson(TextAnswer("Guten Tag!"));
    Press(Qt::Key_Return);
    rig.WaitIdle();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();

    // A turn whose change needs the consent; Ctrl+Enter sends, Enter on the
    // focused "Ja" answers.
    ASSERT_EQ(QApplication::focusWidget(), w.Composer().MemoCommand);
    const std::string kurs = rig.Worker.WithData([](fakes::TFakeWorkerData& d) { return d.Objects["Kurs"][0]["oid"].get<std::string>(); });
    rig.Model.QueueJson(Answer(Json::array({ToolUse("t1", "aendere_kurs", Json{{"oid", kurs}, {"titel", "Per Tastatur"}})}), "tool_use"));
    rig.Model.QueueJson(TextAnswer("Erledigt."));
    QWidget* focusAtConsent = nullptr;
    QTimer timer;
    // Every 5 ms the timer checks for a pending consent; once it appears, it records the focused
    // widget and presses Return a single time.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (focusAtConsent || !w.Driver().ConfirmPending()) return;
        focusAtConsent = QApplication::focusWidget();
        Press(Qt::Key_Return);
    });
    timer.start(5);
    QTest::keyClicks(w.Composer().MemoCommand, QStringLiteral("Benenne den Kurs um"));
    // Ctrl+Return sends; a plain Return in the composer would not.
    Press(Qt::Key_Return, Qt::ControlModifier);
    rig.WaitIdle();
    timer.stop();
    // Return was pressed on the focused Yes button, so the change reached the fake worker.
    EXPECT_EQ(focusAtConsent, w.ConfirmPanel().ButtonConfirmYes);
    EXPECT_EQ(rig.Worker.WithData([](fakes::TFakeWorkerData& d) {
                  return d.Objects["Kurs"][0]["properties"].value("Titel", std::string());
              }),
              "Per Tastatur");
    EXPECT_TRUE(w.TranscriptText().contains(QStringLiteral("Erledigt.")));

    // Every page through the two navigation lists.
    ASSERT_TRUE(TabTo(w.NavMain));
    Press(Qt::Key_Down);
    EXPECT_EQ(w.ActivePage(), TPage::pgArchiv);
    Press(Qt::Key_Down);
    EXPECT_EQ(w.ActivePage(), TPage::pgWissen);
    ASSERT_TRUE(TabTo(w.NavBottom));
    Press(Qt::Key_Down);
    EXPECT_EQ(w.ActivePage(), TPage::pgLog);
    Press(Qt::Key_Down);
    EXPECT_EQ(w.ActivePage(), TPage::pgEinstellungen);
    ASSERT_TRUE(TabTo(w.NavMain, true));
    Press(Qt::Key_Down);
    EXPECT_EQ(w.ActivePage(), TPage::pgChat);
    EXPECT_EQ(QApplication::focusWidget(), w.Composer().MemoCommand);  // typing goes on at once
}

// The panel opens with Yes focused. Yes stands last, so Tab wraps to the first answer. For n = 4,
// Shift+Tab i = 0 expects index (8−2−0) % 4 = 2 (All); at i = 3 it expects (8−2−3) % 4 = 3 (Yes)
// after the wrap.
TEST(Keyboard, TabAndShiftTabWalkTheConsentAnswersInTheOrderTheyStand) {
    TWindowRig rig;
    rig.OpenActive();
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    TConfirmPanel& panel = w.ConfirmPanel();
    TAssistantConfirmInfo info;
    info.Kind = "update";
    info.Title = "Objekt ändern";
    info.Headline = "Kurs 1";
    info.Rows.push_back(TAssistantConfirmRow{"Titel", "alt", "neu", true});
    struct Case {
        bool batch;
        std::vector<TKyButton*> order;  // left to right as drawn
    };
    const Case cases[] = {
        {true, {panel.ButtonConfirmAbort, panel.ButtonConfirmNo, panel.ButtonConfirmAll, panel.ButtonConfirmYes}},
        {false, {panel.ButtonConfirmNo, panel.ButtonConfirmYes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch ? "im Vorgang" : "einzeln");
        w.TurnView().ShowConfirmPanel(info, c.batch);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), panel.ButtonConfirmYes);
        const std::size_t n = c.order.size();
        // Forward from "Ja" (the last) round to the first and on; backward the other way.
        for (std::size_t i = 0; i < n; ++i) {
            Press(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), c.order[i]) << "Tab " << i + 1;
        }
        for (std::size_t i = 0; i < n; ++i) {
            Press(Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), c.order[(2 * n - 2 - i) % n]) << "Shift+Tab " << i + 1;
        }
        w.TurnView().HideConfirmPanel();
    }
}
