/*
 * Opens an SQLite database through the lazily loaded library table and wraps its connection,
 * statements and transactions, raising ESqliteError with a German message and the SQLite code. The
 * database constructor prepares the file (private mode 0600 or created folders), loads the
 * library, opens the connection, turns on extended codes, sets how long to wait for locks and
 * reads the schema. Prepare returns statements that point back to their database, which must
 * outlive them. A transaction begins immediately and rolls back when it is destroyed unless Commit
 * succeeded.
 */
#include "common/Sqlite.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/AppFolders.h"
#include "common/SqliteLibrary.h"
#include "common/Text.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// Loaded by the first database's constructor, which turns a missing library
// into the error of a database that cannot be opened.
const TSqliteLibrary& Api() { return SqliteLibrary(); }

// The code is SQLITE_CANTOPEN, so callers handle a failed file step like a failed open.
[[noreturn]] void FailFile(const fs::path& file, std::string_view what, int err) {
    throw ESqliteError(fmt::format("Die Datenbank „{}“ konnte nicht {} werden: {}", file.string(), what,
                                   std::strerror(err)),
                       SQLITE_CANTOPEN);
}

// Creates the file 0600 before SQLite does (SQLite would use 0644 and give its
// journal the same mode), or narrows an existing one; refuses links and
// anything that is not a plain file of this user.
void PreparePrivateFile(const fs::path& file) {
    const fs::path folder = file.parent_path();
    // The folder is made private first; a bare file name has an empty parent and leaves the
    // current folder alone.
    if (!folder.empty()) EnsurePrivateFolder(folder);
    // O_CREAT with 0600 gives a new file that mode, and O_NOFOLLOW makes the open fail when the
    // path is a link.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) FailFile(file, "geöffnet", errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        FailFile(file, "geöffnet", err);
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        throw ESqliteError(
            fmt::format("Die Datenbank „{}“ ist keine Datei dieses Benutzers.", file.string()), SQLITE_CANTOPEN);
    }
    // Only the permission bits are compared, so an existing file with mode 0644 is narrowed to
    // 0600.
    if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
    ::close(fd);
}

}  // namespace

std::string SqliteResultText(int code) {
    // With extended codes on, the primary code sits in the low byte: SQLITE_IOERR_READ is 266, and
    // 266 & 0xff = 10 = SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_ERROR: return "Die Anweisung passt nicht zur Datenbank.";
        case SQLITE_INTERNAL: return "Interner Fehler der Datenbank.";
        case SQLITE_PERM: return "Der Zugriff auf die Datenbank wurde verweigert.";
        case SQLITE_ABORT: return "Der Vorgang in der Datenbank wurde abgebrochen.";
        case SQLITE_BUSY: return "Die Datenbank ist von einem anderen Programm gesperrt.";
        case SQLITE_LOCKED: return "Eine Tabelle der Datenbank ist gesperrt.";
        case SQLITE_NOMEM: return "Für die Datenbank reicht der Arbeitsspeicher nicht.";
        case SQLITE_READONLY: return "Die Datenbank kann nur gelesen, nicht geschrieben werden.";
        case SQLITE_INTERRUPT: return "Der Vorgang in der Datenbank wurde unterbrochen.";
        case SQLITE_IOERR: return "Die Datenbankdatei konnte nicht gelesen oder geschrieben werden (Fehler des Datenträgers).";
        case SQLITE_CORRUPT: return "Die Datenbankdatei ist beschädigt.";
        case SQLITE_FULL: return "Der Datenträger ist voll.";
        case SQLITE_CANTOPEN: return "Die Datenbankdatei kann nicht geöffnet werden.";
        case SQLITE_PROTOCOL: return "Die Sperre der Datenbank ließ sich nicht sauber setzen.";
        case SQLITE_SCHEMA: return "Der Aufbau der Datenbank hat sich während des Vorgangs geändert.";
        case SQLITE_TOOBIG: return "Ein Wert ist zu groß für die Datenbank.";
        case SQLITE_CONSTRAINT: return "Eine Regel der Datenbank wurde verletzt.";
        case SQLITE_MISMATCH: return "Ein Wert hat den falschen Typ für die Datenbank.";
        case SQLITE_MISUSE: return "Die Datenbank wurde falsch angesprochen.";
        case SQLITE_NOLFS: return "Große Dateien werden auf diesem System nicht unterstützt.";
        case SQLITE_AUTH: return "Keine Berechtigung für diesen Vorgang in der Datenbank.";
        case SQLITE_RANGE: return "Ein Parameter der Anweisung liegt außerhalb des Bereichs.";
        case SQLITE_NOTADB: return "Die Datei ist keine Datenbank.";
        // The default case reports the full code, not the masked one.
        default: return fmt::format("Unbekannter Fehler der Datenbank (Code {}).", code);
    }
}

// ---- TSqliteDatabase ----

bool ESqliteError::IsLocked() const noexcept {
    // The same masking lets extended codes such as SQLITE_BUSY_SNAPSHOT count as locked.
    const int primary = code_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

TSqliteDatabase::TSqliteDatabase(const fs::path& file, TSqliteFileAccess access, const std::atomic<bool>* cancelWait) : file_(file) {
    // The system's own text for this case is English; the user gets a German one.
    std::error_code folderError;
    // With the error_code overload a failed stat returns false without throwing, and the open
    // below reports the problem.
    if (fs::is_directory(file, folderError))
        throw ESqliteError(fmt::format("Die Datenbank „{}“ ist ein Ordner, keine Datei.", file.string()),
                           SQLITE_CANTOPEN);
    if (access == TSqliteFileAccess::Private) {
        PreparePrivateFile(file);
    } else if (!file.parent_path().empty()) {
        std::error_code ec;
        // The error is ignored; if the folder cannot be made, sqlite3_open_v2 then fails to create
        // the file and reports it.
        fs::create_directories(file.parent_path(), ec);
    }
    try {
        (void)SqliteLibrary();
    } catch (const std::runtime_error& e) {
        // A library that fails to load becomes an ESqliteError, so callers catch one exception
        // type for every open failure.
        throw ESqliteError(fmt::format("Die Datenbank „{}“ konnte nicht geöffnet werden: {}", file.string(), e.what()),
                           SQLITE_CANTOPEN);
    }
    // NOFOLLOW refuses a link at the path, and FULLMUTEX serializes use of the connection when it
    // is shared between threads.
    const int rc = Api().sqlite3_open_v2(file.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                                       SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle whose message is more specific than the
        // generic text for the code; the German text goes to the user and this one into the
        // exception.
        const std::string text = db_ ? Api().sqlite3_errmsg(db_) : Api().sqlite3_errstr(rc);
        // The handle from a failed open must still be closed; closing null does nothing.
        Api().sqlite3_close_v2(db_);
        db_ = nullptr;
        throw ESqliteError(
            fmt::format("Die Datenbank „{}“ konnte nicht geöffnet werden: {}", file.string(), SqliteResultText(rc)), rc,
            text);
    }
    // From here on, codes may be extended; SqliteResultText and IsLocked mask them back to the
    // primary code.
    Api().sqlite3_extended_result_codes(db_, 1);
    // Set before the schema read, so a lock another process holds at this moment is waited for.
    SetLockWait(cancelWait);
    // Opening is lazy in SQLite: read the schema now, so that a file that is no
    // database fails here and not at the first statement.
    try {
        Execute("SELECT count(*) FROM sqlite_master");
    } catch (...) {
        // A throwing constructor runs no destructor, so the handle is closed here before the error
        // is passed on.
        Api().sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

namespace {

constexpr int kLockWaitStepMs = 10;

// SQLite's busy handler: another try after a short sleep, until the flag is set
// or the usual time-out has passed.
int CancellableLockWait(void* flag, int attempts) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(flag);
    // Returning 0 makes SQLite give up with SQLITE_BUSY. attempts starts at 0, so about
    // kBusyTimeoutMs / 10 sleeps happen, and a flag that is set ends the wait within one 10 ms
    // step.
    if (cancel->load() || attempts * kLockWaitStepMs >= TSqliteDatabase::kBusyTimeoutMs) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockWaitStepMs));
    return 1;
}

}  // namespace

void TSqliteDatabase::SetLockWait(const std::atomic<bool>* cancelWait) {
    // SQLite keeps only one busy handler, so each call replaces the other. SQLite stores the flag
    // pointer, so the atomic must stay alive as long as the handler is set.
    if (cancelWait)
        Api().sqlite3_busy_handler(db_, CancellableLockWait, const_cast<std::atomic<bool>*>(cancelWait));
    else
        Api().sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

// Replaces any cancellable handler with a plain timeout until SetLockWait is called again.
void TSqliteDatabase::SetShortLockWait(int maxMs) { Api().sqlite3_busy_timeout(db_, maxMs); }

// May be called from another thread; the running statement then fails with SQLITE_INTERRUPT.
void TSqliteDatabase::Interrupt() const noexcept { Api().sqlite3_interrupt(db_); }

TSqliteDatabase::~TSqliteDatabase() {
    if (db_) Api().sqlite3_close_v2(db_);
}

void TSqliteDatabase::Fail(int rc, std::string_view what) const {
    const char* text = db_ ? Api().sqlite3_errmsg(db_) : Api().sqlite3_errstr(rc);
    throw ESqliteError(fmt::format("{}: {}", what, SqliteResultText(rc)), rc, text ? text : "");
}

void TSqliteDatabase::Execute(std::string_view sql) {
    char* error = nullptr;
    // The copy supplies the terminating NUL; sqlite3_exec runs every statement in the text in
    // turn.
    const int rc = Api().sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // SQLite allocates the message; it is copied before sqlite3_free releases it.
        const std::string text = error ? error : Api().sqlite3_errstr(rc);
        Api().sqlite3_free(error);
        throw ESqliteError(fmt::format("Datenbankfehler in „{}“: {}", file_.filename().string(), SqliteResultText(rc)),
                           rc, text);
    }
}

TSqliteStatement TSqliteDatabase::Prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The explicit length means the view need not end in NUL; only the first statement is compiled
    // and any rest is ignored.
    const int rc = Api().sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        Api().sqlite3_finalize(stmt);
        Fail(rc, fmt::format("Datenbankfehler in „{}“", file_.filename().string()));
    }
    return TSqliteStatement(*this, stmt);
}

std::int64_t TSqliteDatabase::LastInsertRowId() const { return Api().sqlite3_last_insert_rowid(db_); }
int TSqliteDatabase::Changes() const { return Api().sqlite3_changes(db_); }

// ---- TSqliteStatement ----

TSqliteStatement::TSqliteStatement(TSqliteStatement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), columnNames_(std::move(other.columnNames_)) {
    // The moved-from object keeps no statement, so its destructor finalizes nothing.
    other.stmt_ = nullptr;
}

TSqliteStatement& TSqliteStatement::operator=(TSqliteStatement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is finalized before this object takes over the other one.
        if (stmt_) Api().sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        columnNames_ = std::move(other.columnNames_);
        other.stmt_ = nullptr;
    }
    return *this;
}

TSqliteStatement::~TSqliteStatement() {
    if (stmt_) Api().sqlite3_finalize(stmt_);
}

void TSqliteStatement::Check(int rc) const {
    // Fail adds the connection's latest message to the German text.
    if (rc != SQLITE_OK) db_->Fail(rc, fmt::format("Datenbankfehler in „{}“", db_->FileName().filename().string()));
}

int TSqliteStatement::ParameterIndex(std::string_view name) const {
    // The name must include its prefix as written in the SQL (":name"); an index of 0 means there
    // is no such parameter.
    const int index = Api().sqlite3_bind_parameter_index(stmt_, std::string(name).c_str());
    if (index == 0)
        throw ESqliteError(fmt::format("Datenbankfehler: Parameter „{}“ fehlt in der Anweisung.", name), SQLITE_RANGE);
    return index;
}

TSqliteStatement& TSqliteStatement::Bind(std::string_view name, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point to a temporary.
    Check(Api().sqlite3_bind_text64(stmt_, ParameterIndex(name), text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(std::string_view name, std::int64_t value) {
    Check(Api().sqlite3_bind_int64(stmt_, ParameterIndex(name), value));
    return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(std::string_view name) {
    Check(Api().sqlite3_bind_null(stmt_, ParameterIndex(name)));
    return *this;
}

bool TSqliteStatement::Step() {
    const int rc = Api().sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // After the last row or an error the statement is reset, so it can run again; the bindings
    // stay in place.
    Api().sqlite3_reset(stmt_);
    if (rc == SQLITE_DONE) return false;
    db_->Fail(rc, fmt::format("Datenbankfehler in „{}“", db_->FileName().filename().string()));
}

void TSqliteStatement::Run() {
    while (Step()) {
    }
}

void TSqliteStatement::Reset() noexcept { Api().sqlite3_reset(stmt_); }

int TSqliteStatement::ColumnIndex(std::string_view name) const {
    // Column names are read once and cached; a lookup ignores ASCII case, and with duplicate names
    // the first one wins.
    if (columnNames_.empty()) {
        const int n = Api().sqlite3_column_count(stmt_);
        columnNames_.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const char* col = Api().sqlite3_column_name(stmt_, i);
            columnNames_.emplace_back(col ? col : "");
        }
    }
    for (std::size_t i = 0; i < columnNames_.size(); ++i)
        if (SameTextAscii(columnNames_[i], name)) return static_cast<int>(i);
    throw ESqliteError(fmt::format("Datenbankfehler: Spalte „{}“ fehlt im Ergebnis.", name), SQLITE_RANGE);
}

bool TSqliteStatement::IsNull(int column) const { return Api().sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string TSqliteStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(Api().sqlite3_column_text(stmt_, column));
    // A NULL value gives a null pointer and so an empty string, the same as ''; IsNull tells the
    // two apart.
    if (!text) return {};
    // The length is taken after the text call and keeps embedded NUL bytes.
    return std::string(text, static_cast<std::size_t>(Api().sqlite3_column_bytes(stmt_, column)));
}

std::int64_t TSqliteStatement::Int64(int column) const { return Api().sqlite3_column_int64(stmt_, column); }

// ---- TSqliteTransaction ----

TSqliteTransaction::TSqliteTransaction(TSqliteDatabase& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

// Without a successful Commit the work is rolled back; errors are swallowed because the destructor
// may run while an exception unwinds.
TSqliteTransaction::~TSqliteTransaction() {
    if (!done_) {
        try {
            db_.Execute("ROLLBACK");
        } catch (...) {
        }
    }
}

void TSqliteTransaction::Commit() {
    db_.Execute("COMMIT");
    // done_ is set only after COMMIT succeeds, so a failed commit is still rolled back by the
    // destructor.
    done_ = true;
}

}  // namespace quarvel
