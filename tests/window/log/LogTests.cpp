/*
 * Tests the log window and a few small rules near it. Classify sorts a line's text into a kind.
 * TLogView keeps every added line and draws only those that pass its filter into a TLogLinesView.
 * The lines view lays out only what is in sight, even for very long logs or very long lines, and
 * supports selection and copying. TLogRouter stamps lines with a clock, shows them and appends
 * them to a file. Further tests cover DecideConfirmKey, a closed TUiDispatcher and DemoRequested.
 * Tests that paint grab the viewport after each step, so the view's record of painted lines and
 * laid-out characters is current.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QScrollBar>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "common/TextFile.h"
#include "tests/fakes/TempFolder.h"
#include "common/Text.h"
#include "ui/DrawingKit.h"
#include "ui/window/log/LogLinesView.h"
#include "ui/window/log/LogRouter.h"
#include "ui/window/log/LogView.h"
#include "ui/window/chat/TurnRunner.h"
#include "ui/window/chat/UiDispatcher.h"

using namespace quarvel;

namespace {

// Each call to Now returns one second later than the one before, starting from a fixed base.
// Router lines therefore get the base plus 0, 1, 2 and 3 seconds in the order they are handled.
// Calls is mutable because Now is const.
class TStepClock : public IClock {
public:
    TDateTime Now() const override { return std::chrono::system_clock::from_time_t(1765548000 + Calls++); }
    mutable int Calls = 0;
};

}  // namespace

// The rules are matched on prefixes. Lowercase "werkzeug" is a tool line while "Werkzeug:" with a
// colon is lkOther. A result line that contains "Fehler:" stays a tool line, whereas a line
// starting with "Fehler:" is a request line. The empty string falls through to lkOther.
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

// A filter changes only what is drawn. Lines added while filtered are still stored, and lfAll
// draws all four in the order they were added. Clear empties both the stored lines and the widget
// but keeps the current filter.
TEST(LogView, FilterKeepsEveryLineAndClearLeavesTheFilter) {
    TLogLinesView edit;
    TLogView view(&edit);
    const TDateTime t = std::chrono::system_clock::from_time_t(1765548000);
    view.Add("Claude: Antwort", t);
    view.Add("Verbunden mit X", t);
    view.SetFilter(TLogFilter::lfRequests);
    EXPECT_EQ(view.DrawnLines(), 1);
    view.Add("Fehler: x", t);
    view.Add("Werkzeug y", t);
    EXPECT_EQ(view.DrawnLines(), 2);
    // Each drawn row is a time prefix followed by three spaces and then the line's text.
    EXPECT_TRUE(edit.AllText().endsWith(QStringLiteral("   Fehler: x")));
    view.SetFilter(TLogFilter::lfAll);
    EXPECT_EQ(view.DrawnLines(), 4);
    EXPECT_EQ(view.Lines().size(), 4u);
    const QStringList rows = edit.AllText().split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 4);
    const char* expected[] = {"Claude: Antwort", "Verbunden mit X", "Fehler: x", "Werkzeug y"};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(rows[i].endsWith(QStringLiteral("   ") + expected[i])) << i;
    view.SetFilter(TLogFilter::lfTools);
    view.Clear();
    EXPECT_EQ(view.Filter(), TLogFilter::lfTools);
    EXPECT_TRUE(view.Lines().empty());
    EXPECT_TRUE(edit.AllText().isEmpty());
}

namespace {

// With every tenth line a tool line, 100000 lines hold exactly 10000 tool lines, which the
// filtered count below relies on.
std::string DayLine(int i) {
    // Every tenth line a tool's, the others requests: a filter has lines on either side.
    return (i % 10 == 0 ? "Werkzeug lauf " : "Anfrage GET objects/Kurs ") + std::to_string(i);
}

struct TShownLog {
    TLogView View;
    TLogLinesView Lines;
    // Every line is added before Attach, so attaching has to cope with a log that is already long.
    // The widget is sized and shown first so there is a viewport to fill.
    explicit TShownLog(int count, QSize size = {600, 400}) {
        const TDateTime t = std::chrono::system_clock::from_time_t(1765548000);
        for (int i = 0; i < count; ++i) View.Add(DayLine(i), t);
        Lines.resize(size);
        Lines.show();
        View.Attach(&Lines);
        Paint();
    }
    // grab forces a synchronous paint, which updates PaintedLines and LaidOutCharacters. The
    // pixmap itself is thrown away.
    void Paint() { (void)Lines.viewport()->grab(); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&Lines, key, modifiers);
        Paint();
    }
    // The text of the shown lines the last paint drew.
    QStringList Painted() const {
        QStringList rows;
        // PaintedLines is a half-open range of line indices: from first up to, but not including,
        // second.
        for (std::size_t i = Lines.PaintedLines().first; i < Lines.PaintedLines().second; ++i)
            rows << Lines.LineText(i);
        return rows;
    }
};

// Layouts a screenful at most costs: a tall view shows some 30 lines of about 40 characters.
constexpr std::size_t kScreenfulCharacters = 200 * 60;

}  // namespace

// A long day's log opens at its newest line, and every line since the start,
// the very first included, is drawn when scrolled to; opening and changing the
// filter lay out what is in sight, not the day.
TEST(LogView, EveryLineOfALongDayIsReachedAndOnlyWhatIsInSightIsLaidOut) {
    TShownLog log(100000);
    ASSERT_EQ(log.View.DrawnLines(), 100000);
    EXPECT_TRUE(log.Lines.AtEnd());
    EXPECT_TRUE(log.Painted().last().endsWith(QStringLiteral("   Anfrage GET objects/Kurs 99999")));
    // Opening at the end lays out about one screenful, not the 100000 lines.
    EXPECT_LT(log.Lines.LaidOutCharacters(), kScreenfulCharacters);

    log.Key(Qt::Key_Home, Qt::ControlModifier);
    ASSERT_FALSE(log.Painted().isEmpty());
    EXPECT_EQ(log.Lines.PaintedLines().first, 0u);
    EXPECT_TRUE(log.Painted().first().endsWith(QStringLiteral("   Werkzeug lauf 0")));
    EXPECT_TRUE(log.Painted().at(1).endsWith(QStringLiteral("   Anfrage GET objects/Kurs 1")));
    EXPECT_LT(log.Lines.LaidOutCharacters(), 2 * kScreenfulCharacters);

    // The scroll bar reaches every line: its middle is the day's middle, its top the first line.
    QScrollBar* bar = log.Lines.verticalScrollBar();
    bar->setValue(50001);
    log.Paint();
    EXPECT_TRUE(log.Painted().first().endsWith(QStringLiteral("   Anfrage GET objects/Kurs 50001")));
    bar->setValue(bar->maximum());
    log.Paint();
    EXPECT_TRUE(log.Lines.AtEnd());
    EXPECT_TRUE(log.Painted().last().endsWith(QStringLiteral("Kurs 99999")));
    bar->setValue(0);
    log.Paint();
    EXPECT_TRUE(log.Painted().first().endsWith(QStringLiteral("   Werkzeug lauf 0")));

    // Filtered: only the tool lines, all of them; back to "Alle": every line
    // kept since the start, also those logged while filtered.
    const std::size_t before = log.Lines.LaidOutCharacters();
    log.View.SetFilter(TLogFilter::lfTools);
    log.Paint();
    // Only the 10000 tool lines pass lfTools.
    EXPECT_EQ(log.View.DrawnLines(), 10000);
    // A tool line added while filtered is drawn at the end of the filtered view.
    log.View.Add("Werkzeug spät", std::chrono::system_clock::from_time_t(1765551600));
    log.Paint();
    EXPECT_TRUE(log.Painted().last().endsWith(QStringLiteral("   Werkzeug spät")));
    log.Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(log.Painted().first().endsWith(QStringLiteral("   Werkzeug lauf 0")));
    EXPECT_TRUE(log.Painted().at(1).endsWith(QStringLiteral("   Werkzeug lauf 10")));
    log.View.SetFilter(TLogFilter::lfAll);
    log.Paint();
    // Back on lfAll, 100000 lines plus the one added while filtered gives 100001.
    EXPECT_EQ(log.View.DrawnLines(), 100001);
    EXPECT_TRUE(log.Painted().last().endsWith(QStringLiteral("   Werkzeug spät")));
    log.Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(log.Painted().first().endsWith(QStringLiteral("   Werkzeug lauf 0")));
    // The growth since the snapshot covers several jumps and filter switches and must stay below
    // six screenfuls.
    EXPECT_LT(log.Lines.LaidOutCharacters() - before, 6 * kScreenfulCharacters);
}

// Someone reading the morning's lines keeps his place while new lines come;
// at the end the view follows them.
TEST(LogView, NewLinesAreFollowedOnlyFromTheEnd) {
    TShownLog log(1000);
    const TDateTime t = std::chrono::system_clock::from_time_t(1765548000);
    log.View.Add("Verbunden neu", t);
    log.Paint();
    EXPECT_TRUE(log.Lines.AtEnd());
    EXPECT_TRUE(log.Painted().last().endsWith(QStringLiteral("   Verbunden neu")));
    // Ctrl+Home followed by PageDown leaves the end, so the view no longer follows new lines.
    log.Key(Qt::Key_Home, Qt::ControlModifier);
    log.Key(Qt::Key_PageDown);
    const QString top = log.Painted().first();
    log.View.Add("Verbunden noch einmal", t);
    log.Paint();
    // The top row is unchanged after the add, so the reader keeps his place.
    EXPECT_EQ(log.Painted().first(), top);
    EXPECT_FALSE(log.Lines.AtEnd());
    log.Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(log.Painted().last().endsWith(QStringLiteral("   Verbunden noch einmal")));
}

// A line of 4 MB shows its start and its length, costs the layout of its
// start only, and is copied whole.
TEST(LogView, AFourMegabyteLineIsShownInPartWithItsLengthAndCopiedWhole) {
    // No widget is attached yet; the lines are stored first and the view is attached below.
    TLogView view;
    const TDateTime t = std::chrono::system_clock::from_time_t(1765548000);
    view.Add("Verbunden", t);
    std::string huge = "Fehler: Eintrag ";
    // Builds more than 4 MiB of numbered words. A newline follows every 50th word, starting at
    // word 0, so the single entry holds many text lines. "ENDE" marks its tail so the copy can be
    // checked for completeness.
    for (int i = 0; huge.size() < 4u * 1024 * 1024; ++i) huge += "wort" + std::to_string(i % 10) + (i % 50 ? " " : "\n");
    huge += "ENDE";
    view.Add(huge, t);
    view.Add("Verbunden danach", t);
    TLogLinesView lines;
    lines.resize(600, 400);
    lines.show();
    view.Attach(&lines);
    (void)lines.viewport()->grab();
    const QString shown = lines.LineText(1);
    // The shown text is cut to kMostDrawnCharacters, with 200 characters of room for the length
    // note.
    EXPECT_LT(shown.size(), TLogLinesView::kMostDrawnCharacters + 200);
    // The note gives the entry's full size, formatted as a German number.
    EXPECT_TRUE(shown.contains(QString::fromUtf8(FormatGermanNumber(static_cast<double>(huge.size()), 0))))
        << shown.right(120).toStdString();
    // The lines around it and the start of the long one are laid out, not its megabytes.
    EXPECT_LT(lines.LaidOutCharacters(), std::size_t(TLogLinesView::kMostDrawnCharacters) + kScreenfulCharacters);
    // Scrolled through it by wheel and keys, the line after it comes into sight.
    for (int i = 0; i < 400 && lines.PaintedLines().second < 3; ++i) {
        QTest::keyClick(&lines, Qt::Key_PageDown);
        (void)lines.viewport()->grab();
    }
    EXPECT_EQ(lines.PaintedLines().second, 3u);
    // Paging through the long line lays out at most its drawn part about twice, never its
    // megabytes.
    EXPECT_LT(lines.LaidOutCharacters(), std::size_t(2 * TLogLinesView::kMostDrawnCharacters) + kScreenfulCharacters);
    QTest::keyClick(&lines, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&lines, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    const QStringList rows = copied.split(QLatin1Char('\n'));
    ASSERT_GE(rows.size(), 3);
    EXPECT_TRUE(rows.front().endsWith(QStringLiteral("   Verbunden")));
    EXPECT_TRUE(rows.back().endsWith(QStringLiteral("   Verbunden danach")));
    EXPECT_TRUE(copied.contains(QStringLiteral("ENDE\n")));
    // Each of the three lines carries an 11-character prefix and two newlines join them. That
    // gives 3·11 + 9 ("Verbunden") + 16 ("Verbunden danach") + 2 + the long entry's size, so
    // nothing was cut from the copy.
    EXPECT_EQ(copied.size(), 2 * 11 + 9 + 16 + 2 + 11 + static_cast<qsizetype>(huge.size()));
}

// A drag from one line into another copies what it passed over, as a text view does.
TEST(LogView, ADragSelectsAcrossLinesAndCtrlCCopiesIt) {
    TShownLog log(5);
    ASSERT_EQ(log.Lines.PaintedLines().first, 0u);
    const QString first = log.Lines.LineText(1), last = log.Lines.LineText(3);
    // Walks down the middle column of a fresh grab and counts separator rules drawn in
    // kClBorderLight. It stops just past the line-th rule and adds 12 to land inside that line.
    auto rowOf = [&](int line) {
        // The lines are of one height here: the painted ones split the used height evenly.
        int y = 0;
        QImage picture = log.Lines.viewport()->grab().toImage();
        int rules = 0;
        for (; y < picture.height() && rules < line; ++y)
            if (picture.pixelColor(picture.width() / 2, y) == kClBorderLight) ++rules;
        return y + 12;
    };
    QWidget* port = log.Lines.viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(4, rowOf(1)));
    QMouseEvent move(QEvent::MouseMove, QPointF(port->width() - 2, rowOf(3)), port->mapToGlobal(QPointF(port->width() - 2, rowOf(3))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(port->width() - 2, rowOf(3)));
    ASSERT_TRUE(log.Lines.HasSelection());
    EXPECT_EQ(log.Lines.SelectedText(), first + "\n" + log.Lines.LineText(2) + "\n" + last);
    QTest::keyClick(&log.Lines, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), log.Lines.SelectedText());
}

// The runner runs the first function on a worker thread and the second once that is done. Four
// lines reach the view and the file in the order they were logged. The step clock shows the
// startup line has the base time and "Fertig" the base plus 3 seconds.
TEST(LogRouter, LinesFromAWorkerThreadReachViewAndFileInOrder) {
    fakes::TTempFolder dir;
    TLogLinesView edit;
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
            // The CRLF stays inside one entry: the view keeps it as one line, and the file writes
            // it out unchanged.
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
    // The 29 characters are two spaces, the 25 characters of "Anwendung gestartet: test" and the
    // two of CRLF.
    EXPECT_EQ(text.substr(0, t0.size() + 29), t0 + "  Anwendung gestartet: test\r\n");
    EXPECT_NE(text.find("  zwei\r\nZeilen\r\n"), std::string::npos);
    // The 10 characters are two spaces, "Fertig" and CRLF, so the file ends with the fourth time
    // stamp.
    EXPECT_EQ(text.substr(text.size() - t3.size() - 10), t3 + "  Fertig\r\n");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The log file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The folder does not exist, so the file write fails. The line still reaches the view. This router
// is built without a clock argument.
TEST(LogRouter, AnUnwritableFileStillShowsTheLine) {
    TLogLinesView edit;
    TLogView view(&edit);
    TLogRouter router("/nonexistent-folder/protokoll.log", &view);
    router.AppendLog("Verbunden.");
    EXPECT_EQ(view.Lines().size(), 1u);
}

#include "ui/window/chat/ConfirmKeyRule.h"

// The cases show how Enter and Escape are decided. A fresh, plain Enter inside the panel answers
// yes. A repeat or a modified Enter inside the panel is swallowed. Outside the panel, or on the
// Nein button, Enter passes on. Escape with Ctrl answers no wherever focus is.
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

// The call posted before Close is dropped rather than run by processEvents. RunBlocking from
// another thread returns without running its function, so the join cannot hang.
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

// Only the arguments after the program's name are checked. "demo" without a "/" or "-" is not a
// switch, and in these cases only "1" in the environment turns the demonstration on.
TEST(DemoSwitch, CommandLineOrEnvironment) {
    EXPECT_TRUE(DemoRequested({"quarvel3", "/DEMO"}, ""));
    EXPECT_TRUE(DemoRequested({"quarvel3", "-demo"}, ""));
    EXPECT_FALSE(DemoRequested({"quarvel3", "demo"}, ""));
    EXPECT_FALSE(DemoRequested({"-demo"}, ""));  // the program's own name is no switch
    EXPECT_TRUE(DemoRequested({"quarvel3"}, "1"));
    EXPECT_FALSE(DemoRequested({"quarvel3"}, "true"));
}
