/*
 * Tests the demonstration mode, which a command-line switch or QUARVEL_DEMO turns on. It opens the
 * window with a canned conversation, a pending consent question, three memory files and a separate
 * demo archive, with no connection at all. Each test builds a TDemoRig, a TWindowRig that holds
 * the environment value for its lifetime. The test opens the window and checks widgets, files in
 * the settings folder and log lines. Archive rows are written beside the window, so tests wait for
 * the archive page's keeper to go idle before they count or read them.
 */
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBlock>
#include <ctime>

#include "common/TextFile.h"
#include "archive/ChatArchive.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyConnectionCard.h"
#include "ui/ChatTranscript.h"
#include "ui/KyRichView.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/demo/DemoContent.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;
namespace fs = std::filesystem;

namespace {

// A window started with the given command line and QUARVEL_DEMO value.
struct TDemoRig : TWindowRig {
    // The default arguments turn the demonstration on by switch, with QUARVEL_DEMO set empty. Env
    // is a member, so it is set while the rig is built, before any Open can read it.
    explicit TDemoRig(std::vector<std::string> args = {"quarvel3", "-demo"}, const std::string& env = "")
        : Env("QUARVEL_DEMO", env) {
        // The base rig's CommandLine is replaced before any Open, so every window this rig opens
        // starts with these arguments.
        CommandLine = std::move(args);
    }
    fakes::TScopedEnv Env;

    // Opens the demo archive file in the settings folder on its own and counts its rows. Callers
    // wait for the keeper first because the window fills the archive off the UI thread.
    int DemoRows() {
        TChatArchive archive(SettingsDir() / "demo-archiv.db");
        archive.Open();
        return archive.Count();
    }
};

// Reduces a time point to its local day as year-month-day, so archive times can be compared by day
// whatever the hour. The 16-byte buffer holds the 10 characters and the terminator.
std::string LocalDate(TDateTime when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace

// Each case opens a fresh rig with its own arguments and environment. It checks that the
// demonstration starts only when expected and that exactly one of demo-archiv.db and archiv.db is
// created. When the demonstration is on, the demo archive must hold three rows and the fill must
// be logged once. A bare "demo" argument or an environment value of "true" does not count as a
// request.
TEST(DemoMode, SwitchFormsAndEnvironment) {
    struct Case {
        std::vector<std::string> args;
        std::string env;
        bool on;
    };
    const Case cases[] = {
        {{"quarvel3", "/DEMO"}, "", true},
        {{"quarvel3", "-demo"}, "", true},
        {{"quarvel3"}, "1", true},
        {{"quarvel3", "demo"}, "", false},
        {{"quarvel3"}, "true", false},
        {{"quarvel3", "-Demo"}, "1", true},  // both: the demonstration runs once
    };
    for (const Case& c : cases) {
        TDemoRig rig(c.args, c.env);
        rig.Open();
        EXPECT_EQ(rig.Window->DemoStarted(), c.on) << c.args.back() << " / " << c.env;
        EXPECT_EQ(fs::exists(rig.SettingsDir() / "demo-archiv.db"), c.on) << c.args.back();
        EXPECT_EQ(fs::exists(rig.SettingsDir() / "archiv.db"), !c.on) << c.args.back();
        if (c.on) {
            // The rows go in beside the window: counted once the archive has taken them.
            ASSERT_TRUE(rig.Window->ArchivePage().Keeper()->WaitIdle(20000));
            EXPECT_EQ(rig.DemoRows(), 3) << c.args.back();
            // This holds in the last case too, where the switch and the environment both ask for
            // the demonstration.
            EXPECT_EQ(rig.LogLines("Demo-Archiv mit drei Beispielen gefüllt.").size(), 1u);
        }
    }
}

// With no host connection the card still reports connected, and the chat body shows instead of the
// login panel. The transcript has five items and a consent question is pending with its buttons.
// UpdateUI must not undo that state. The Wissen and archive pages and the transcript's layout
// width are checked afterwards.
TEST(DemoMode, TheWindowShowsTheCannedConversationWithoutAConnection) {
    TDemoRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    EXPECT_FALSE(w.Host().Connected());
    EXPECT_EQ(w.ChatPage().LabelSubtitleChat->text(),
              QStringLiteral("Bildungszentrum Lahnau · DeutschlandGPT · claude-opus-5"));
    EXPECT_EQ(w.ConnectionCard->State(), TKyConnectionState::kcsConnected);
    EXPECT_EQ(w.ConnectionCard->Database(), QStringLiteral("Bildungszentrum Lahnau"));
    EXPECT_TRUE(w.ConnectionCard->Detail().startsWith(QStringLiteral("jberger · Build ")));
    EXPECT_EQ(w.LabelSession->text(), QStringLiteral("Sitzung · 140.997 / 1.061 Token"));
    EXPECT_TRUE(w.ChatPage().PanelChatBody->isVisible());
    EXPECT_FALSE(w.ChatPage().PanelLoginHost->isVisible());
    EXPECT_EQ(w.TranscriptItems(), 5);
    EXPECT_TRUE(w.TranscriptText().contains(QStringLiteral("Wird etwa 45 Min dauern")));
    EXPECT_TRUE(w.TranscriptText().contains(QStringLiteral("Objekt angelegt · Termin „Elternabend BvB“")));
    ASSERT_TRUE(w.ConfirmPanelVisible());
    EXPECT_TRUE(w.Driver().ConfirmPending());
    EXPECT_TRUE(w.ConfirmPanel().ButtonConfirmAll->isVisible());
    EXPECT_TRUE(w.ConfirmPanel().ButtonConfirmAbort->isVisible());
    EXPECT_EQ(w.Driver().ConfirmInfo().Subline, "18.9.26 – 18.9.26 · Mo Di Mi Do Fr Sa So · 17:00–17:15");
    // A later refresh leaves the demonstration as it is.
    w.UpdateUI();
    EXPECT_EQ(w.ConnectionCard->State(), TKyConnectionState::kcsConnected);
    EXPECT_TRUE(w.ChatPage().PanelChatBody->isVisible());

    // Wissen: three files, the glossary open.
    EXPECT_EQ(w.Wissen().ListBoxGelerntes->count(), 3);
    EXPECT_EQ(w.Wissen().MemoryFile(), "/memories/begriffe.md");
    EXPECT_EQ(w.Wissen().LabelSubtitleWissen->text(),
              QStringLiteral("Was sich der Quarvel für „Bildungszentrum Lahnau“ gemerkt hat · 3 Dateien"));
    EXPECT_TRUE(w.Wissen().ButtonGelerntesNeu->isEnabled());
    EXPECT_TRUE(w.Wissen().ButtonGelerntesLoeschen->isEnabled());

    // Archive: the newest row selected with its toolbar.
    w.ShowPage(TPage::pgArchiv);
    // The list is filled asynchronously, so the test waits for it, with a limit, before counting
    // visible rows.
    ASSERT_TRUE(WaitArchiveListed(w.ArchivePage(), 10000));
    EXPECT_EQ(w.ArchivePage().Visible().size(), 3u);
    EXPECT_NE(w.ArchivePage().SelectedID(), 0);
    EXPECT_TRUE(w.ArchivePage().ButtonArchivUebernehmen->isEnabled());
    EXPECT_TRUE(w.ArchivePage().ButtonArchivLoeschen->isEnabled());

    w.ShowPage(TPage::pgChat);
    QCoreApplication::processEvents();
    // The bubbles are laid out at the window's width, not one word a line.
    const int docHeight = int(w.ChatPage().TranscriptView()->document()->size().height());
    EXPECT_LT(docHeight, 700);  // measured before the window had its size, one word a line ran far past 1000
    // The folder may not exist yet on a fresh build tree. The grab is written there for inspection
    // and is not compared.
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    w.grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/demo-fenster.png"));
}

TEST(DemoMode, TheMemoryFilesHaveTheirExactTexts) {
    TDemoRig rig;
    rig.Open();
    TMemoryStore* store = rig.Window->Memory().Store();
    ASSERT_NE(store, nullptr);
    // ReadFile returns the text with plain LF line ends and no byte order mark, unlike the file on
    // disk checked below.
    EXPECT_EQ(store->ReadFile("/memories/kurse.md"), "# Kurse\n\n- Kurstyp BvB: Berufsvorbereitende Bildungsmaßnahme\n");
    EXPECT_EQ(store->ReadFile("/memories/notizen.md"), "# Notizen\n");
    const std::string glossary = store->ReadFile("/memories/begriffe.md");
    // rfind with a start position of 0 returning 0 is a starts-with test. The glossary is only
    // checked by its heading and one entry.
    EXPECT_EQ(glossary.rfind("# Begriffe – Bildungszentrum Lahnau\n", 0), 0u) << glossary;
    EXPECT_NE(glossary.find("`Coach` (Mehrzahl Coaches)"), std::string::npos) << glossary;
    // On disk in the folder "demo-memories" of the settings folder.
    const fs::path folder = rig.SettingsDir() / "demo-memories";
    // On disk the memory file begins with a UTF-8 byte order mark and uses CRLF line ends.
    EXPECT_EQ(ReadFileBytes(folder / "kurse.md").rfind("\xEF\xBB\xBF# Kurse\r\n", 0), 0u);
}

TEST(DemoMode, RowsAreDatedTodayAndElevenAndThirteenDaysEarlier) {
    TDemoRig rig;
    rig.Open();
    // The rows go in beside the window: read once the archive has taken them.
    ASSERT_TRUE(rig.Window->ArchivePage().Keeper()->WaitIdle(20000));
    TChatArchive archive(rig.SettingsDir() / "demo-archiv.db");
    archive.Open();
    const auto rows = archive.List("", 10);  // newest first
    ASSERT_EQ(rows.size(), 3u);
    const TDateTime now = SystemClock().Now();
    // Moves back by lowering tm_mday and letting mktime normalise across month and year ends. For
    // example, the 5th minus 13 gives day −8, which becomes the 22nd of a preceding 30-day month.
    // tm_isdst = -1 lets mktime pick daylight saving for the new day.
    auto daysBefore = [&](int days) {
        std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&t, &local);
        local.tm_mday -= days;
        local.tm_isdst = -1;
        return LocalDate(std::chrono::system_clock::from_time_t(std::mktime(&local)));
    };
    // List returns the newest row first, so index 0 is today and index 2 is thirteen days back.
    EXPECT_EQ(LocalDate(rows[0].Zeit), daysBefore(0));
    EXPECT_EQ(LocalDate(rows[1].Zeit), daysBefore(11));
    EXPECT_EQ(LocalDate(rows[2].Zeit), daysBefore(13));
    EXPECT_EQ(rows[0].Dateien, "C:\\Daten\\Teilnehmer_Oktober.xlsx");
    EXPECT_EQ(rows[2].Werkzeuge, "describe_class,list_classes,search_objects,search_objects,create_object,create_object,memory");
    EXPECT_EQ(rows[2].DauerMs, 164358);
    EXPECT_EQ(rows[2].TokenIn, 291754);
    for (const auto& r : rows) {
        EXPECT_EQ(r.GespraechID, "demo");
        EXPECT_EQ(r.Benutzer, "jberger");
        EXPECT_EQ(r.Modell, "DeutschlandGPT/claude-opus-5");
        EXPECT_EQ(r.Fehler, "");
    }
}

// The first start fills three rows, and the window is destroyed before the file is opened
// directly. After one row is deleted, the next start must leave two rows, so a partly filled
// archive is not topped up.
TEST(DemoMode, ASecondStartDoesNotFillTheArchiveAgain) {
    TDemoRig rig;
    rig.Open();
    rig.Window.reset();
    {
        TChatArchive archive(rig.SettingsDir() / "demo-archiv.db");
        archive.Open();
        archive.Delete(archive.List("", 10).front().ID);
    }
    rig.Open();
    ASSERT_TRUE(rig.Window->ArchivePage().Keeper()->WaitIdle(20000));
    EXPECT_EQ(rig.DemoRows(), 2);
    rig.Window.reset();
    // An emptied archive is filled again.
    {
        TChatArchive archive(rig.SettingsDir() / "demo-archiv.db");
        archive.Open();
        for (const auto& r : archive.List("", 10)) archive.Delete(r.ID);
    }
    // With every row gone, this start writes all three demo rows again.
    rig.Open();
    ASSERT_TRUE(rig.Window->ArchivePage().Keeper()->WaitIdle(20000));
    EXPECT_EQ(rig.DemoRows(), 3);
}

// A real archive.db written before the start must keep its bytes and its modification time. No
// journal or WAL file may appear beside it, even after the archive page has been shown in demo
// mode.
TEST(DemoMode, AnExistingRealArchiveIsNotTouched) {
    TDemoRig rig;
    fs::create_directories(rig.SettingsDir());
    {
        TChatArchive real(rig.SettingsDir() / "archiv.db");
        real.Open();
        TArchiveEntry e;
        e.Frage = "echte Frage";
        e.Zeit = SystemClock().Now();
        real.Add(e);
    }
    const std::string before = ReadFileBytes(rig.SettingsDir() / "archiv.db");
    const auto stamp = fs::last_write_time(rig.SettingsDir() / "archiv.db");
    rig.Open();
    ASSERT_TRUE(rig.Window->DemoStarted());
    rig.Window->ShowPage(TPage::pgArchiv);
    ASSERT_TRUE(WaitArchiveListed(rig.Window->ArchivePage(), 10000));
    // The window is destroyed before the checks, so anything it writes on teardown has already
    // happened.
    rig.Window.reset();
    EXPECT_EQ(ReadFileBytes(rig.SettingsDir() / "archiv.db"), before);
    EXPECT_EQ(fs::last_write_time(rig.SettingsDir() / "archiv.db"), stamp);
    EXPECT_FALSE(fs::exists(rig.SettingsDir() / "archiv.db-journal"));
    EXPECT_FALSE(fs::exists(rig.SettingsDir() / "archiv.db-wal"));
}

// In demo mode nothing waits on the consent. A click on Yes records caYes and clears the pending
// state at once, and the driver is not busy afterwards.
TEST(DemoMode, AnAnswerInThePanelIsStoredAndNothingWaits) {
    TDemoRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    ASSERT_TRUE(w.Driver().ConfirmPending());
    w.ConfirmPanel().ButtonConfirmYes->Click();  // returns at once: no loop waits for it
    EXPECT_EQ(w.Driver().ConfirmAnswer(), TConfirmAnswer::caYes);
    EXPECT_FALSE(w.Driver().ConfirmPending());
    EXPECT_FALSE(w.Driver().Busy());
    EXPECT_TRUE(w.ConfirmPanelVisible());  // the panel stays
    // A second answer changes nothing.
    w.ConfirmPanel().ButtonConfirmNo->Click();
    // The first answer is kept: a later click on No leaves caYes in place.
    EXPECT_EQ(w.Driver().ConfirmAnswer(), TConfirmAnswer::caYes);
}

// A folder stands where the demo archive file belongs, and a file stands where the memory folder
// belongs, so both setups fail. The window must still start with five transcript items. It shows
// two message boxes, memory folder first and archive second, and logs each failure once. It must
// not fall back to creating archiv.db.
TEST(DemoMode, FoldersThatCannotBeMadeAreReportedAndTheWindowStillStarts) {
    TDemoRig rig;
    fs::create_directories(rig.SettingsDir() / "demo-archiv.db");  // a folder where the file belongs
    WriteFileAtomic(rig.SettingsDir() / "demo-memories", "kein Ordner");
    rig.Open();
    ASSERT_TRUE(rig.Window->DemoStarted());
    EXPECT_TRUE(rig.Window->isVisible());
    EXPECT_EQ(rig.Window->TranscriptItems(), 5);
    ASSERT_EQ(rig.Ui.Boxes.size(), 2u);
    EXPECT_NE(rig.Ui.Boxes[0].Text.find("Der Demo-Gedächtnisordner"), std::string::npos) << rig.Ui.Boxes[0].Text;
    EXPECT_NE(rig.Ui.Boxes[1].Text.find("Das Demo-Archiv"), std::string::npos) << rig.Ui.Boxes[1].Text;
    EXPECT_EQ(rig.LogLines("Der Demo-Gedächtnisordner").size(), 1u);
    EXPECT_EQ(rig.LogLines("Das Demo-Archiv").size(), 1u);
    EXPECT_FALSE(fs::exists(rig.SettingsDir() / "archiv.db"));
}

// The first screen of the demonstration: "Details" of the card "Objekt
// angelegt" opens and closes by click, by Enter and by Space, and the window
// is painted after each step as a user sees it.
TEST(DemoMode, DetailsOnTheFirstCardOpensAndClosesByClickEnterAndSpace) {
    TDemoRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    QCoreApplication::processEvents();
    TKyRichView* view = w.ChatPage().TranscriptView();
    TChatTranscript& transcript = w.ChatPage().Transcript();
    // Takes the first action item in the transcript, which must be the card for the created
    // object.
    int card = -1;
    for (int i = 0; i < transcript.ItemCount() && card < 0; ++i)
        if (transcript.Item(i).Kind == TChatItemKind::ckAction) card = i;
    ASSERT_GE(card, 0);
    EXPECT_TRUE(transcript.Item(card).ActionTitle.startsWith(QStringLiteral("Objekt angelegt")));
    // The card's links carry the anchor "action:" plus the item's index. This tag is used both to
    // find the Details text and to focus the link by keyboard.
    const QString tag = QStringLiteral("action:%1").arg(card);
    // The middle of the word "Details", in the view's coordinates.
    auto detailsPoint = [&] {
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().anchorHref() == tag && it.fragment().text() == QStringLiteral("Details ")) {
                    QTextCursor at(view->document());
                    at.setPosition(it.fragment().position() + 3);
                    view->setTextCursor(at);
                    view->ensureCursorVisible();
                    return view->cursorRect(at).center();
                }
        return QPoint(-1, -1);
    };
    // Each pair of steps opens and then closes the card, so it is closed after all six. Button and
    // key values share one int array, and the branch below tells them apart by comparing with
    // Qt::LeftButton.
    const int steps[] = {Qt::LeftButton, Qt::LeftButton, Qt::Key_Return, Qt::Key_Return, Qt::Key_Space, Qt::Key_Space};
    bool open = false;
    for (const int step : steps) {
        if (step == Qt::LeftButton) {
            const QPoint at = detailsPoint();
            ASSERT_GE(at.x(), 0);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else {
            view->setFocus(Qt::TabFocusReason);
            // The link is focused only when it is not already, because the second press of a pair
            // finds it still focused.
            if (view->FocusedLink() != tag) {
                ASSERT_TRUE(view->FocusLink(tag));
            }
            QTest::keyClick(view, Qt::Key(step));
        }
        // The expected state flips with every step. The detail text shows up in the transcript
        // only while the card is expanded.
        open = !open;
        w.repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(transcript.Item(card).Expanded, open) << step;
        EXPECT_EQ(w.TranscriptText().contains(QStringLiteral("2026-09-18")), open) << step;
    }
}

// The save button on the Wissen page stays enabled through UpdateUI, a page switch and a change of
// the selected file. It stays enabled even though the newly selected file is not dirty.
TEST(DemoMode, TheWissenPagesSaveStaysOfferedThroughEveryRefresh) {
    TDemoRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    TWissenPage& page = w.Wissen();
    EXPECT_TRUE(page.ButtonGelerntesSpeichern->isEnabled());
    // The window's refreshes (page changes, a click in the list) leave it as the demonstration set it.
    w.UpdateUI();
    w.ShowPage(TPage::pgWissen);
    // Row 1 is the second memory file, which the next check shows to be kurse.md.
    page.ListBoxGelerntes->setCurrentRow(1);
    EXPECT_EQ(page.MemoryFile(), "/memories/kurse.md");
    EXPECT_FALSE(page.MemoryDirty());
    EXPECT_TRUE(page.ButtonGelerntesSpeichern->isEnabled());
    EXPECT_TRUE(page.ButtonGelerntesNeu->isEnabled());
    EXPECT_TRUE(page.ButtonGelerntesLoeschen->isEnabled());
}

// OpenActive makes the window active so a focus widget exists. processEvents lets pending focus
// changes land before the check. The failure message names the class of whatever holds focus, or
// "keiner".
TEST(DemoMode, TheWindowOpensWithTheFocusOnTheConsentsYes) {
    TDemoRig rig;
    rig.OpenActive();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), rig.Window->ConfirmPanel().ButtonConfirmYes)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "keiner");
}
