/*
 * Exercises the SQLite wrapper against files in a temporary folder. A TSqliteDatabase opens the
 * file and prepares TSqliteStatement objects, which bind named parameters, run or step, and read
 * columns by name or index. Failures surface as ESqliteError. The tests also check that a
 * statement can be used again after Run and after a failure, that finished or reset statements
 * release their read, and that a TSqliteTransaction rolls back when it is destroyed without
 * Commit.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "common/Sqlite.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

TEST(Sqlite, NamedParametersAndColumnsByName) {
    fakes::TTempFolder tmp;
    TSqliteDatabase db(tmp.Path() / "t.db", TSqliteFileAccess::Private);
    db.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, wert INTEGER)");
    TSqliteStatement insert = db.Prepare("INSERT INTO t (name, wert) VALUES (:name, :wert)");
    // The string is built with an explicit length so the embedded NUL and the bytes after it are
    // part of the value. The shift to 1<<40 checks a value past 32 bits.
    insert.Bind(":name", std::string("Grüße\0mit Null", 15)).Bind(":wert", std::int64_t{1} << 40).Run();
    EXPECT_EQ(db.LastInsertRowId(), 1);
    insert.BindNull(":name").Bind(":wert", 7).Run();  // the same statement again after its reset
    EXPECT_EQ(db.Changes(), 1);
    // The column is aliased as "Name" but read as "name" and "WERT". The test expects column
    // lookup by name to ignore case.
    TSqliteStatement q = db.Prepare("SELECT name AS Name, wert FROM t ORDER BY id");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Text("name"), std::string("Grüße\0mit Null", 15));
    EXPECT_EQ(q.Int64("WERT"), std::int64_t{1} << 40);
    ASSERT_TRUE(q.Step());
    EXPECT_TRUE(q.IsNull("name"));
    // A NULL column reads as an empty string through Text, so only IsNull tells the two apart.
    EXPECT_EQ(q.Text("name"), "");
    EXPECT_FALSE(q.Step());
    // An unknown column name, an unknown parameter name and SQL that does not parse each throw
    // ESqliteError.
    EXPECT_THROW(q.Text("fehlt"), ESqliteError);
    EXPECT_THROW(insert.Bind(":fehlt", 1), ESqliteError);
    EXPECT_THROW(db.Prepare("SELEKT 1"), ESqliteError);
}

TEST(Sqlite, ErrorsAreGermanAndKeepSqlitesTextForTheLog) {
    fakes::TTempFolder tmp;
    TSqliteDatabase db(tmp.Path() / "t.db", TSqliteFileAccess::Private);
    db.Execute("CREATE TABLE t (x TEXT NOT NULL UNIQUE)");
    db.Execute("INSERT INTO t VALUES ('a')");
    TSqliteStatement insert = db.Prepare("INSERT INTO t VALUES (:x)");
    insert.Bind(":x", "a");
    try {
        insert.Run();
        FAIL();
    } catch (const ESqliteError& e) {
        EXPECT_STREQ(e.what(), "Datenbankfehler in „t.db“: Eine Regel der Datenbank wurde verletzt.");
        EXPECT_EQ(e.LibraryText(), "UNIQUE constraint failed: t.x");
        EXPECT_EQ(LogText(e), std::string(e.what()) + " [UNIQUE constraint failed: t.x]");
        EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT_UNIQUE);
    }
    // The same statement is bound again and run after the failed Run, so the failure must have
    // left it reset.
    insert.Bind(":x", "b").Run();  // usable after the failure
}

TEST(Sqlite, FinishedStatementsLeaveNoLockBehind) {
    fakes::TTempFolder tmp;
    TSqliteDatabase a(tmp.Path() / "t.db", TSqliteFileAccess::Private);
    // Two connections share one file. Each insert through b can only go ahead if a holds no read
    // lock at that moment.
    TSqliteDatabase b(tmp.Path() / "t.db", TSqliteFileAccess::Private);
    a.Execute("CREATE TABLE t (x)");
    a.Execute("INSERT INTO t VALUES (1), (2)");
    {
        TSqliteStatement q = a.Prepare("SELECT x FROM t");
        while (q.Step()) {
        }
        // Read to the end: reset, so b may write at once.
        b.Execute("INSERT INTO t VALUES (3)");
        TSqliteStatement partial = a.Prepare("SELECT x FROM t");
        ASSERT_TRUE(partial.Step());
        // A statement stepped only part way keeps its read open; Reset is what lets b write on the
        // next line.
        partial.Reset();
        b.Execute("INSERT INTO t VALUES (4)");
    }
    TSqliteStatement count = b.Prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count.Step());
    // A count of 4 shows that both inserts made through b landed.
    EXPECT_EQ(count.Int64(0), 4);
}

TEST(Sqlite, TransactionRollsBackWithoutCommit) {
    fakes::TTempFolder tmp;
    TSqliteDatabase db(tmp.Path() / "t.db", TSqliteFileAccess::Private);
    db.Execute("CREATE TABLE t (x)");
    try {
        // tr is destroyed during unwinding without Commit. That rolls back the insert of 1, so
        // group_concat later sees only "2".
        TSqliteTransaction tr(db);
        db.Execute("INSERT INTO t VALUES (1)");
        throw std::runtime_error("abbrechen");
    } catch (const std::runtime_error&) {
    }
    {
        TSqliteTransaction tr(db);
        db.Execute("INSERT INTO t VALUES (2)");
        tr.Commit();
    }
    TSqliteStatement q = db.Prepare("SELECT group_concat(x) FROM t");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Text(0), "2");
}
