// archiv.db held locked by another program: the window does not wait for it,
// turns finished meanwhile wait for the archive, and the user hears once, in
// words that promise no more than the program does.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "tests/window/archive/ArchivePageRig.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "ui/window/desktop/UiServices.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

TArchiveEntry Turn(const char* question) {
    TSeedRow row = TenTurns()[0];
    row.Frage = question;
    return SeedEntry(row);
}

std::vector<std::string> Questions(const std::filesystem::path& file) {
    TChatArchive archive(file);
    archive.Open();
    std::vector<std::string> out;
    for (const TArchiveEntry& e : archive.List("", 100)) out.insert(out.begin(), e.Frage);
    return out;
}

// The notices inside the window; a box would be a fault (it takes the keyboard).
std::vector<std::string> Warnings(const TArchivePageRig& rig) {
    EXPECT_TRUE(rig.Ui.Boxes.empty());
    return rig.Notices;
}

// Handles events until the condition holds (at most maxMs).
bool EventsUntil(const std::function<bool()>& condition, int maxMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < maxMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

}  // namespace

// The turn's end never waits for the lock on the window's thread (it waited
// SQLite's whole busy time there before); the user is told once that turns
// wait and that they come into the archive later, and they do, in order.
TEST(ArchiveLock, ATurnUnderTheLockReturnsAtOnceAndTheUserIsToldOnceWhatWillHappen) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0]});
    rig.Open();
    ASSERT_TRUE(rig.Page->IsOpen());
    {
        fakes::TSqliteLockHolder lock(rig.File(), "IMMEDIATE");
        ASSERT_TRUE(lock.Held());
        QElapsedTimer clock;
        clock.start();
        rig.AddTurn(Turn("Gesperrt 1"));
        rig.AddTurn(Turn("Gesperrt 2"));
        EXPECT_LT(clock.elapsed(), 500);  // the busy time-out is 5 s
        ASSERT_TRUE(EventsUntil([&] { return !Warnings(rig).empty(); }, 20000));
        EXPECT_EQ(rig.Page->Waiting(), 2u);
        const std::string text = Warnings(rig)[0];
        EXPECT_NE(text.find("„archiv.db“ ist von einem anderen Programm gesperrt"), std::string::npos) << text;
        // No promise for "as long as the program runs": the close keeps them for the next start.
        EXPECT_EQ(text.find("solange das Programm läuft"), std::string::npos) << text;
        EXPECT_NE(text.find("beim nächsten Start nachgetragen"), std::string::npos) << text;
        rig.AddTurn(Turn("Gesperrt 3"));
        rig.Page->Keeper()->WaitIdle(20000);
        QCoreApplication::processEvents();
        EXPECT_EQ(Warnings(rig).size(), 1u);
    }
    rig.Page->ButtonArchivAktualisierenClick();
    ASSERT_TRUE(rig.Page->Keeper()->WaitIdle(20000));
    rig.Wait();
    EXPECT_EQ(rig.Page->Waiting(), 0u);
    EXPECT_EQ(Questions(rig.File()),
              (std::vector<std::string>{TenTurns()[0].Frage, "Gesperrt 1", "Gesperrt 2", "Gesperrt 3"}));
    EXPECT_EQ(rig.Count(), "4 Einträge");
    EXPECT_EQ(Warnings(rig).size(), 1u);
}

// At the start the lock holds: the page is back at once, nothing has failed
// yet, and the archive follows when the lock has ended.
TEST(ArchiveLock, ALockAtTheStartLeavesThePageWithoutArchiveUntilItEnds) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0], TenTurns()[1]});
    fakes::TSqliteLockHolder lock(rig.File());
    ASSERT_TRUE(lock.Held());
    rig.Build();
    rig.StartArchive(rig.File());
    EXPECT_TRUE(rig.Page->Opening());
    for (const std::string& line : rig.Log) EXPECT_FALSE(line.starts_with("Archiv konnte nicht geöffnet werden")) << line;
    lock.Release();
    ASSERT_TRUE(WaitArchiveOpened(*rig.Page, 20000));
    rig.Wait();
    EXPECT_TRUE(rig.Page->IsOpen());
    rig.AddTurn(Turn("Nach der Sperre"));
    rig.Wait();
    EXPECT_EQ(Questions(rig.File()), (std::vector<std::string>{TenTurns()[0].Frage, TenTurns()[1].Frage, "Nach der Sperre"}));
    EXPECT_TRUE(Warnings(rig).empty());
}

// A refresh while another program holds the file: the list read beside the
// window fails with SQLite's lock, which once reached the window's general
// handler as an error box in English (and a box there held up a close). The
// list stays as it was, the log says why, and the next refresh reads it.
TEST(ArchiveLock, ARefreshUnderTheLockKeepsTheListAndRaisesNoError) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0], TenTurns()[1]});
    rig.Open();
    ASSERT_EQ(rig.Count(), "2 Einträge");
    {
        fakes::TSqliteLockHolder lock(rig.File());
        ASSERT_TRUE(lock.Held());
        rig.Page->ButtonArchivAktualisierenClick();
        EXPECT_NO_THROW(WaitArchiveListed(*rig.Page, 20000));
        EXPECT_FALSE(rig.Page->ListingPending());
        EXPECT_EQ(rig.Count(), "2 Einträge");
        EXPECT_EQ(rig.Page->ListBoxArchiv->count(), 2);
        EXPECT_TRUE(rig.Ui.Boxes.empty());
        EXPECT_TRUE(std::any_of(rig.Log.begin(), rig.Log.end(), [](const std::string& line) {
            return line.starts_with("Archiv: Die Liste wurde nicht neu gelesen. Die Archivdatei „archiv.db“ ist von "
                                    "einem anderen Programm gesperrt.");
        }));
    }
    TChatArchive archive(rig.File());
    archive.Open();
    archive.Add(Turn("Nach der Sperre"));
    rig.Page->ButtonArchivAktualisierenClick();
    rig.Wait();
    EXPECT_EQ(rig.Count(), "3 Einträge");
}

// The close with turns waiting under the lock: bounded by its deadline, they
// are kept beside the archive; the page does nothing any more afterwards (it
// used to drop its lister there and then use it).
TEST(ArchiveLock, TheCloseUnderTheLockKeepsTheTurnsAndThePageIsSafeAfterwards) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0]});
    rig.Open();
    fakes::TSqliteLockHolder lock(rig.File());
    ASSERT_TRUE(lock.Held());
    rig.AddTurn(Turn("Vor dem Beenden"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(rig.Archive->Keeper().Flush(std::chrono::steady_clock::now() + std::chrono::milliseconds(1000)), 1u);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_TRUE(std::filesystem::exists(rig.Page->Keeper()->WaitingFile().Path()));
    // Whatever still comes after the close touches nothing.
    rig.AddTurn(Turn("Danach"));
    rig.Page->ButtonArchivAktualisierenClick();
    rig.Ui.ConfirmAnswers = {true, true};
    rig.Page->ButtonArchivLoeschenClick();
    rig.Page->MenuArchivAlleLoeschenClick();
    QCoreApplication::processEvents();
    lock.Release();
    EXPECT_EQ(Questions(rig.File()), (std::vector<std::string>{TenTurns()[0].Frage}));
}

// The notice of waiting turns is no window of its own: with the desktop's own
// services nothing but the page is on screen (a box there held the keyboard,
// and a modal one a close), and the text goes to the window's notice line.
TEST(ArchiveLock, TheNoticeOfWaitingTurnsOpensNoWindow) {
    TQtUiServices desktop;
    TArchivePageRig rig;
    rig.DesktopUi = &desktop;
    rig.Seed({TenTurns()[0]});
    rig.Open();
    fakes::TSqliteLockHolder lock(rig.File(), "IMMEDIATE");
    ASSERT_TRUE(lock.Held());
    rig.AddTurn(Turn("Gesperrt"));
    EXPECT_TRUE(EventsUntil([&] { return !rig.Notices.empty(); }, 20000));
    QCoreApplication::processEvents();
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_TRUE(top == rig.Page.get() || !top->isVisible()) << top->metaObject()->className();
    ASSERT_EQ(rig.Notices.size(), 1u);
    EXPECT_TRUE(rig.Notices[0].starts_with("Archiv nicht verfügbar: Eine Frage und ihre Antwort konnten noch nicht im Archiv"))
        << rig.Notices[0];
}

// A delete while another program holds the file: the rows leave the list the
// moment the user asks, also when the close comes before the lock ends; the
// next start deletes them (they came back before), and a refresh in between
// does not show them again.
TEST(ArchiveLock, ADeleteUnderTheLockLeavesTheListAtOnceAndTheNextStartDoesIt) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0], TenTurns()[1], TenTurns()[2]});
    rig.Open();
    ASSERT_EQ(rig.Count(), "3 Einträge");
    {
        fakes::TSqliteLockHolder lock(rig.File());
        ASSERT_TRUE(lock.Held());
        rig.SelectQuestion(TenTurns()[1].Frage);
        rig.Ui.ConfirmAnswers = {true};
        rig.Page->ButtonArchivLoeschenClick();
        EXPECT_EQ(rig.Count(), "2 Einträge");
        EXPECT_EQ(rig.Shown(), (std::vector<std::string>{TenTurns()[2].Frage, TenTurns()[0].Frage}));
        rig.Page->ButtonArchivAktualisierenClick();
        EXPECT_NO_THROW(WaitArchiveListed(*rig.Page, 20000));
        EXPECT_EQ(rig.Count(), "2 Einträge");
        EXPECT_EQ(rig.Archive->Keeper().Flush(std::chrono::steady_clock::now() + std::chrono::milliseconds(1000)), 0u);
        EXPECT_TRUE(std::any_of(rig.Log.begin(), rig.Log.end(), [](const std::string& line) {
            return line.starts_with("Archiv: 1 Löschung wartet auf das Archiv; sie ist in „archiv-wartend-");
        }));
        rig.End();
    }
    EXPECT_EQ(Questions(rig.File()).size(), 3u);
    // The next start, without the lock.
    rig.Open();
    ASSERT_TRUE(rig.Page->Keeper()->WaitIdle(20000));
    rig.Page->ButtonArchivAktualisierenClick();
    rig.Wait();
    EXPECT_EQ(Questions(rig.File()), (std::vector<std::string>{TenTurns()[0].Frage, TenTurns()[2].Frage}));
    EXPECT_EQ(rig.Count(), "2 Einträge");
}
