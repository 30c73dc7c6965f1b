// The detail of a chosen row: shown at once as listed, then as the archive
// holds it, read again beside the window (never on its thread).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "common/Sqlite.h"
#include "tests/window/archive/ArchivePageRig.h"
#include "tests/fakes/SqliteLockHolder.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

constexpr auto npos = std::string::npos;

// Changes two rows' answers in the file behind the listing's back.
void ChangeAnswers(const TArchivePageRig& rig) {
    TSqliteDatabase db(rig.File(), TSqliteFileAccess::Private);
    db.Execute("UPDATE archiv SET antwort = 'Raum 4 ist doch frei.' WHERE id = 6");
    db.Execute("UPDATE archiv SET antwort = 'Frau Berg allein.' WHERE id = 7");
}

TEST(ArchiveDetail, FollowsTheRowReadAgainAndNeverShowsAnAnswerForARowLeft) {
    TArchivePageRig rig;
    rig.Seed(TenTurns());
    rig.Open();
    ChangeAnswers(rig);
    // Row 6, then row 7 before anything of the first read was handled.
    rig.SelectQuestion("Raum 4 buchen");
    EXPECT_NE(rig.Detail().find("Raum 4 ist gebucht."), npos) << rig.Detail();  // as listed, at once
    rig.SelectQuestion("Dozenten im Juni");
    EXPECT_TRUE(rig.Page->DetailPending());
    rig.Wait();
    EXPECT_FALSE(rig.Page->DetailPending());
    EXPECT_NE(rig.Detail().find("Frau Berg allein."), npos) << rig.Detail();
    EXPECT_EQ(rig.Detail().find("Raum 4"), npos) << rig.Detail();
    // An answer the page did not ask for last (a read of the row it left) changes nothing.
    ASSERT_NE(rig.Page->Keeper()->RequestRow(6), 0u);
    QTest::qWait(300);
    EXPECT_EQ(rig.Page->SelectedID(), 7);
    EXPECT_NE(rig.Detail().find("Frau Berg allein."), npos) << rig.Detail();
    EXPECT_EQ(rig.Detail().find("Raum 4"), npos) << rig.Detail();
    // The actions take the row as the detail shows it.
    rig.Page->ButtonArchivUebernehmenClick();
    EXPECT_EQ(rig.TakenOver, (std::vector<std::string>{"Dozenten im Juni"}));
}

// Another program holds archiv.db locked, readers too: choosing a row neither
// waits for the lock nor loses the detail; the row as listed stands.
TEST(ArchiveDetail, UnderAnExclusiveLockTheChosenRowShowsAsListedWithoutWaiting) {
    TArchivePageRig rig;
    rig.Seed(TenTurns());
    rig.Open();
    ChangeAnswers(rig);
    fakes::TSqliteLockHolder lock(rig.File(), "EXCLUSIVE");
    ASSERT_TRUE(lock.Held());
    QElapsedTimer clock;
    clock.start();
    rig.SelectQuestion("Raum 4 buchen");
    EXPECT_LT(clock.elapsed(), 500);  // SQLite's busy time is 5 s
    rig.Wait();
    EXPECT_NE(rig.Detail().find("Raum 4 ist gebucht."), npos) << rig.Detail();
    EXPECT_TRUE(rig.Page->PanelArchivToolbar->isVisible());
    // Once the lock is gone the next choice reads the row again.
    lock.Release();
    rig.SelectQuestion("Dozenten im Juni");
    rig.Wait();
    EXPECT_NE(rig.Detail().find("Frau Berg allein."), npos) << rig.Detail();
}

}  // namespace
