// The archive page over rows of years far from today: the toolbar and the
// delete's log line show each year as it is stored, not as a clock of
// nanoseconds would wrap it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "tests/window/archive/ArchivePageRig.h"

using namespace quarvel;
using namespace quarvel::testing;

TEST(ArchivePageYears, TheToolbarAndTheDeleteLineShowTheStoredYear) {
    const struct {
        const char* Stored;
        const char* Toolbar;
        const char* Deleted;
    } cases[] = {
        {"0001-01-01 00:00:00", "01.01.0001 · 00:00:00", "Archiveintrag vom 01.01.0001 00:00 gelöscht."},
        {"1677-12-31 23:59:59", "31.12.1677 · 23:59:59", "Archiveintrag vom 31.12.1677 23:59 gelöscht."},
        {"2262-04-12 12:00:00", "12.04.2262 · 12:00:00", "Archiveintrag vom 12.04.2262 12:00 gelöscht."},
        {"9999-12-31 23:59:59", "31.12.9999 · 23:59:59", "Archiveintrag vom 31.12.9999 23:59 gelöscht."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        TArchivePageRig rig;
        {
            TChatArchive archive(rig.File());
            archive.Open();
            TArchiveEntry e;
            e.Zeit = ParseArchiveTime(c.Stored);
            e.Frage = "Frage";
            e.Antwort = "Antwort";
            archive.Add(e);
        }
        rig.Open();
        rig.SelectQuestion("Frage");
        EXPECT_EQ(rig.Page->LabelArchivZeit->text().toStdString(), c.Toolbar);
        rig.Ui.ConfirmAnswers = {true};
        rig.Page->ButtonArchivLoeschenClick();
        rig.Wait();
        for (int i = 0; i < 200 && rig.Rows() != 0; ++i) QTest::qWait(10);
        EXPECT_EQ(rig.Rows(), 0);
        ASSERT_FALSE(rig.Log.empty());
        EXPECT_EQ(rig.Log.back(), c.Deleted);
    }
}
