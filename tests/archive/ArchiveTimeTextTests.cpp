// The time of an archived turn as the archive page and its log lines show it:
// every year the stored text allows, read back as it was written.
#include <gtest/gtest.h>

#include "archive/ChatArchive.h"

using namespace quarvel;

TEST(ArchiveTimeText, EveryYearIsShownAsStored) {
    const struct {
        const char* Stored;
        const char* Day;
        const char* Minutes;
        const char* Seconds;
    } cases[] = {
        {"0001-01-01 00:00:00", "01.01.0001", "00:00", "00:00:00"},
        {"1677-12-31 23:59:59", "31.12.1677", "23:59", "23:59:59"},
        {"1970-01-01 00:00:00", "01.01.1970", "00:00", "00:00:00"},
        {"2026-12-08 07:05:09", "08.12.2026", "07:05", "07:05:09"},
        {"2262-04-12 12:00:00", "12.04.2262", "12:00", "12:00:00"},
        {"9999-12-31 23:59:59", "31.12.9999", "23:59", "23:59:59"},
    };
    for (const auto& c : cases) {
        const TArchiveTime when = ParseArchiveTime(c.Stored);
        ASSERT_EQ(FormatArchiveTime(when), c.Stored);
        EXPECT_EQ(ArchiveDayText(when), c.Day) << c.Stored;
        EXPECT_EQ(ArchiveClockText(when, false), c.Minutes) << c.Stored;
        EXPECT_EQ(ArchiveClockText(when, true), c.Seconds) << c.Stored;
    }
}
