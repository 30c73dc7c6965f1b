#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quarvel {

// A failure of the SQLite library; the message is German with SQLite's own text
// after a colon.
// What an SQLite result code means, in German for the user (SQLite's own
// text, in English, goes to the log through the error's LibraryText).
std::string SqliteResultText(int code);

class ESqliteError : public EQuarvel {
public:
    ESqliteError(const std::string& message, int code, std::string libraryText = {})
        : EQuarvel(message, std::move(libraryText)), code_(code) {}
    const char* ClassName() const noexcept override { return "ESqliteError"; }
    int Code() const noexcept { return code_; }
    // Another connection (often another program) held the file locked for
    // longer than the wait allowed: a later attempt may well succeed.
    bool IsLocked() const noexcept;

private:
    int code_;
};

class TSqliteDatabase;

// One prepared statement, finalised when it goes out of scope. Parameters are
// bound by name (":name"). Step() resets the statement as soon as it reports the
// end of the rows or an error, so that no read lock outlives its use: the same
// file is shared by several connections on one thread, and a statement left
// half-read would make the other connection's writes wait for nothing.
class TSqliteStatement {
public:
    TSqliteStatement(TSqliteStatement&& other) noexcept;
    TSqliteStatement& operator=(TSqliteStatement&& other) noexcept;
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;
    ~TSqliteStatement();

    TSqliteStatement& Bind(std::string_view name, std::string_view text);
    TSqliteStatement& Bind(std::string_view name, const char* text) { return Bind(name, std::string_view(text)); }
    TSqliteStatement& Bind(std::string_view name, std::int64_t value);
    TSqliteStatement& Bind(std::string_view name, int value) { return Bind(name, static_cast<std::int64_t>(value)); }
    TSqliteStatement& BindNull(std::string_view name);

    // Advances to the next row: true while there is one. At the end (or on an
    // error, which raises) the statement is reset and may be stepped again.
    bool Step();
    // Runs a statement that returns no rows (or whose rows are not wanted).
    void Run();
    // Resets the statement (keeping the bound values), releasing its locks.
    void Reset() noexcept;

    // Columns of the current row, by name (case-insensitively, as SQL names
    // are) or by position. NULL reads as empty text or 0.
    int ColumnIndex(std::string_view name) const;
    bool IsNull(int column) const;
    std::string Text(int column) const;
    std::int64_t Int64(int column) const;
    bool IsNull(std::string_view name) const { return IsNull(ColumnIndex(name)); }
    std::string Text(std::string_view name) const { return Text(ColumnIndex(name)); }
    std::int64_t Int64(std::string_view name) const { return Int64(ColumnIndex(name)); }

private:
    friend class TSqliteDatabase;
    TSqliteStatement(TSqliteDatabase& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
    int ParameterIndex(std::string_view name) const;
    void Check(int rc) const;

    TSqliteDatabase* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    mutable std::vector<std::string> columnNames_;
};

enum class TSqliteFileAccess { Shared, Private };  // Private: 0600 file in a 0700 folder

// One connection, closed when the object goes. Opening creates the file's folder
// and the file; a private file is created 0600 (an existing one is narrowed to
// 0600), its folder 0700, and a link in the place of the file is refused.
// Every connection waits up to BusyTimeoutMs for a lock held by another one.
class TSqliteDatabase {
public:
    static constexpr int kBusyTimeoutMs = 5000;

    // cancelWait, when given, ends every wait for another connection's lock as
    // soon as it is set (the statement then fails as locked); it must outlive
    // the connection, or be taken back with SetLockWait(nullptr).
    TSqliteDatabase(const std::filesystem::path& file, TSqliteFileAccess access,
                    const std::atomic<bool>* cancelWait = nullptr);
    ~TSqliteDatabase();
    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

    // Runs one or more statements without parameters (schema set-up).
    void Execute(std::string_view sql);
    TSqliteStatement Prepare(std::string_view sql);

    // Waits for locks up to BusyTimeoutMs; with a flag, only until it is set.
    void SetLockWait(const std::atomic<bool>* cancelWait);
    // Waits for locks at most this long: for a caller that must answer now.
    void SetShortLockWait(int maxMs);

    std::int64_t LastInsertRowId() const;
    int Changes() const;  // rows changed by the last statement
    const std::filesystem::path& FileName() const { return file_; }
    // Ends the statement that runs on another thread now (safe from any thread).
    void Interrupt() const noexcept;

    // German message for a failed call: "<what>: <SQLite's text>".
    [[noreturn]] void Fail(int rc, std::string_view what) const;

private:
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
};

// Runs a group of statements as one transaction: committed by Commit(), rolled
// back when the scope is left without it (also by an exception).
class TSqliteTransaction {
public:
    explicit TSqliteTransaction(TSqliteDatabase& db);
    ~TSqliteTransaction();
    TSqliteTransaction(const TSqliteTransaction&) = delete;
    TSqliteTransaction& operator=(const TSqliteTransaction&) = delete;
    void Commit();

private:
    TSqliteDatabase& db_;
    bool done_ = false;
};

}  // namespace quarvel
