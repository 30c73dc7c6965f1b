// SQLite's result codes reach the user in German; SQLite's own words stay for
// the log. Against a real second process that holds the file locked, too.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>

#include "common/Sqlite.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

// Each row pairs a result code with the exact German text expected for it. The extended codes
// SQLITE_BUSY_SNAPSHOT, SQLITE_IOERR_WRITE and SQLITE_CONSTRAINT_UNIQUE are listed so their texts
// are checked, not only their primary codes. Code 99 has no text of its own and must come back
// with its number in the message.
TEST(SqliteGerman, ResultCodesInGerman) {
    const struct {
        int Code;
        const char* Text;
    } cases[] = {
        {SQLITE_BUSY, "Die Datenbank ist von einem anderen Programm gesperrt."},
        {SQLITE_BUSY_SNAPSHOT, "Die Datenbank ist von einem anderen Programm gesperrt."},
        {SQLITE_LOCKED, "Eine Tabelle der Datenbank ist gesperrt."},
        {SQLITE_READONLY, "Die Datenbank kann nur gelesen, nicht geschrieben werden."},
        {SQLITE_IOERR_WRITE, "Die Datenbankdatei konnte nicht gelesen oder geschrieben werden (Fehler des Datenträgers)."},
        {SQLITE_CORRUPT, "Die Datenbankdatei ist beschädigt."},
        {SQLITE_FULL, "Der Datenträger ist voll."},
        {SQLITE_CANTOPEN, "Die Datenbankdatei kann nicht geöffnet werden."},
        {SQLITE_CONSTRAINT_UNIQUE, "Eine Regel der Datenbank wurde verletzt."},
        {SQLITE_NOTADB, "Die Datei ist keine Datenbank."},
        {SQLITE_NOMEM, "Für die Datenbank reicht der Arbeitsspeicher nicht."},
        {SQLITE_ERROR, "Die Anweisung passt nicht zur Datenbank."},
        {99, "Unbekannter Fehler der Datenbank (Code 99)."},
    };
    // The code is streamed after the check so that a failing row names the code it was testing.
    for (const auto& c : cases) EXPECT_EQ(SqliteResultText(c.Code), c.Text) << c.Code;
}

TEST(SqliteGerman, ALockedArchiveSaysSoInGerman) {
    fakes::TTempFolder tmp;
    const auto file = tmp.Path() / "archiv.db";
    { TSqliteDatabase(file, TSqliteFileAccess::Private).Execute("CREATE TABLE archiv (frage TEXT)"); }
    fakes::TSqliteLockHolder lock(file);
    ASSERT_TRUE(lock.Held());
    const std::atomic<bool> noWait{true};
    try {
        // The constructor's third argument is the noWait flag. With it set, the insert below must
        // end in ESqliteError while the lock holds; reaching FAIL means the lock was never met.
        TSqliteDatabase db(file, TSqliteFileAccess::Private, &noWait);
        db.Execute("INSERT INTO archiv VALUES ('Frage')");
        FAIL() << "the lock was not met";
    } catch (const ESqliteError& e) {
        // what() holds the file name and the German text. LibraryText keeps SQLite's own message.
        // LogText joins the two, with the library text in brackets.
        EXPECT_STREQ(e.what(), "Datenbankfehler in „archiv.db“: Die Datenbank ist von einem anderen Programm gesperrt.");
        EXPECT_TRUE(e.IsLocked());
        EXPECT_EQ(e.LibraryText(), "database is locked");
        EXPECT_EQ(LogText(e), std::string(e.what()) + " [database is locked]");
    }
}
