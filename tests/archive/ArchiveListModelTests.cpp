// The archive page's list without a window: only the answer to the newest ask
// is shown, an answer that comes while the typist types waits for the rest, a
// lock of another program keeps the rows, and the database filter narrows them.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "common/Sqlite.h"
#include "archive/ArchiveKeeper.h"
#include "archive/ArchiveListModel.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

namespace {

// Builds an entry with only ID, database name and question set. The other fields keep their
// defaults, which these tests never look at.
TArchiveEntry Row(std::int64_t id, const std::string& database, const std::string& question = "Frage") {
    TArchiveEntry e;
    e.ID = id;
    e.Datenbank = database;
    e.Frage = question;
    return e;
}

// Wraps entries as a listing answer for the given generation. The filter defaults to empty, so
// offers made without it carry no filter at all.
TArchiveListing Answer(std::uint64_t generation, std::vector<TArchiveEntry> entries, std::string filter = "") {
    TArchiveListing l;
    l.Generation = generation;
    l.Filter = std::move(filter);
    l.Entries = std::move(entries);
    return l;
}

// The keeper's asks, recorded; generations count up from 1 as the keeper's do.
struct TAsks {
    std::vector<std::string> Listings;
    std::vector<std::int64_t> Rows;
    // Stands in for the keeper. The listing callback checks that the model always asks for 500
    // rows, records the filter, and returns the number of asks so far as the generation, so the
    // first ask gets 1 and the second 2. The row callback numbers its own asks the same way,
    // independently.
    TArchiveListModel Model{[this](const std::string& filter, int maxRows) {
                                EXPECT_EQ(maxRows, 500);
                                Listings.push_back(filter);
                                return static_cast<std::uint64_t>(Listings.size());
                            },
                            [this](std::int64_t id) {
                                Rows.push_back(id);
                                return static_cast<std::uint64_t>(Rows.size());
                            }};
};

using O = TArchiveListModel::TOutcome;

std::vector<std::int64_t> Ids(const TArchiveListModel& m) { return m.VisibleIDs(); }

}  // namespace

TEST(ArchiveListModel, OnlyTheNewestAskIsShownAndAnAnswerWaitsForTheTypistsRest) {
    TAsks a;
    a.Model.RequestListing("K");
    a.Model.RequestListing("Ku");
    EXPECT_EQ(a.Listings, (std::vector<std::string>{"K", "Ku"}));
    // Both asks are out and no answer has come back, so the model counts a listing as pending.
    EXPECT_TRUE(a.Model.ListingPending());
    // The answer to "K" comes after "Ku" was asked: dropped.
    EXPECT_EQ(a.Model.Offer(Answer(1, {Row(1, "Demo")}, "K"), false).Outcome, O::okStale);
    EXPECT_TRUE(a.Model.Entries().empty());
    // The newest answer while the typist types: held, the rows stay.
    EXPECT_EQ(a.Model.Offer(Answer(2, {Row(2, "Demo"), Row(3, "")}, "Ku"), true).Outcome, O::okHeld);
    EXPECT_TRUE(a.Model.Entries().empty());
    EXPECT_TRUE(a.Model.ListingPending());
    // Rested is the call for the moment the typist stops. It shows the held answer (generation 2,
    // rows 2 and 3) and clears the pending flag.
    const auto rested = a.Model.Rested();
    ASSERT_TRUE(rested.has_value());
    EXPECT_EQ(rested->Outcome, O::okShown);
    EXPECT_FALSE(a.Model.ListingPending());
    EXPECT_EQ(a.Model.ListedFilter(), "Ku");
    // Visible rows are read after a Narrow. The empty key filters no database out, so rows 2 and 3
    // both show, in listing order.
    a.Model.Narrow("");
    EXPECT_EQ(Ids(a.Model), (std::vector<std::int64_t>{2, 3}));
    // A rest with nothing held changes nothing; neither does an answer asked for by nobody.
    EXPECT_FALSE(a.Model.Rested().has_value());
    // Generation 2 has already been shown, so offering it again is stale. Generation 0 was never
    // handed out by any ask.
    EXPECT_EQ(a.Model.Offer(Answer(2, {Row(9, "")}), false).Outcome, O::okStale);
    EXPECT_EQ(a.Model.Offer(Answer(0, {Row(9, "")}), false).Outcome, O::okStale);
    EXPECT_EQ(Ids(a.Model), (std::vector<std::int64_t>{2, 3}));
}

// A held answer belongs to an ask that is now outdated. Asking "ab" discards it, so a later rest
// has nothing to show and the model waits for generation 2.
TEST(ArchiveListModel, ANewAskDropsTheHeldAnswer) {
    TAsks a;
    a.Model.RequestListing("a");
    EXPECT_EQ(a.Model.Offer(Answer(1, {Row(1, "")}), true).Outcome, O::okHeld);
    a.Model.RequestListing("ab");
    EXPECT_FALSE(a.Model.Rested().has_value());
    EXPECT_TRUE(a.Model.Entries().empty());
    EXPECT_EQ(a.Model.WantedListing(), 2u);
}

TEST(ArchiveListModel, AnotherProgramsLockKeepsTheRowsAndOtherErrorsAreHandedOn) {
    TAsks a;
    a.Model.RequestListing("");
    ASSERT_EQ(a.Model.Offer(Answer(1, {Row(1, "Demo"), Row(2, "Schule")}), false).Outcome, O::okShown);
    a.Model.Narrow("");

    a.Model.RequestListing("");
    TArchiveListing locked = Answer(2, {});
    // SQLITE_BUSY counts as another program's lock. The outcome is okLocked, the pending flag
    // clears, and the rows of generation 1 stay visible.
    locked.Failure = std::make_exception_ptr(ESqliteError("database is locked", SQLITE_BUSY));
    EXPECT_EQ(a.Model.Offer(std::move(locked), false).Outcome, O::okLocked);
    EXPECT_FALSE(a.Model.ListingPending());
    EXPECT_EQ(Ids(a.Model), (std::vector<std::int64_t>{1, 2}));

    a.Model.RequestListing("");
    TArchiveListing broken = Answer(3, {});
    // Any other SQLite error gives okFailed and carries the exception out for the caller. The rows
    // shown before are kept here too.
    broken.Failure = std::make_exception_ptr(ESqliteError("file is not a database", SQLITE_NOTADB));
    const auto offered = a.Model.Offer(std::move(broken), false);
    EXPECT_EQ(offered.Outcome, O::okFailed);
    EXPECT_THROW(std::rethrow_exception(offered.Failure), ESqliteError);
    EXPECT_EQ(Ids(a.Model), (std::vector<std::int64_t>{1, 2}));
}

TEST(ArchiveListModel, TheDatabaseFilterIgnoresCaseAndKeepsTheFirstSpellingMet) {
    TAsks a;
    a.Model.RequestListing("");
    a.Model.Offer(Answer(1, {Row(10, "demo"), Row(9, "Schule"), Row(8, ""), Row(7, "Demo"), Row(6, "Äpfel"),
                             Row(5, "schule")}),
                  false);
    // Names are grouped without regard to case, including Ä and ä, and the spelling first met in
    // listing order wins: "demo" (row 10) comes before "Demo" (row 7). The empty name gets no
    // entry.
    const auto names = a.Model.DatabaseNames();
    std::vector<std::string> shown;
    for (const auto& [key, name] : names) shown.push_back(name);
    EXPECT_EQ(shown, (std::vector<std::string>{"demo", "Schule", "Äpfel"}));
    // DatabaseKey folds the name, so "DEMO" selects rows 10 and 7 in listing order.
    a.Model.Narrow(TArchiveListModel::DatabaseKey("DEMO"));
    EXPECT_EQ(Ids(a.Model), (std::vector<std::int64_t>{10, 7}));
    // RowOf gives a row's visible index, or -1 when the row is filtered out.
    EXPECT_EQ(a.Model.RowOf(7), 1);
    EXPECT_EQ(a.Model.RowOf(9), -1);
    EXPECT_EQ(a.Model.VisibleEntry(1)->Datenbank, "Demo");
    // Indices outside the visible rows give nullptr from VisibleEntry and 0 from VisibleID.
    EXPECT_EQ(a.Model.VisibleEntry(2), nullptr);
    EXPECT_EQ(a.Model.VisibleID(-1), 0);
    a.Model.Narrow(TArchiveListModel::DatabaseKey("äpfel"));
    EXPECT_EQ(Ids(a.Model), (std::vector<std::int64_t>{6}));
    a.Model.Narrow("");
    // The empty key brings back all six rows, including the one with no database.
    EXPECT_EQ(a.Model.VisibleCount(), 6);
}

TEST(ArchiveListModel, ARowReadAgainIsShownOnlyForTheNewestAskAndTheRowStillSelected) {
    TAsks a;
    a.Model.RequestRow(4);
    a.Model.RequestRow(5);
    EXPECT_EQ(a.Rows, (std::vector<std::int64_t>{4, 5}));
    // Braced as generation, row ID, whether the row was read, and the entry.
    TArchiveRowAnswer old{1, 4, true, Row(4, "")};
    // An answer counts only if its generation is the newest row ask and its row is still the
    // selected one (the second argument). Generation 1 is older than the newest ask, 2.
    EXPECT_FALSE(a.Model.OfferRow(old, 5));  // the user moved on
    EXPECT_TRUE(a.Model.RowPending());
    TArchiveRowAnswer now{2, 5, true, Row(5, "")};
    EXPECT_TRUE(a.Model.OfferRow(now, 5));
    EXPECT_FALSE(a.Model.RowPending());
    EXPECT_FALSE(a.Model.OfferRow(now, 5));  // answered already

    a.Model.RequestRow(5);
    EXPECT_FALSE(a.Model.OfferRow(TArchiveRowAnswer{3, 5, false, {}}, 5));  // locked or gone: stays as listed
    a.Model.RequestRow(5);
    EXPECT_FALSE(a.Model.OfferRow(TArchiveRowAnswer{4, 5, true, Row(5, "")}, 6));  // another row selected meanwhile
    a.Model.RequestRow(0);  // nothing selected: nothing asked
    // Four asks reach the keeper (4, 5, 5, 5); the request for ID 0 is never passed on.
    EXPECT_EQ(a.Rows.size(), 4u);
    EXPECT_FALSE(a.Model.RowPending());
}

// With the keeper on a real archive: the rows the model shows are those an
// independent reader of archiv.db finds for the search, newest first.
TEST(ArchiveListModel, WithTheKeeperTheRowsAreTheArchivesNewestMatches) {
    fakes::TTempFolder tmp;
    const auto file = tmp.Path() / "archiv.db";
    {
        // The rows are written in a block so this connection is closed before the keeper opens the
        // file. All three share one time, so "Kurs Juni" coming before "Kurs Mai" follows from it
        // being added later.
        TChatArchive archive(file);
        archive.Open();
        for (const char* q : {"Kurs Mai", "Rechnung", "Kurs Juni"}) {
            TArchiveEntry e = Row(0, "Demo", q);
            e.Zeit = std::chrono::system_clock::from_time_t(1765548000);
            archive.Add(e);
        }
    }
    TArchiveKeeper keeper(file, {}, {});
    keeper.Start();
    ASSERT_TRUE(keeper.WaitIdle(20000));
    TArchiveListModel model([&](const std::string& f, int n) { return keeper.RequestListing(f, n); },
                            [&](std::int64_t id) { return keeper.RequestRow(id); });
    model.RequestListing("Kurs");
    std::optional<TArchiveListing> listing;
    // The keeper's answer arrives asynchronously, so it is polled up to 2000 times, 5 ms apart
    // (about 10 s in all), before the test gives up.
    for (int i = 0; i < 2000 && !listing; ++i) {
        listing = keeper.TakeListing();
        if (!listing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(model.Offer(std::move(*listing), false).Outcome, O::okShown);
    model.Narrow("");
    std::vector<std::string> questions;
    for (int row = 0; row < model.VisibleCount(); ++row) questions.push_back(model.VisibleEntry(row)->Frage);
    EXPECT_EQ(questions, (std::vector<std::string>{"Kurs Juni", "Kurs Mai"}));
    // VisibleRowText is the text a row displays; its question matches the entry's question.
    EXPECT_EQ(model.VisibleRowText(0)->Question, "Kurs Juni");
}
