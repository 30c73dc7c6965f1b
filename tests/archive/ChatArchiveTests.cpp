/*
 * Tests the chat archive against a real SQLite file in a temporary folder. It checks IDs that grow
 * and are never reused, the round trip of every field, search across question, answer and file
 * list, tolerance of rows written by other tools, file and folder permissions, and sharing the
 * file with the memory store. The fixture opens the archive in a Quarvel3 subfolder before each
 * test. Turn fills every field with fixed values, so a test sets only what it checks.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/Sqlite.h"
#include "archive/ChatArchive.h"
#include "conversation/SQLiteMemoryStore.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

TArchiveEntry Turn(const std::string& frage, const std::string& antwort, const std::string& dateien = {}) {
    TArchiveEntry e;
    // 1765548000 seconds after the epoch is 2025-12-12 14:00 UTC. That is the 15:00 local text the
    // Berlin time check expects.
    e.Zeit = std::chrono::system_clock::from_time_t(1765548000);
    e.GespraechID = "g-1";
    e.Frage = frage;
    e.Antwort = antwort;
    e.Datenbank = "Demo";
    e.Benutzer = "admin";
    e.Modell = "Claude Sonnet";
    e.Werkzeuge = "search_objects,memory";
    e.Dateien = dateien;
    e.DauerMs = 1234;
    e.TokenIn = 5000;
    e.TokenOut = 321;
    return e;
}

class ChatArchive : public ::testing::Test {
protected:
    void SetUp() override { archive_.Open(); }
    std::vector<std::string> Questions(const std::string& filter, int max = 500) {
        std::vector<std::string> out;
        for (const TArchiveEntry& e : archive_.List(filter, max)) out.push_back(e.Frage);
        return out;
    }
    fakes::TTempFolder tmp_;
    TChatArchive archive_{tmp_.Path() / "Quarvel3" / "archiv.db"};
};

using Texts = std::vector<std::string>;

// IDs run 1 and 2; after 2 is deleted the next add still gets 3. Deleting the absent ID 99 raises
// nothing, and two rows remain.
TEST_F(ChatArchive, IdsGrowAndAreNotReused) {
    EXPECT_EQ(archive_.Add(Turn("eins", "a")), 1);
    EXPECT_EQ(archive_.Add(Turn("zwei", "b")), 2);
    archive_.Delete(2);
    archive_.Delete(99);  // no error for a missing row
    EXPECT_EQ(archive_.Add(Turn("drei", "c")), 3);
    EXPECT_EQ(archive_.Count(), 2);
}

TEST_F(ChatArchive, RowsReadBackUnchanged) {
    // Fixing the zone and calling tzset makes the local-time text predictable for the raw check
    // below.
    fakes::TScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    TArchiveEntry in = Turn("Welche Kurse beginnen im Mai?", "| Kurs |\n|---|\n| Excel |", "/tmp/a.xlsx\n/tmp/b.docx");
    in.ID = 77;  // ignored
    in.Fehler = "Zeitüberschreitung";
    const std::int64_t id = archive_.Add(in);
    TArchiveEntry out;
    ASSERT_TRUE(archive_.Get(id, out));
    in.ID = id;
    EXPECT_EQ(out.ID, in.ID);
    EXPECT_EQ(out.Zeit, in.Zeit);
    EXPECT_EQ(out.GespraechID, in.GespraechID);
    EXPECT_EQ(out.Frage, in.Frage);
    EXPECT_EQ(out.Antwort, in.Antwort);
    EXPECT_EQ(out.Datenbank, in.Datenbank);
    EXPECT_EQ(out.Benutzer, in.Benutzer);
    EXPECT_EQ(out.Modell, in.Modell);
    EXPECT_EQ(out.Werkzeuge, in.Werkzeuge);
    EXPECT_EQ(out.Dateien, in.Dateien);
    EXPECT_EQ(out.DauerMs, in.DauerMs);
    EXPECT_EQ(out.TokenIn, in.TokenIn);
    EXPECT_EQ(out.TokenOut, in.TokenOut);
    EXPECT_EQ(out.Fehler, in.Fehler);
    // The stored text is local time.
    TSqliteDatabase raw(archive_.FileName(), TSqliteFileAccess::Private);
    TSqliteStatement q = raw.Prepare("SELECT zeit FROM archiv");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Text(0), "2025-12-12 15:00:00");
}

TEST_F(ChatArchive, GetOfAMissingOrDeletedRow) {
    const std::int64_t id = archive_.Add(Turn("eins", "a"));
    archive_.Delete(id);
    TArchiveEntry out = Turn("vorher", "gefüllt");
    // Get returns false for a deleted row and resets the output entry: the prefilled question and
    // ID are cleared, not left in place.
    EXPECT_FALSE(archive_.Get(id, out));
    EXPECT_EQ(out.Frage, "");
    EXPECT_EQ(out.ID, 0);
}

TEST_F(ChatArchive, FilterTable) {
    archive_.Add(Turn("Teilnehmer im Excel-Kurs", "Es sind 12."));
    archive_.Add(Turn("Rechnungen für März", "Drei offene RECHNUNGEN."));
    archive_.Add(Turn("Export bitte", "Erledigt.", "/home/u/Dokumente/Quarvel3/Liste_Mai.xlsx"));
    archive_.Add(Turn("Rabatt 10% möglich?", "Ja."));
    const struct {
        const char* filter;
        Texts questions;
    } cases[] = {
        {"", {"Rabatt 10% möglich?", "Export bitte", "Rechnungen für März", "Teilnehmer im Excel-Kurs"}},
        {"   ", {"Rabatt 10% möglich?", "Export bitte", "Rechnungen für März", "Teilnehmer im Excel-Kurs"}},
        {"%", {"Rabatt 10% möglich?", "Export bitte", "Rechnungen für März", "Teilnehmer im Excel-Kurs"}},
        {"excel", {"Teilnehmer im Excel-Kurs"}},
        {"  EXCEL-kurs ", {"Teilnehmer im Excel-Kurs"}},
        {"rechnungen", {"Rechnungen für März"}},  // question and answer, one row
        {"offene", {"Rechnungen für März"}},      // in the answer
        {"liste_mai", {"Export bitte"}},          // in the file list
        {"10%", {"Rabatt 10% möglich?"}},
        {"1_%", {"Rabatt 10% möglich?", "Teilnehmer im Excel-Kurs"}},  // "_" and "%" are wildcards
        {"nirgends", {}},
    };
    // The filter is trimmed, ignores case and is matched against question, answer and files, with
    // results newest first. "%" and "_" act as LIKE wildcards, so "1_%" finds "10%" in one
    // question and "12." in another row's answer.
    for (const auto& c : cases) EXPECT_EQ(Questions(c.filter), c.questions) << "'" << c.filter << "'";
    EXPECT_EQ(Questions("", 2), (Texts{"Rabatt 10% möglich?", "Export bitte"}));
    // A cap of 0 or below gives no rows instead of all of them.
    EXPECT_TRUE(Questions("", 0).empty());
    EXPECT_TRUE(Questions("", -1).empty());
}

TEST_F(ChatArchive, ForeignRowsReadBackSafely) {
    TSqliteDatabase raw(archive_.FileName(), TSqliteFileAccess::Private);
    // Rows inserted by another tool, with a German-style time, an impossible date and an ISO "T"
    // time, must still read back.
    raw.Execute(
        "INSERT INTO archiv (zeit, frage) VALUES ('12.12.2025 14:00', 'fremd');"
        "INSERT INTO archiv (zeit, frage) VALUES ('2025-02-30 10:00:00', 'kein Tag');"
        "INSERT INTO archiv (zeit, frage, dauer_ms, antwort) VALUES ('2025-12-12T14:00:00', 'mit T', NULL, NULL)");
    const std::vector<TArchiveEntry> rows = archive_.List("", 10);
    ASSERT_EQ(rows.size(), 3u);
    for (const TArchiveEntry& e : rows) {
        // Unreadable times come back as the default time, and NULL duration and answer as 0 and
        // empty text.
        EXPECT_EQ(e.Zeit, TDateTime{}) << e.Frage;
        EXPECT_EQ(e.DauerMs, 0);
        EXPECT_EQ(e.Antwort, "");
    }
}

// Every year the time text allows reads back as written, through the archive
// and back into it; the rows are written by another tool (the text as it stands).
TEST_F(ChatArchive, EveryYearReadsBackAsWritten) {
    // The years reach around 1677-09-21 and 2262-04-12, near the ends of the range a signed 64-bit
    // nanosecond count from 1970 can hold, and out to year 1 and year 9999.
    const char* const times[] = {"0001-01-01 00:00:00", "1000-01-02 03:04:05", "1677-09-21 00:12:43",
                                 "1678-01-01 00:00:00", "2261-12-31 23:59:59", "2262-04-12 00:00:00",
                                 "4052-01-02 03:04:05", "9999-12-31 23:59:59"};
    TSqliteDatabase raw(archive_.FileName(), TSqliteFileAccess::Private);
    for (const char* t : times)
        raw.Execute(std::string("INSERT INTO archiv (zeit, frage) VALUES ('") + t + "', '" + t + "')");
    for (const TArchiveEntry& e : archive_.List("", 100)) {
        EXPECT_EQ(FormatArchiveTime(e.Zeit), e.Frage);
        EXPECT_NE(e.Zeit, TArchiveTime{}) << e.Frage;
        // Stored again (as the waiting turns are): the same text.
        TArchiveEntry again;
        // The entry is written again through Add, and the raw text of the new row must equal the
        // original.
        ASSERT_TRUE(archive_.Get(archive_.Add(e), again));
        TSqliteStatement zeit = raw.Prepare("SELECT zeit FROM archiv WHERE id = :id");
        zeit.Bind(":id", again.ID);
        ASSERT_TRUE(zeit.Step());
        EXPECT_EQ(zeit.Text(0), e.Frage);
        zeit.Reset();
    }
    // Year 0 and February 30 parse to the default time instead of a shifted date.
    EXPECT_EQ(ParseArchiveTime("0000-01-01 00:00:00"), TArchiveTime{});
    EXPECT_EQ(ParseArchiveTime("4052-02-30 00:00:00"), TArchiveTime{});
}

TEST_F(ChatArchive, FileIsPrivate) {
    archive_.Add(Turn("eins", "a"));
    struct stat st{};
    ASSERT_EQ(::stat(archive_.FileName().c_str(), &st), 0);
    // The database file is readable only by its owner, and its Quarvel3 folder only by its owner
    // as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(archive_.FileName().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ChatArchiveOpen, NarrowsAnOldFileAndRefusesWhatIsNoDatabase) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "archiv.db";
    {
        TSqliteDatabase old(file, TSqliteFileAccess::Shared);
        old.Execute("CREATE TABLE t(x)");
    }
    ::chmod(file.c_str(), 0644);
    // The file is an SQLite database without the archive table, opened up to 0644. Constructing
    // does not open it; Add before Open throws; Open narrows the file back to 0600.
    TChatArchive archive(file);
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_THROW(archive.Add(Turn("x", "y")), ESqliteError);
    archive.Open();
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const fs::path text = tmp.Path() / "text.db";
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("Dies ist keine SQLite-Datenbank, sondern ein gewöhnlicher Text mit mehr als hundert Zeichen darin.",
               f);
    std::fclose(f);
    TChatArchive broken(text);
    // Plain text fails to open with an SQLite error and leaves the archive closed.
    EXPECT_THROW(broken.Open(), ESqliteError);
    EXPECT_FALSE(broken.IsOpen());

    fs::create_symlink(file, tmp.Path() / "link.db");
    TChatArchive linked(tmp.Path() / "link.db");
    // A path through a symlink is refused with the program's own error type.
    EXPECT_THROW(linked.Open(), EQuarvel);
}

// The archive and the memory store share archiv.db through two connections on
// one thread; neither may find the file busy because of the other.
TEST(SharedArchiveFile, ArchiveAndMemoryStoreInterleave) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "archiv.db";
    TChatArchive archive(file);
    archive.Open();
    TSQLiteMemoryStore store(file, "Demo");
    for (int i = 0; i < 20; ++i) {
        archive.Add(Turn("Frage " + std::to_string(i), "Antwort"));
        store.WriteFile("/memories/n" + std::to_string(i % 3) + ".md", "Stand " + std::to_string(i));
        // The search "frage" is capped at 5, so the count grows 1 to 5 and then stays at 5.
        EXPECT_EQ(archive.List("frage", 5).size(), std::min(i + 1, 5));
        std::vector<TMemoryEntry> entries;
        store.ListEntries("/memories", entries, 2);
        store.Rename("/memories/n0.md", "/memories/tmp.md");
        store.Rename("/memories/tmp.md", "/memories/n0.md");
        TArchiveEntry e;
        // No row is ever deleted, so turn i has ID i+1. Deleting i+1000 always hits no row.
        EXPECT_TRUE(archive.Get(i + 1, e));
        archive.Delete(i + 1000);
    }
    EXPECT_EQ(archive.Count(), 20);
    // The last write to n1.md happened at i = 19, since 19 % 3 is 1.
    EXPECT_EQ(store.ReadFile("/memories/n1.md"), "Stand 19");
}

}  // namespace
