/*
 * Checks what the SQLite memory store does beyond the shared contract: the columns of its
 * gedaechtnis table, file and folder permissions, sizes counted in characters, directories
 * inferred from deeper rows, rows written by other connections, separate scopes on one file,
 * failure on a file that is not a database, and the MemoryScopeName table. Each test works in its
 * own temporary folder. Some tests open a second raw connection to the same file to read or insert
 * rows without going through the store.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/Sqlite.h"
#include "conversation/SQLiteMemoryStore.h"
#include "tests/memory/StoreFactories.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

// A clock fixed at one instant, so the stored change time is predictable.
class TStoreClock final : public IClock {
public:
    TDateTime Now() const override { return std::chrono::system_clock::from_time_t(1765548000); }
};

}  // namespace

TEST(SQLiteMemoryStore, RowsAsTheTableKeepsThem) {
    // TZ is set to UTC and tzset rereads it, so the formatted change time does not depend on the
    // machine's zone.
    fakes::TScopedEnv tz("TZ", "UTC");
    tzset();
    fakes::TTempFolder tmp;
    TStoreClock clock;
    // The folder "neu" does not exist yet, so the store has to create it along with the file.
    const fs::path file = tmp.Path() / "neu" / "archiv.db";
    TSQLiteMemoryStore store(file, "Kunde_A", clock);
    EXPECT_EQ(store.Description(),
              "SQLite-Datenbank " + file.string() + " (Tabelle gedaechtnis, Bereich Kunde_A)");
    // The scope name lands in the datenbank column. The content is stored with LF endings and
    // without the trailing newline.
    store.WriteFile("/memories/k.md", "eins\r\nzwei\n");
    TSqliteDatabase check(file, TSqliteFileAccess::Shared);
    TSqliteStatement q = check.Prepare("SELECT datenbank, pfad, inhalt, geaendert_am FROM gedaechtnis");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Text(0), "Kunde_A");
    EXPECT_EQ(q.Text(1), "/memories/k.md");
    EXPECT_EQ(q.Text(2), "eins\nzwei");
    EXPECT_EQ(q.Text(3), "2025-12-12 14:00:00");
    EXPECT_FALSE(q.Step());
    // The database file may be read only by its owner (0600), and so may the folder created for it
    // (0700).
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SQLiteMemoryStore, SizesAreCharactersAndDeepRowsGiveDirectories) {
    fakes::TTempFolder tmp;
    TSQLiteMemoryStore store(tmp.Path() / "archiv.db", "db");
    // "äöü" is six bytes in UTF-8, yet the listing reports size 3, because sizes count characters.
    store.WriteFile("/memories/ordner/unter/datei.md", "äöü");
    std::vector<TMemoryEntry> entries;
    // At depth 2 from /memories only the two inferred directories appear, each with size 4096;
    // depth 5 adds the file as the third entry.
    store.ListEntries("/memories", entries, 2);
    EXPECT_EQ(entries, (std::vector<TMemoryEntry>{{"/memories/ordner", 4096, true},
                                                  {"/memories/ordner/unter", 4096, true}}));
    entries.clear();
    store.ListEntries("/memories", entries, 5);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2], (TMemoryEntry{"/memories/ordner/unter/datei.md", 3, false}));
    EXPECT_TRUE(store.DirectoryExists("/memories/ordner/unter"));
    EXPECT_FALSE(store.DirectoryExists("/memories/ordner/unter/datei.md"));
}

TEST(SQLiteMemoryStore, RowsOfOtherToolsReadWithLf) {
    fakes::TTempFolder tmp;
    TSQLiteMemoryStore store(tmp.Path() / "archiv.db", "db");
    TSqliteDatabase raw(tmp.Path() / "archiv.db", TSqliteFileAccess::Private);
    // The rows are inserted by another connection: one text with a CR LF and a lone CR, and one
    // with NULL content.
    raw.Execute("INSERT INTO gedaechtnis (datenbank, pfad, inhalt, geaendert_am) VALUES "
                "('db', '/memories/fremd.md', 'a' || char(13) || char(10) || 'b' || char(13) || 'c', 'x'),"
                "('db', '/memories/leer.md', NULL, 'x')");
    EXPECT_EQ(store.ReadFile("/memories/fremd.md"), "a\nb\nc");
    EXPECT_EQ(store.ReadFile("/memories/leer.md"), "");
    std::vector<TMemoryEntry> entries;
    store.ListEntries("/memories", entries, 1);
    // The listed size 6 counts the stored characters, a CR LF b CR c; the normalised text that is
    // read has only 5, so sizes come from the row and not from the read result. NULL content lists
    // as 0.
    EXPECT_EQ(entries, (std::vector<TMemoryEntry>{{"/memories/fremd.md", 6, false}, {"/memories/leer.md", 0, false}}));
}

// Two stores share one file under different scopes. a's file is invisible to b, and b's directory
// delete and rename leave a's row alone.
TEST(SQLiteMemoryStore, ScopesAreSeparate) {
    fakes::TTempFolder tmp;
    TSQLiteMemoryStore a(tmp.Path() / "archiv.db", "a");
    TSQLiteMemoryStore b(tmp.Path() / "archiv.db", "b");
    a.WriteFile("/memories/x.md", "von a");
    EXPECT_FALSE(b.FileExists("/memories/x.md"));
    b.WriteFile("/memories/x.md", "von b");
    b.DeleteDirectory("/memories/d");
    b.Rename("/memories/x.md", "/memories/y.md");
    EXPECT_EQ(a.ReadFile("/memories/x.md"), "von a");
    EXPECT_EQ(b.ReadFile("/memories/y.md"), "von b");
}

// Also when the store does not wait for locks: only a lock is waited for beside.
TEST(SQLiteMemoryStore, NotADatabaseFailsInTheConstructor) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "archiv.db";
    {
        FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("das ist keine Datenbank, sondern ein Text von mehr als hundert Zeichen Länge, damit SQLite "
                   "ihn nicht für eine leere Datei hält.",
                   f);
        std::fclose(f);
    }
    // An unusable file fails right in the constructor with ESqliteError, with or without an
    // opened-event callback, and so does a path that is a folder.
    EXPECT_THROW(TSQLiteMemoryStore(file, "db"), ESqliteError);
    EXPECT_THROW(TSQLiteMemoryStore(file, "db", [](std::exception_ptr) {}), ESqliteError);
    EXPECT_THROW(TSQLiteMemoryStore(tmp.Path(), "db", [](std::exception_ptr) {}), ESqliteError);  // a folder
}

// Umlauts and ß become two-letter spellings. Inner spaces, dots, colons and slashes become '_',
// and outer spaces are trimmed. Tabs and other unmapped characters are dropped, and letters,
// digits, '-' and '_' are kept. An empty result falls back to "standard", so "Müller.Groß" gives
// "Mueller_Gross" and "é" gives "standard".
TEST(MemoryScopeName, Table) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "standard"},       {"   ", "standard"},      {"§$%&", "standard"},     {"Ärger", "Aerger"},
        {"Müller.Groß", "Mueller_Gross"}, {"a:b", "a_b"}, {" VEXO Demo ", "VEXO_Demo"}, {"x/y\\z", "x_y_z"},
        {"ÖÜöäü-_09", "OeUeoeaeue-_09"}, {"t\tab", "tab"}, {"é", "standard"},
    };
    for (const auto& c : cases) EXPECT_EQ(MemoryScopeName(c.in), c.out) << c.in;
}
