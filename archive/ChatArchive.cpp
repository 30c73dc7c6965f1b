/*
 * Stores and reads answered chat turns in one SQLite table through a single owned connection.
 * Open, or Connect followed by Attach, must come before any other data member, since Db throws
 * while no connection is held. Connect also runs the schema, so the table and its time index exist
 * on every connection handed out. Each read prepares a statement, steps it to the end or resets
 * it, and turns every row into an entry with ReadEntry. Times travel as local "yyyy-mm-dd
 * hh:nn:ss" text: FormatArchiveTime writes it, ParseArchiveTime reads it back, and the day and
 * clock helpers share the same local conversion.
 */
#include "archive/ChatArchive.h"

#include <ctime>

#include <fmt/format.h>

#include "common/Text.h"

namespace quarvel {

namespace {

// Runs as one Execute on each connect; IF NOT EXISTS makes a connect to an existing file leave the
// table, its rows and the index as they are. Only zeit and frage are NOT NULL, so every row needs
// a time text and a question.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS archiv ( id INTEGER PRIMARY KEY AUTOINCREMENT, zeit TEXT NOT NULL, "
    "gespraech_id TEXT, frage TEXT NOT NULL, antwort TEXT, datenbank TEXT, benutzer TEXT, modell TEXT, "
    "werkzeuge TEXT, dateien TEXT, dauer_ms INTEGER, token_in INTEGER, token_out INTEGER, fehler TEXT);"
    "CREATE INDEX IF NOT EXISTS ix_archiv_zeit ON archiv(zeit)";

}  // namespace

TArchiveTime ParseArchiveTime(const std::string& text) {
    // "yyyy-mm-dd hh:nn:ss"
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The fixed layout is checked first, so every ReadDigits call below reads inside the string:
    // 19 characters with the separators at positions 4, 7, 10, 13 and 16.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return {};
    if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) || !ReadDigits(text, 8, 2, day) ||
        !ReadDigits(text, 11, 2, hour) || !ReadDigits(text, 14, 2, minute) || !ReadDigits(text, 17, 2, second))
        return {};
    // February is listed with 29 days, and the leap test below rejects the 29th in other years;
    // year 0 is refused, so only years 1 to 9999 get past this check.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return {};
    // mktime reads these fields as local time; tm_isdst -1 lets the C library decide whether
    // daylight saving applies.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // -1 is also one second before 1970 in UTC: only a normalised tm tells them apart.
    if (t == static_cast<std::time_t>(-1) && tm.tm_year + 1900 != 1969) return {};
    // Seconds as they are: from_time_t would count nanoseconds and overflow outside 1678-2261.
    return TArchiveTime(std::chrono::sys_seconds(std::chrono::seconds(t)));
}

namespace {

// Local time of whole seconds, whatever the year: never through a nanosecond clock.
std::tm LocalParts(TArchiveTime when) {
    // TArchiveTime counts whole seconds, so its count is used directly as the time_t value.
    const auto t = static_cast<std::time_t>(when.time_since_epoch().count());
    std::tm tm{};
    // When localtime_r cannot convert the value, the parts of the default time, the epoch, are
    // returned instead.
    if (!localtime_r(&t, &tm)) return LocalParts(TArchiveTime{});
    return tm;
}

}  // namespace

std::string FormatArchiveTime(TArchiveTime when) {
    const std::tm tm = LocalParts(when);
    // {:04} pads years below 1000, so year 1 is written "0001" and fits the fixed 19-character
    // layout that ParseArchiveTime reads back.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900L, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string ArchiveDayText(TArchiveTime when) {
    const std::tm tm = LocalParts(when);
    // Day first with dots, as the page shows it; ParseArchiveTime does not read this form.
    return fmt::format("{:02}.{:02}.{:04}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900L);
}

std::string ArchiveClockText(TArchiveTime when, bool withSeconds) {
    const std::tm tm = LocalParts(when);
    return withSeconds ? fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec)
                       : fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

// Only stores the path; connection_ stays empty until Open or Attach, so every data member throws
// until then.
TChatArchive::TChatArchive(std::filesystem::path fileName) : fileName_(std::move(fileName)) {}

TChatArchive::~TChatArchive() = default;

std::unique_ptr<TSqliteDatabase> TChatArchive::Connect(const std::filesystem::path& fileName,
                                                       const std::atomic<bool>* cancelWait) {
    // The schema runs before the connection is handed out, so an attached connection already has
    // the table and index.
    auto db = std::make_unique<TSqliteDatabase>(fileName, TSqliteFileAccess::Private, cancelWait);
    db->Execute(kSchema);
    return db;
}

void TChatArchive::Open(const std::atomic<bool>* cancelWait) {
    // The old connection is closed before the new one is made, so this object never holds two
    // connections to the file; if Connect throws, the archive is left closed.
    connection_.reset();
    connection_ = Connect(fileName_, cancelWait);
}

TSqliteDatabase& TChatArchive::Db() {
    // Code 0 goes with this error because no SQLite call produced it; IsOpen lets a caller check
    // beforehand.
    if (!connection_) throw ESqliteError("Das Archiv ist nicht geöffnet.", 0);
    return *connection_;
}

std::int64_t TChatArchive::Add(const TArchiveEntry& entry) {
    TSqliteDatabase& db = Db();
    TSqliteStatement insert = db.Prepare(
        "INSERT INTO archiv (zeit, gespraech_id, frage, antwort, datenbank, benutzer, modell, werkzeuge, dateien, "
        "dauer_ms, token_in, token_out, fehler) VALUES (:zeit, :gid, :frage, :antwort, :db, :benutzer, :modell, "
        ":werkzeuge, :dateien, :dauer, :tin, :tout, :fehler)");
    // The time is stored as local text in the same form that AtTime later matches exactly.
    insert.Bind(":zeit", FormatArchiveTime(entry.Zeit))
        .Bind(":gid", entry.GespraechID)
        .Bind(":frage", entry.Frage)
        .Bind(":antwort", entry.Antwort)
        .Bind(":db", entry.Datenbank)
        .Bind(":benutzer", entry.Benutzer)
        .Bind(":modell", entry.Modell)
        .Bind(":werkzeuge", entry.Werkzeuge)
        .Bind(":dateien", entry.Dateien)
        .Bind(":dauer", entry.DauerMs)
        .Bind(":tin", entry.TokenIn)
        .Bind(":tout", entry.TokenOut)
        .Bind(":fehler", entry.Fehler);
    insert.Run();
    // last_insert_rowid belongs to this connection, so it gives the id of the row just inserted; 0
    // when no row comes back.
    TSqliteStatement last = db.Prepare("SELECT last_insert_rowid()");
    const std::int64_t id = last.Step() ? last.Int64(0) : 0;
    last.Reset();
    return id;
}

std::vector<TArchiveEntry> TChatArchive::List(const std::string& filter, int maxRows) {
    return Query(filter, maxRows, nullptr);
}

std::vector<TArchiveEntry> TChatArchive::ListRange(const std::string& filter, int maxRows, std::int64_t lowID,
                                                   std::int64_t highID) {
    // The pair reaches Query by pointer; List passes nullptr, which leaves the id condition out.
    const std::int64_t range[2] = {lowID, highID};
    return Query(filter, maxRows, range);
}

bool TChatArchive::IdRange(std::int64_t& lowest, std::int64_t& highest) {
    TSqliteStatement query = Db().Prepare("SELECT min(id), max(id) FROM archiv");
    // min and max over an empty table still give one row of NULLs, so the NULL test, not Step,
    // tells an empty table; both outputs are then 0.
    const bool rows = query.Step() && !query.IsNull(0);
    lowest = rows ? query.Int64(0) : 0;
    highest = rows ? query.Int64(1) : 0;
    query.Reset();
    return rows;
}

std::vector<TArchiveEntry> TChatArchive::Query(const std::string& filter, int maxRows, const std::int64_t* range) {
    TSqliteDatabase& db = Db();
    // Trimming makes a filter of only spaces list everything, like an empty one.
    const std::string trimmed = Trimmed(filter);
    std::string sql = "SELECT * FROM archiv";
    if (range) sql += " WHERE id BETWEEN :lo AND :hi";
    if (!trimmed.empty())
        sql += std::string(range ? " AND" : " WHERE") + " (frage LIKE :f OR antwort LIKE :f OR dateien LIKE :f)";
    // Ids from AUTOINCREMENT only grow, so descending id order is newest first.
    sql += " ORDER BY id DESC LIMIT :max";
    TSqliteStatement query = db.Prepare(sql);
    if (!trimmed.empty()) query.Bind(":f", "%" + trimmed + "%");
    if (range) query.Bind(":lo", range[0]).Bind(":hi", range[1]);
    // A negative limit means "no limit" to SQLite; no caller wants that.
    query.Bind(":max", maxRows < 0 ? 0 : maxRows);
    // Stepping until Step returns false finishes the statement, so no Reset is needed here, unlike
    // the single-row reads.
    std::vector<TArchiveEntry> rows;
    while (query.Step()) rows.push_back(ReadEntry(query));
    return rows;
}

bool TChatArchive::Get(std::int64_t id, TArchiveEntry& entry) {
    // id is the primary key, so at most one row comes back.
    TSqliteStatement query = Db().Prepare("SELECT * FROM archiv WHERE id = :id");
    query.Bind(":id", id);
    if (!query.Step()) {
        // On a miss the entry is cleared, so the caller never keeps fields from an earlier row.
        entry = TArchiveEntry{};
        return false;
    }
    entry = ReadEntry(query);
    // Reset ends the statement after the one row instead of stepping past it.
    query.Reset();
    return true;
}

std::vector<TArchiveEntry> TChatArchive::AtTime(const std::string& zeit) {
    // The text must equal the stored form exactly, as FormatArchiveTime writes it; several rows
    // can share one second.
    TSqliteStatement query = Db().Prepare("SELECT * FROM archiv WHERE zeit = :zeit");
    query.Bind(":zeit", zeit);
    std::vector<TArchiveEntry> rows;
    while (query.Step()) rows.push_back(ReadEntry(query));
    return rows;
}

void TChatArchive::Delete(std::int64_t id) {
    TSqliteStatement del = Db().Prepare("DELETE FROM archiv WHERE id = :id");
    // An id that does not exist deletes nothing.
    del.Bind(":id", id).Run();
}

int TChatArchive::Count() {
    TSqliteStatement query = Db().Prepare("SELECT COUNT(*) FROM archiv");
    // COUNT(*) gives one row; its 64-bit count is narrowed to int.
    const int count = query.Step() ? static_cast<int>(query.Int64(0)) : 0;
    query.Reset();
    return count;
}

TArchiveEntry TChatArchive::ReadEntry(const TSqliteStatement& row) {
    TArchiveEntry e;
    e.ID = row.Int64("id");
    // A time text that does not parse becomes the default time, not an error.
    e.Zeit = ParseArchiveTime(row.Text("zeit"));
    e.GespraechID = row.Text("gespraech_id");
    e.Frage = row.Text("frage");
    e.Antwort = row.Text("antwort");
    e.Datenbank = row.Text("datenbank");
    e.Benutzer = row.Text("benutzer");
    e.Modell = row.Text("modell");
    e.Werkzeuge = row.Text("werkzeuge");
    e.Dateien = row.Text("dateien");
    // Columns are read by name, so SELECT * works whatever order they have; the numbers are
    // narrowed to the 32 bits TArchiveEntry keeps.
    e.DauerMs = static_cast<std::int32_t>(row.Int64("dauer_ms"));
    e.TokenIn = static_cast<std::int32_t>(row.Int64("token_in"));
    e.TokenOut = static_cast<std::int32_t>(row.Int64("token_out"));
    e.Fehler = row.Text("fehler");
    return e;
}

}  // namespace quarvel
