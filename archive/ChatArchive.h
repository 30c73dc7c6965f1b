#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Sqlite.h"

namespace quarvel {

// A turn's start to whole seconds, for every year the archive's text allows
// (0001-9999): a TDateTime counts nanoseconds and holds 1678-2261 only. Made
// from a TDateTime without a word; within 1678-2261 it converts back the same way.
class TArchiveTime : public std::chrono::sys_seconds {
public:
    using std::chrono::sys_seconds::sys_seconds;
    constexpr TArchiveTime() = default;
    constexpr TArchiveTime(std::chrono::sys_seconds t) : std::chrono::sys_seconds(t) {}
    TArchiveTime(TDateTime t) : std::chrono::sys_seconds(std::chrono::floor<std::chrono::seconds>(t)) {}
};

// One answered question as the archive keeps it. Zeit is the turn's start in
// local time, kept to whole seconds; a default time stands for "no time"
// (also for a row whose time text cannot be read).
struct TArchiveEntry {
    std::int64_t ID = 0;
    TArchiveTime Zeit{};
    std::string GespraechID;
    std::string Frage;
    std::string Antwort;
    std::string Datenbank;
    std::string Benutzer;
    std::string Modell;
    std::string Werkzeuge;  // tool names, comma-separated
    std::string Dateien;    // file paths, one per line
    std::int32_t DauerMs = 0;
    std::int32_t TokenIn = 0;
    std::int32_t TokenOut = 0;
    std::string Fehler;
};

// The chat archive: table "archiv" in archiv.db, one row per answered question.
// The file is shared with the memory store's own connection; every statement
// here is finished before the call returns, so neither side waits on the other.
class TChatArchive {
public:
    explicit TChatArchive(std::filesystem::path fileName);  // does not connect yet
    ~TChatArchive();
    TChatArchive(const TChatArchive&) = delete;
    TChatArchive& operator=(const TChatArchive&) = delete;

    // Creates the folder (0700) and the file (0600), connects and creates the
    // table and index when missing. Raises ESqliteError (or EFileError).
    // cancelWait: see TSqliteDatabase; the caller takes it back with
    // Connection()->SetLockWait(nullptr) once the archive is in use.
    void Open(const std::atomic<bool>* cancelWait = nullptr);
    // The same in two steps: a connection with the table in place (it keeps
    // cancelWait), then taken over by an archive object.
    static std::unique_ptr<TSqliteDatabase> Connect(const std::filesystem::path& fileName,
                                                    const std::atomic<bool>* cancelWait);
    void Attach(std::unique_ptr<TSqliteDatabase> connection) { connection_ = std::move(connection); }
    bool IsOpen() const { return connection_ != nullptr; }

    std::int64_t Add(const TArchiveEntry& entry);
    // Newest first, at most maxRows; a filter (trimmed, not empty) keeps rows
    // whose question, answer or file list contains it, ASCII letter case ignored,
    // with "%" and "_" acting as wildcards.
    std::vector<TArchiveEntry> List(const std::string& filter, int maxRows);
    // The same for the rows with lowID <= id <= highID only, so that a search
    // can be split over several connections and joined again, newest part first.
    std::vector<TArchiveEntry> ListRange(const std::string& filter, int maxRows, std::int64_t lowID,
                                         std::int64_t highID);
    // The smallest and the largest id; false for an empty table.
    bool IdRange(std::int64_t& lowest, std::int64_t& highest);
    bool Get(std::int64_t id, TArchiveEntry& entry);
    // The rows whose time text is this one (through the time's index).
    std::vector<TArchiveEntry> AtTime(const std::string& zeit);
    void Delete(std::int64_t id);
    int Count();

    const std::filesystem::path& FileName() const { return fileName_; }
    TSqliteDatabase* Connection() const { return connection_.get(); }

private:
    TSqliteDatabase& Db();
    static TArchiveEntry ReadEntry(const TSqliteStatement& row);
    std::vector<TArchiveEntry> Query(const std::string& filter, int maxRows, const std::int64_t* range);

    std::filesystem::path fileName_;
    std::unique_ptr<TSqliteDatabase> connection_;
};

// "yyyy-mm-dd hh:nn:ss" in local time back to a time; a default time when
// the text has another form or names no valid date. Every year 0001-9999.
TArchiveTime ParseArchiveTime(const std::string& text);
// The time as the archive stores it: "yyyy-mm-dd hh:nn:ss" in local time.
std::string FormatArchiveTime(TArchiveTime when);
// The same local time as the page and its log lines show it: "dd.mm.yyyy",
// and "hh:nn" or "hh:nn:ss".
std::string ArchiveDayText(TArchiveTime when);
std::string ArchiveClockText(TArchiveTime when, bool withSeconds);

}  // namespace quarvel
