#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextEdit>

#include "common/TextFile.h"
#include "tests/fakes/TempFolder.h"
#include "ui/window/log/LogRouter.h"
#include "ui/window/log/LogView.h"
#include "ui/window/chat/TurnRunner.h"
#include "ui/window/chat/UiDispatcher.h"

using namespace quarvel;

namespace {

class TStepClock : public IClock {
public:
    TDateTime Now() const override { return std::chrono::system_clock::from_time_t(1765548000 + Calls++); }
    mutable int Calls = 0;
};

}  // namespace

TEST(LogClassify, PrefixRulesInOrder) {
    struct Case { const char* text; TLogKind kind; };
    const Case cases[] = {
        {"  Ergebnis update_object (12 Zeichen): Fehler: fehlgeschlagen", TLogKind::lkTool},
        {"werkzeug memory", TLogKind::lkTool},
        {"Werkzeug: memory", TLogKind::lkOther},
        {"Anhang: bild.png", TLogKind::lkTool},
        {"Objekt geändert: Kurs", TLogKind::lkObject},
        {"Funktion ausgeführt", TLogKind::lkObject},
        {"UploadFile ok", TLogKind::lkObject},
        {"Claude: Hallo", TLogKind::lkClaude},
        {"Anfrage an https://x", TLogKind::lkRequest},
        {"Fehler: der Server lehnt die Anfrage ab", TLogKind::lkRequest},
        {"HTTP 500", TLogKind::lkRequest},
        {"Vom Benutzer abgelehnt: Kurs ändern", TLogKind::lkError},
        {"Unbehandelte Exception EFoo: bar", TLogKind::lkError},
        {"Speichern fehlgeschlagen", TLogKind::lkError},
        {"Gedächtnis: SQLite", TLogKind::lkConnection},
        {"Archiv: Eintrag konnte nicht gespeichert werden: x", TLogKind::lkConnection},
        {"Anwendung gestartet: /x", TLogKind::lkConnection},
        {"NEUES GESPRÄCH begonnen.", TLogKind::lkConnection},
        {"Befehlszeile: quarvel3", TLogKind::lkOther},
        {"", TLogKind::lkOther},
    };
    for (const Case& c : cases) EXPECT_EQ(TLogView::Classify(c.text), c.kind) << c.text;
}

TEST(LogView, FilterKeepsEveryLineAndClearLeavesTheFilter) {
    QTextEdit edit;
    TLogView view(&edit);
    const TDateTime t = std::chrono::system_clock::from_time_t(1765548000);
    view.Add("Claude: Antwort", t);
    view.Add("Verbunden mit X", t);
    view.SetFilter(TLogFilter::lfRequests);
    EXPECT_EQ(view.DrawnLines(), 1);
    view.Add("Fehler: x", t);
    view.Add("Werkzeug y", t);
    EXPECT_EQ(view.DrawnLines(), 2);
    EXPECT_TRUE(edit.toPlainText().contains(QStringLiteral("   Fehler: x")));
    view.SetFilter(TLogFilter::lfAll);
    EXPECT_EQ(view.DrawnLines(), 4);
    EXPECT_EQ(view.Lines().size(), 4u);
    view.SetFilter(TLogFilter::lfTools);
    view.Clear();
    EXPECT_EQ(view.Filter(), TLogFilter::lfTools);
    EXPECT_TRUE(view.Lines().empty());
    EXPECT_TRUE(edit.toPlainText().isEmpty());
}

namespace {

// Runs the view's later steps until it has drawn `lines` or ten seconds passed.
bool DrawnWithin(const TLogView& view, int lines) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (view.DrawnLines() < lines && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return view.DrawnLines() == lines;
}

}  // namespace

// A long day's log opens at its newest line; the older ones follow in order
// above it up to the newest 2,000 (the file keeps every line), while the view
// stays at its end; lines that come later push the oldest out, 200 at a time.
TEST(LogView, ALongLogOpensAtItsNewestLineAndTheOlderFollowInOrder) {
    TLogView view;
    const TDateTime t = std::chrono::system_clock::from_time_t(1765548000);
    for (int i = 0; i < 2600; ++i) view.Add("Zeile " + std::to_string(i), t);
    QTextEdit edit;
    edit.resize(600, 400);
    edit.show();
    view.Attach(&edit);
    EXPECT_TRUE(edit.toPlainText().endsWith(QStringLiteral("   Zeile 2599")));
    ASSERT_TRUE(DrawnWithin(view, 2000)) << view.DrawnLines();
    QCoreApplication::processEvents();
    const QStringList rows = edit.toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 2000);
    for (int i = 0; i < rows.size(); ++i)
        ASSERT_TRUE(rows[i].endsWith(QStringLiteral("   Zeile %1").arg(600 + i))) << i << " " << rows[i].toStdString();
    EXPECT_EQ(edit.verticalScrollBar()->value(), edit.verticalScrollBar()->maximum());

    for (int i = 2600; i < 2800; ++i) view.Add("Zeile " + std::to_string(i), t);
    EXPECT_EQ(edit.toPlainText().split(QLatin1Char('\n')).size(), 2200);
    view.Add("Zeile 2800", t);
    const QStringList after = edit.toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(after.size(), 2001);
    EXPECT_TRUE(after.front().endsWith(QStringLiteral("   Zeile 800")));
    EXPECT_TRUE(after.back().endsWith(QStringLiteral("   Zeile 2800")));
    EXPECT_EQ(view.Lines().size(), 2801u);

    // A filter drawn anew starts over from the newest line.
    view.SetFilter(TLogFilter::lfTools);
    view.Add("Werkzeug a", t);
    view.SetFilter(TLogFilter::lfAll);
    EXPECT_TRUE(edit.toPlainText().endsWith(QStringLiteral("   Werkzeug a")));
    ASSERT_TRUE(DrawnWithin(view, 2000)) << view.DrawnLines();
    EXPECT_TRUE(edit.toPlainText().split(QLatin1Char('\n')).front().endsWith(QStringLiteral("   Zeile 802")));
}

TEST(LogRouter, LinesFromAWorkerThreadReachViewAndFileInOrder) {
    fakes::TTempFolder dir;
    QTextEdit edit;
    TLogView view(&edit);
    TStepClock clock;
    const auto file = dir.Path() / "protokoll.log";
    TLogRouter router(file, &view, clock);
    TUiDispatcher ui;
    TTurnRunner runner(ui);
    router.AppendLog("Anwendung gestartet: test");
    bool completed = false;
    runner.Start(
        [&] {
            router.AppendLog("Anfrage an Modell");
            router.AppendLog("zwei\r\nZeilen");
        },
        [&] {
            completed = true;
            router.AppendLog("Fertig");
        });
    // Nothing from the worker is handled before the UI thread takes it.
    ASSERT_TRUE(runner.WaitIdle(10000));
    EXPECT_TRUE(completed);
    ASSERT_EQ(view.Lines().size(), 4u);
    EXPECT_EQ(view.Lines()[1].Text, "Anfrage an Modell");
    EXPECT_EQ(view.Lines()[1].Kind, TLogKind::lkRequest);
    EXPECT_EQ(view.Lines()[3].Text, "Fertig");
    const std::string t0 = FormatLocalDateTime(std::chrono::system_clock::from_time_t(1765548000));
    const std::string t3 = FormatLocalDateTime(std::chrono::system_clock::from_time_t(1765548003));
    const std::string text = ReadFileBytes(file);
    EXPECT_EQ(text.substr(0, t0.size() + 29), t0 + "  Anwendung gestartet: test\r\n");
    EXPECT_NE(text.find("  zwei\r\nZeilen\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - t3.size() - 10), t3 + "  Fertig\r\n");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogRouter, AnUnwritableFileStillShowsTheLine) {
    QTextEdit edit;
    TLogView view(&edit);
    TLogRouter router("/nonexistent-folder/protokoll.log", &view);
    router.AppendLog("Verbunden.");
    EXPECT_EQ(view.Lines().size(), 1u);
}

#include "ui/window/chat/ConfirmKeyRule.h"

TEST(ConfirmKeyRule, EnterAnswersOnlyAFreshPlainPressInsideThePanel) {
    struct Case { const char* name; TConfirmKeyInput in; TConfirmKeyAction action; };
    const Case cases[] = {
        {"fresh press in the panel", {true, false, false, false, true, false}, TConfirmKeyAction::ckAnswerYes},
        {"auto-repeat", {true, false, true, false, true, false}, TConfirmKeyAction::ckSwallow},
        {"with modifier", {true, false, false, true, true, false}, TConfirmKeyAction::ckSwallow},
        {"with modifier elsewhere", {true, false, false, true, false, false}, TConfirmKeyAction::ckPass},
        {"typed into another field", {true, false, false, false, false, false}, TConfirmKeyAction::ckPass},
        {"on the Nein button", {true, false, false, false, true, true}, TConfirmKeyAction::ckPass},
        {"Escape with Ctrl anywhere", {false, true, false, true, false, false}, TConfirmKeyAction::ckAnswerNo},
        {"another key", {false, false, false, false, true, false}, TConfirmKeyAction::ckPass},
    };
    for (const Case& c : cases) EXPECT_EQ(DecideConfirmKey(c.in), c.action) << c.name;
}

TEST(UiDispatcher, AClosedDispatcherDropsCallsAndReleasesBlockedCallers) {
    TUiDispatcher ui;
    int ran = 0;
    ui.Post([&] { ++ran; });
    ui.Close();
    QCoreApplication::processEvents();
    std::thread worker([&] { ui.RunBlocking([&] { ++ran; }); });
    worker.join();  // returns without the UI thread handling anything
    EXPECT_EQ(ran, 0);
}

#include "ui/window/FormAssistantMain2.h"

TEST(DemoSwitch, CommandLineOrEnvironment) {
    EXPECT_TRUE(DemoRequested({"quarvel3", "/DEMO"}, ""));
    EXPECT_TRUE(DemoRequested({"quarvel3", "-demo"}, ""));
    EXPECT_FALSE(DemoRequested({"quarvel3", "demo"}, ""));
    EXPECT_FALSE(DemoRequested({"-demo"}, ""));  // the program's own name is no switch
    EXPECT_TRUE(DemoRequested({"quarvel3"}, "1"));
    EXPECT_FALSE(DemoRequested({"quarvel3"}, "true"));
}
