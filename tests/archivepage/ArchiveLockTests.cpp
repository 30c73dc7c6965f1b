// archiv.db held locked by another program: the window does not wait for it,
// turns finished meanwhile wait for the archive, and the user hears once.
#include <gtest/gtest.h>

#include "tests/archivepage/ArchivePageRig.h"
#include "tests/fakes/SqliteLockHolder.h"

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

std::size_t Warnings(const TRecordingUiServices& ui) {
    std::size_t n = 0;
    for (const auto& box : ui.Boxes) n += box.Kind == TMessageKind::mkWarning;
    return n;
}

}  // namespace

TEST(ArchiveLock, TheWindowDoesNotWaitForALockedArchiveAndATurnAfterTheLockIsArchived) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0], TenTurns()[1]});
    fakes::TSqliteLockHolder lock(rig.File());
    ASSERT_TRUE(lock.Held());
    rig.Build();
    rig.Page->OpenArchive(rig.File());
    // Back at once while the other program still holds the file: nothing has failed yet.
    for (const std::string& line : rig.Log) EXPECT_FALSE(line.starts_with("Archiv konnte nicht geöffnet werden")) << line;
    lock.Release();
    rig.Wait();
    rig.Page->AddArchiveEntry(Turn("Nach der Sperre"));
    EXPECT_EQ(Questions(rig.File()), (std::vector<std::string>{TenTurns()[0].Frage, TenTurns()[1].Frage, "Nach der Sperre"}));
    EXPECT_EQ(Warnings(rig.Ui), 0u);
}

TEST(ArchiveLock, TurnsWaitForTheArchiveAndTheUserIsToldOnce) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0]});
    fakes::TSqliteLockHolder lock(rig.File());
    ASSERT_TRUE(lock.Held());
    rig.Open();
    EXPECT_EQ(rig.Page->Archive(), nullptr);
    EXPECT_EQ(rig.Count(), "Archiv nicht verfügbar");
    EXPECT_EQ(Warnings(rig.Ui), 0u);  // no turn is lost yet

    // Two turns finish while the lock holds: both wait; one try for both fails.
    rig.Page->AddArchiveEntry(Turn("Erste"));
    rig.Page->AddArchiveEntry(Turn("Zweite"));
    ASSERT_TRUE(rig.Page->WaitOpened(30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.Page->Unsaved().size(), 2u);
    ASSERT_EQ(Warnings(rig.Ui), 1u);
    EXPECT_NE(rig.Ui.Boxes[0].Text.find("„archiv.db“ ist von einem anderen Programm gesperrt"), std::string::npos)
        << rig.Ui.Boxes[0].Text;
    // Another turn, another failed try: the user was told already.
    rig.Page->AddArchiveEntry(Turn("Dritte"));
    ASSERT_TRUE(rig.Page->WaitOpened(30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(Warnings(rig.Ui), 1u);

    // The other program ends; the page's refresh opens the archive and adds them, in order.
    lock.Release();
    rig.Page->ButtonArchivAktualisierenClick();
    rig.Wait();
    ASSERT_NE(rig.Page->Archive(), nullptr);
    EXPECT_TRUE(rig.Page->Unsaved().empty());
    EXPECT_EQ(Questions(rig.File()), (std::vector<std::string>{TenTurns()[0].Frage, "Erste", "Zweite", "Dritte"}));
    EXPECT_EQ(rig.Count(), "4 Einträge");
    EXPECT_NE(std::find(rig.Log.begin(), rig.Log.end(), "Archiv: 3 zurückgehaltene Einträge nachgetragen."), rig.Log.end());
}

TEST(ArchiveLock, ATurnThatMeetsALockOnAnOpenArchiveIsAddedBeforeTheNext) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0]});
    rig.Open();
    ASSERT_NE(rig.Page->Archive(), nullptr);
    {
        fakes::TSqliteLockHolder lock(rig.File());
        ASSERT_TRUE(lock.Held());
        rig.Page->AddArchiveEntry(Turn("Gesperrt"));
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.Page->Unsaved().size(), 1u);
        EXPECT_EQ(Warnings(rig.Ui), 1u);
    }
    rig.Page->AddArchiveEntry(Turn("Frei"));
    EXPECT_TRUE(rig.Page->Unsaved().empty());
    EXPECT_EQ(Questions(rig.File()), (std::vector<std::string>{TenTurns()[0].Frage, "Gesperrt", "Frei"}));
    EXPECT_EQ(Warnings(rig.Ui), 1u);
}

// The program ends while turns wait for the archive: they get one last try, so
// a lock that has ended by then loses nothing; one that still holds is logged.
TEST(ArchiveLock, TurnsStillWaitingAtTheCloseAreArchivedWhenTheLockHasEnded) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0]});
    fakes::TSqliteLockHolder lock(rig.File());
    ASSERT_TRUE(lock.Held());
    rig.Open();
    ASSERT_EQ(rig.Page->Archive(), nullptr);
    rig.Page->AddArchiveEntry(Turn("Vor dem Beenden"));
    EXPECT_EQ(rig.Page->ArchiveUnsavedAtClose(), 1u);
    const std::string kept = "Archiv: 1 Einträge konnten vor dem Beenden nicht gespeichert werden: ";
    EXPECT_TRUE(std::any_of(rig.Log.begin(), rig.Log.end(), [&](const std::string& l) { return l.starts_with(kept); }));

    lock.Release();
    EXPECT_EQ(rig.Page->ArchiveUnsavedAtClose(), 0u);
    EXPECT_TRUE(rig.Page->Unsaved().empty());
    EXPECT_EQ(Questions(rig.File()), (std::vector<std::string>{TenTurns()[0].Frage, "Vor dem Beenden"}));
    EXPECT_NE(std::find(rig.Log.begin(), rig.Log.end(), "Archiv: 1 zurückgehaltene Einträge nachgetragen."), rig.Log.end());
}
