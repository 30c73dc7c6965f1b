// The listing thread alone: only the newest request is answered, writes on
// another connection do not wait for it, errors come back to the caller.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/window/archive/ArchivePageRig.h"
#include "archive/ArchiveLister.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// Collects the answers the lister hands over (on its own thread).
struct TAnswers {
    // Deliver's callback runs on the lister's thread while the test thread reads Listings, so
    // every access on either side takes this mutex.
    std::mutex Mutex;
    std::condition_variable Arrived;
    std::vector<TArchiveListing> Listings;

    // The callback keeps a pointer to this object. Each test declares its TAnswers before its
    // lister, so the lister is destroyed first and no answer can arrive after TAnswers is gone.
    TArchiveLister::TDeliver Deliver() {
        return [this](TArchiveListing l) {
            const std::lock_guard lock(Mutex);
            Listings.push_back(std::move(l));
            Arrived.notify_all();
        };
    }
    // The count is cumulative over all answers so far, so a caller waiting for one more answer
    // passes the size it saw plus one. The predicate also absorbs spurious wakeups, and the call
    // returns false once 20 s pass with fewer answers.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(Mutex);
        return Arrived.wait_for(lock, std::chrono::seconds(20), [&] { return Listings.size() >= count; });
    }
};

TEST(ArchiveLister, OnlyTheNewestOfSeveralRequestsIsAnswered) {
    TArchivePageRig rig;
    rig.Seed(TenTurns());
    TAnswers answers;
    TArchiveLister lister(rig.File(), answers.Deliver());
    {
        // Held back, as while a write runs: three requests, one answer.
        const TArchiveLister::TPause pause(lister);
        // While the pause is held, requests only queue. Each one takes the next generation number,
        // so the third returns 3, and the listing that arrives must carry that same number and the
        // last filter.
        lister.Request("raum", 500);
        lister.Request("kurs", 500);
        EXPECT_EQ(lister.Request("zertifikat", 500), 3u);
    }
    ASSERT_TRUE(answers.WaitFor(1));
    // The short sleep gives a late answer to one of the two older requests the chance to arrive,
    // so a size of one shows it never came rather than that it had not come yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::lock_guard lock(answers.Mutex);
    ASSERT_EQ(answers.Listings.size(), 1u);
    EXPECT_EQ(answers.Listings[0].Generation, 3u);
    EXPECT_EQ(answers.Listings[0].Filter, "zertifikat");
    ASSERT_EQ(answers.Listings[0].Entries.size(), 1u);
    EXPECT_EQ(answers.Listings[0].Entries[0].Frage, "Zertifikat drucken");
    EXPECT_FALSE(answers.Listings[0].Failure);
}

TEST(ArchiveLister, AFailingListingComesBackAsTheArchiveError) {
    fakes::TTempFolder tmp;
    // A folder at the file's path makes opening fail. The failure travels back as an exception
    // pointer inside the listing and is not thrown on the test's thread.
    std::filesystem::create_directories(tmp.Path() / "archiv.db");
    TAnswers answers;
    TArchiveLister lister(tmp.Path() / "archiv.db", answers.Deliver());
    lister.Request("", 500);
    ASSERT_TRUE(answers.WaitFor(1));
    const std::lock_guard lock(answers.Mutex);
    ASSERT_TRUE(answers.Listings[0].Failure);
    // If the exception is not an ESqliteError it escapes the catch, and the test fails on it.
    try {
        std::rethrow_exception(answers.Listings[0].Failure);
    } catch (const ESqliteError& e) {
        EXPECT_NE(std::string(e.what()).find("ist ein Ordner"), std::string::npos) << e.what();
    }
}

TEST(ArchiveLister, AWriteDuringAPauseDoesNotWaitAndTheListingFollowsIt) {
    TArchivePageRig rig;
    rig.Seed(TenTurns());
    TAnswers answers;
    TArchiveLister lister(rig.File(), answers.Deliver());
    TChatArchive writer(rig.File());
    writer.Open();
    {
        const TArchiveLister::TPause pause(lister);
        lister.Request("", 500);
        // The delete goes through a connection of its own while the lister is held, and it does
        // not wait for the lister. The listing made after the pause sees it: 9 of the 10 rows.
        writer.Delete(1);
    }
    ASSERT_TRUE(answers.WaitFor(1));
    const std::lock_guard lock(answers.Mutex);
    EXPECT_EQ(answers.Listings[0].Entries.size(), 9u);
}

TEST(ArchiveLister, ASearchSplitOverSeveralConnectionsFindsWhatOneQueryFinds) {
    fakes::TTempFolder tmp;
    TChatArchive archive(tmp.Path() / "archiv.db");
    archive.Open();
    {
        // A single transaction lets all 9000 inserts and the deletes commit at once.
        TSqliteTransaction transaction(*archive.Connection());
        for (int i = 0; i < 9000; ++i) {
            TArchiveEntry e = SeedEntry(TenTurns()[i % 10]);
            // The condition holds for i = 3, 1703, 3403, 5103, 6803 and 8503.
            if (i % 1700 == 3) e.Antwort += " Treffer";           // a few, spread out
            // The multiples of 3 from 8001 to 8997 make 333 such rows.
            if (i > 8000 && i % 3 == 0) e.Frage += " neu";          // many, all among the newest
            if (i % 2500 == 7) e.Dateien = "/tmp/Treffer_" + std::to_string(i) + ".xlsx";
            archive.Add(e);
        }
        for (int gone = 4000; gone < 4500; ++gone) archive.Delete(gone);  // a hole in the ids
        transaction.Commit();
    }
    TAnswers answers;
    // The third argument, 3, is what separates this lister from the others in these tests.
    TArchiveLister lister(tmp.Path() / "archiv.db", answers.Deliver(), 3);
    // The filters cover a literal "%", an empty filter, a different case, a filter that matches
    // nothing and one that matches almost every row.
    const char* filters[] = {"treffer", "NEU", "%", "", "Kurs_12", "gibt es nicht", "e"};
    for (std::size_t i = 0; i < std::size(filters); ++i) {
        for (const int max : {500, 20}) {
            // The count is read before the request, so the wait below is for this request's own
            // answer and not for one already received.
            const std::size_t seen = [&] {
                const std::lock_guard lock(answers.Mutex);
                return answers.Listings.size();
            }();
            lister.Request(filters[i], max);
            ASSERT_TRUE(answers.WaitFor(seen + 1));
            const std::lock_guard lock(answers.Mutex);
            const TArchiveListing& got = answers.Listings.back();
            ASSERT_FALSE(got.Failure) << filters[i];
            // The reference is TChatArchive::List on the same file with the same filter and
            // maximum, and the rows are compared by ID, in order.
            const std::vector<TArchiveEntry> expected = archive.List(filters[i], max);
            ASSERT_EQ(got.Entries.size(), expected.size()) << filters[i] << " " << max;
            for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(got.Entries[r].ID, expected[r].ID) << filters[i];
        }
    }
}

}  // namespace

TEST(ArchiveLister, AListingBringsWhatEachRowShowsPreparedBesideTheWindow) {
    TArchivePageRig rig;
    rig.Seed(TenTurns());
    TAnswers answers;
    TArchiveLister lister(rig.File(), answers.Deliver());
    lister.Request("", 500);
    ASSERT_TRUE(answers.WaitFor(1));
    const std::lock_guard lock(answers.Mutex);
    const TArchiveListing& listing = answers.Listings[0];
    ASSERT_EQ(listing.Entries.size(), 10u);
    ASSERT_EQ(listing.Rows.size(), listing.Entries.size());
    // Newest first; texts as the list rows read them.
    const struct {
        std::size_t row;
        const char* question;
        const char* second;
        const char* databaseKey;
    } cases[] = {
        {0, "Wie viele offene Rechnungen?", "Es sind 12 offene Rechnungen.", "demo"},
        {2, "Zertifikat drucken", "Das Zertifikat ist erstellt.", "demo"},
        {5, "Hallo", "Guten Tag", ""},
        {6, "Zeige die Tabelle a b", "Zeile eins Zeile zwei", "demo"},
        {7, "Rechnung 2026-17 prüfen", "Fehler: Verbindung zum Worker unterbrochen", "schule"},
        {9, "Welche Kurse beginnen im Mai?", "Drei Kurse: Excel, Word, Outlook.", "demo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listing.Rows[c.row].Question, c.question) << c.row;
        EXPECT_EQ(listing.Rows[c.row].Second, c.second) << c.row;
        EXPECT_EQ(listing.Rows[c.row].DatabaseKey, c.databaseKey) << c.row;
    }
}
