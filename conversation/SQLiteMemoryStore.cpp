/*
 * Keeps memory files as rows of one SQLite table, keyed by scope and virtual path, so a directory
 * exists only as the path prefix of stored rows. Each public operation runs inside Guarded, takes
 * the connection from Db() and validates its paths with CheckedPath; writes and moves repeat the
 * shared checks inside a transaction before they change rows. Whole subtrees are selected as the
 * range from "<dir>/" up to "<dir>0". With an opener, the connection may be missing at first, and
 * Db() takes over what the background wait opened.
 */
#include "conversation/SQLiteMemoryStore.h"

#include <fmt/format.h>
#include <map>

#include "common/Text.h"

namespace quarvel {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS gedaechtnis ( id INTEGER PRIMARY KEY AUTOINCREMENT, datenbank TEXT NOT NULL, "
    "pfad TEXT NOT NULL, inhalt TEXT, geaendert_am TEXT NOT NULL, UNIQUE(datenbank, pfad))";

// The bounds of every path below a directory in the binary order.
std::string LowerBound(const std::string& directory) { return directory + "/"; }
// '0' is the byte right after '/', so for "/memories/a" the range takes "/memories/a/x" but not
// "/memories/ab" or "/memories/a0", which sort at or above "/memories/a0".
std::string UpperBound(const std::string& directory) { return directory + "0"; }

// Code points, the unit of SQLite's substr() on text.
std::int64_t CodePoints(std::string_view text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "/memories/ä" gives
    // 11 code points for its 12 bytes.
    std::int64_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

TSQLiteMemoryStore::TSQLiteMemoryStore(std::filesystem::path fileName, std::string scope, IClock& clock)
    : fileName_(std::move(fileName)), scope_(std::move(scope)), clock_(clock) {
    // Without an opener, Db() never retries a failed open and Guarded passes lock errors through
    // unchanged.
    connection_ = Connect(fileName_, nullptr);
}

TSQLiteMemoryStore::TSQLiteMemoryStore(std::filesystem::path fileName, std::string scope, TOpenedEvent opened,
                                       IClock& clock)
    : fileName_(std::move(fileName)), scope_(std::move(scope)), clock_(clock) {
    opener_ = std::make_unique<TLockWaitOpener>(
        [this](const std::atomic<bool>* cancelWait) { return Connect(fileName_, cancelWait); }, std::move(opened));
    // Take may give null while the file is locked; connection_ then stays null and Db() asks the
    // opener again on each later operation.
    connection_ = opener_->Take();
    if (connection_) connection_->SetShortLockWait(kShortLockWaitMs);
}

TSQLiteMemoryStore::~TSQLiteMemoryStore() = default;

std::unique_ptr<TSqliteDatabase> TSQLiteMemoryStore::Connect(const std::filesystem::path& fileName,
                                                             const std::atomic<bool>* cancelWait) {
    auto db = std::make_unique<TSqliteDatabase>(fileName, TSqliteFileAccess::Private, cancelWait);
    // Run on every connect; IF NOT EXISTS leaves an existing table as it is.
    db->Execute(kSchema);
    // The operations run on their user's thread, where a lock that comes up
    // later is waited for as usual (or only a moment, see the constructor).
    db->SetLockWait(nullptr);
    return db;
}

std::string TSQLiteMemoryStore::LockedError() const {
    return "Die Gedächtnisdatenbank „" + fileName_.filename().string() +
           "“ ist von einem anderen Programm gesperrt. Bitte später erneut versuchen.";
}

TSqliteDatabase& TSQLiteMemoryStore::Db() {
    if (!connection_ && opener_) {
        connection_ = opener_->Take();
        if (connection_) connection_->SetShortLockWait(kShortLockWaitMs);
    }
    if (!connection_) throw EMemoryStore(LockedError());
    return *connection_;
}

template <typename F>
auto TSQLiteMemoryStore::Guarded(F&& operation) {
    try {
        return operation();
    } catch (const ESqliteError& e) {
        // Only the store that must never wait turns a lock into its own error.
        if (!opener_ || !e.IsLocked()) throw;
        throw EMemoryStore(LockedError());
    }
}

std::string TSQLiteMemoryStore::Now() const { return FormatLocalDateTime(clock_.Now()); }

std::string TSQLiteMemoryStore::Description() {
    return fmt::format("SQLite-Datenbank {} (Tabelle gedaechtnis, Bereich {})", fileName_.string(), scope_);
}

// Rows exist only for files, so a match here means the path is a file.
bool TSQLiteMemoryStore::HasRow(const std::string& normalized) {
    TSqliteStatement q =
        Db().Prepare("SELECT 1 FROM gedaechtnis WHERE datenbank = :scope AND pfad = :pfad LIMIT 1");
    q.Bind(":scope", scope_).Bind(":pfad", normalized);
    const bool found = q.Step();
    q.Reset();
    return found;
}

bool TSQLiteMemoryStore::HasRowsBelow(const std::string& normalized) {
    TSqliteStatement q = Db().Prepare(
        "SELECT 1 FROM gedaechtnis WHERE datenbank = :scope AND pfad >= :von AND pfad < :bis LIMIT 1");
    q.Bind(":scope", scope_).Bind(":von", LowerBound(normalized)).Bind(":bis", UpperBound(normalized));
    const bool found = q.Step();
    q.Reset();
    return found;
}

bool TSQLiteMemoryStore::FileExists(const std::string& path) {
    return Guarded([&] { return HasRow(CheckedPath(path)); });
}

bool TSQLiteMemoryStore::DirectoryExists(const std::string& path) {
    return Guarded([&] {
        const std::string p = CheckedPath(path);
        if (p == kMemoryRoot) return true;
        // A path with its own row is a file, never a directory; otherwise it is a directory
        // exactly when some row lies in its range.
        if (HasRow(p)) return false;
        return HasRowsBelow(p);
    });
}

std::string TSQLiteMemoryStore::ReadFile(const std::string& path) {
    return Guarded([&] {
        const std::string p = CheckedPath(path);
        TSqliteStatement q =
            Db().Prepare("SELECT inhalt FROM gedaechtnis WHERE datenbank = :scope AND pfad = :pfad LIMIT 1");
        q.Bind(":scope", scope_).Bind(":pfad", p);
        if (!q.Step()) throw EMemoryStore("The path " + p + " does not exist");
        // Rows written by other tools may hold CR LF; the memory tool's edits need LF.
        std::string text = MemoryTextToLf(q.Text(0));
        q.Reset();
        return text;
    });
}

void TSQLiteMemoryStore::WriteFile(const std::string& path, const std::string& text) {
    Guarded([&] {
        const std::string p = CheckedPath(path);
        std::string content = MemoryTextToLf(text);
        // Stored text has LF breaks and no final LF, the form ReadFile hands back after its own
        // conversion.
        RemoveFinalLf(content);
        TSqliteTransaction transaction(Db());
        // The shared checks run after the transaction has begun, so they and the write are
        // committed together, and Commit is reached only when none of them threw.
        CheckWritable(p);
        const std::string now = Now();
        TSqliteStatement update = Db().Prepare(
            "UPDATE gedaechtnis SET inhalt = :inhalt, geaendert_am = :jetzt WHERE datenbank = :scope AND pfad = :pfad");
        update.Bind(":inhalt", content).Bind(":jetzt", now).Bind(":scope", scope_).Bind(":pfad", p).Run();
        // No changed row means none exists yet for this scope and path, so one is inserted;
        // UNIQUE(datenbank, pfad) keeps a single row per path.
        if (Db().Changes() == 0) {
            TSqliteStatement insert = Db().Prepare(
                "INSERT INTO gedaechtnis (datenbank, pfad, inhalt, geaendert_am) VALUES (:scope, :pfad, :inhalt, :jetzt)");
            insert.Bind(":scope", scope_).Bind(":pfad", p).Bind(":inhalt", content).Bind(":jetzt", now).Run();
        }
        transaction.Commit();
    });
}

void TSQLiteMemoryStore::DeleteFile(const std::string& path) {
    Guarded([&] {
        // A file that does not exist is not an error here; the statement just removes no row.
        TSqliteStatement del = Db().Prepare("DELETE FROM gedaechtnis WHERE datenbank = :scope AND pfad = :pfad");
        del.Bind(":scope", scope_).Bind(":pfad", CheckedPath(path)).Run();
    });
}

void TSQLiteMemoryStore::DeleteDirectory(const std::string& path) {
    Guarded([&] {
        const std::string p = CheckedPath(path);
        CheckDeletableDirectory(p);
        TSqliteStatement del =
            Db().Prepare("DELETE FROM gedaechtnis WHERE datenbank = :scope AND pfad >= :von AND pfad < :bis");
        // Only rows of this scope inside the range go; siblings such as "/memories/ab" for
        // directory "/memories/a" stay.
        del.Bind(":scope", scope_).Bind(":von", LowerBound(p)).Bind(":bis", UpperBound(p)).Run();
    });
}

void TSQLiteMemoryStore::Rename(const std::string& oldPath, const std::string& newPath) {
    Guarded([&] {
        const std::string from = CheckedPath(oldPath);
        const std::string to = CheckedPath(newPath);
        TSqliteTransaction transaction(Db());
        CheckRename(from, to);
        const std::string now = Now();
        // A row at the source means a file, moved by one exact update; otherwise the source is a
        // directory and every row below it gets the new prefix.
        if (HasRow(from)) {
            TSqliteStatement move = Db().Prepare(
                "UPDATE gedaechtnis SET pfad = :neu, geaendert_am = :jetzt WHERE datenbank = :scope AND pfad = :alt");
            move.Bind(":neu", to).Bind(":jetzt", now).Bind(":scope", scope_).Bind(":alt", from).Run();
        } else {
            TSqliteStatement move = Db().Prepare(
                "UPDATE gedaechtnis SET pfad = :neu || substr(pfad, :altlen + 1), geaendert_am = :jetzt "
                "WHERE datenbank = :scope AND pfad >= :von AND pfad < :bis");
            // Example: from "/memories/a" (11 code points) to "/memories/b", substr(pfad, 12) of
            // "/memories/a/x.md" is "/x.md", giving "/memories/b/x.md"; the length is counted in
            // code points because substr counts characters in text.
            move.Bind(":neu", to)
                .Bind(":altlen", CodePoints(from))
                .Bind(":jetzt", now)
                .Bind(":scope", scope_)
                .Bind(":von", LowerBound(from))
                .Bind(":bis", UpperBound(from))
                .Run();
        }
        transaction.Commit();
    });
}

void TSQLiteMemoryStore::ListEntries(const std::string& path, std::vector<TMemoryEntry>& entries, int maxDepth) {
    Guarded([&] {
        const std::string p = CheckedPath(path);
        TSqliteStatement q = Db().Prepare(
            "SELECT pfad, LENGTH(inhalt) AS laenge FROM gedaechtnis WHERE datenbank = :scope AND pfad >= :von AND "
            "pfad < :bis");
        q.Bind(":scope", scope_).Bind(":von", LowerBound(p)).Bind(":bis", UpperBound(p));
        // The map merges directory entries that several rows share, such as "/memories/a" for both
        // "/memories/a/x" and "/memories/a/y".
        std::map<std::string, TMemoryEntry> found;
        while (q.Step()) {
            const std::string row = q.Text(0);
            const std::int64_t length = q.Int64(1);
            const std::vector<std::string> parts = SplitText(std::string_view(row).substr(p.size() + 1), '/');
            std::string prefix = p;
            // Example: for "/memories" and the row "/memories/a/b.md", maxDepth 1 gives only the
            // directory "/memories/a" with size 4096, maxDepth 2 adds "/memories/a/b.md" with the
            // row's LENGTH, and a maxDepth of 0 or less gives nothing.
            const std::size_t levels = std::min(parts.size(), static_cast<std::size_t>(std::max(maxDepth, 0)));
            for (std::size_t i = 0; i < levels; ++i) {
                prefix += '/';
                prefix += parts[i];
                const bool last = i + 1 == parts.size();
                found[prefix] = TMemoryEntry{prefix, last ? length : kMemoryDirectorySize, !last};
            }
        }
        std::vector<TMemoryEntry> sorted;
        sorted.reserve(found.size());
        for (auto& [key, entry] : found) sorted.push_back(std::move(entry));
        SortMemoryEntries(sorted);
        // The new entries go after whatever the caller already holds and are sorted only among
        // themselves.
        entries.insert(entries.end(), sorted.begin(), sorted.end());
    });
}

}  // namespace quarvel
