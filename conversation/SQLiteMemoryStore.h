#pragma once
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/Clock.h"
#include "common/LockWaitOpener.h"
#include "common/Sqlite.h"
#include "conversation/MemoryStore.h"

namespace quarvel {

// Memory files as rows of the table "gedaechtnis" in archiv.db, one set of rows
// per scope (the host database's MemoryScopeName). Texts are kept with LF line
// breaks and without a final one. The store has its own connection to the file
// it shares with the chat archive.
//
// Paths compare exactly, also where a statement looks for everything below a
// directory: that is done with a range of the binary collation ("<dir>/" up to
// "<dir>0", "0" following "/"), so "/memories/kunden" never reaches
// "/memories/Kunden" and "_" or "%" in a name are plain characters.
class TSQLiteMemoryStore final : public TMemoryStore {
public:
    // How a wait for the lock beside the store's user ended, told on that
    // wait's thread: null when the file is open now (the next use takes it
    // over), else why not. lockEpisode: the first use that met the lock in
    // its episode (once per episode, for one log line).
    using TOpenedEvent = std::function<void(std::exception_ptr failure)>;
    // How long an operation waits for a lock that another connection holds
    // for a moment (the archive's own writes take milliseconds).
    static constexpr int kShortLockWaitMs = 40;

    // Creates the folder (0700) and the file (0600), connects and creates the
    // table; raises ESqliteError or EFileError and leaves no store then. A lock
    // held by another connection is waited for as usual.
    TSQLiteMemoryStore(std::filesystem::path fileName, std::string scope, IClock& clock = SystemClock());
    // The same without ever making the caller wait for another program's lock
    // on the file: while the lock holds, the store is not open; it waits on a
    // thread of its own, one wait at a time (`opened` tells how it ended), and
    // every operation meanwhile takes over what that wait opened or tries
    // once more, else raises the German lock error (LockedError) at once. An
    // open store's operations wait for a lock only a moment
    // (kShortLockWaitMs), then raise the same error. Every other failure
    // raises as above.
    TSQLiteMemoryStore(std::filesystem::path fileName, std::string scope, TOpenedEvent opened,
                       IClock& clock = SystemClock());
    ~TSQLiteMemoryStore() override;

    std::string Description() override;
    bool FileExists(const std::string& path) override;
    bool DirectoryExists(const std::string& path) override;
    std::string ReadFile(const std::string& path) override;
    void WriteFile(const std::string& path, const std::string& text) override;
    void DeleteFile(const std::string& path) override;
    void DeleteDirectory(const std::string& path) override;
    void Rename(const std::string& oldPath, const std::string& newPath) override;
    void ListEntries(const std::string& path, std::vector<TMemoryEntry>& entries, int maxDepth) override;

    const std::filesystem::path& FileName() const { return fileName_; }
    const std::string& Scope() const { return scope_; }
    // Connected (an open finished beside is taken over by the next operation).
    bool IsOpen() const { return connection_ != nullptr; }
    // What an operation raises while another program holds the file locked.
    std::string LockedError() const;

private:
    // The file's connection with the table in place; cancelWait as for TSqliteDatabase.
    static std::unique_ptr<TSqliteDatabase> Connect(const std::filesystem::path& fileName,
                                                    const std::atomic<bool>* cancelWait);
    // The connection; opens it first when it is not open (see the constructor).
    TSqliteDatabase& Db();
    // Runs one operation; another connection's lock becomes the German lock error.
    template <typename F>
    auto Guarded(F&& operation);
    bool HasRow(const std::string& normalized);
    bool HasRowsBelow(const std::string& normalized);
    std::string Now() const;

    std::filesystem::path fileName_;
    std::string scope_;
    IClock& clock_;
    std::unique_ptr<TSqliteDatabase> connection_;
    std::unique_ptr<TLockWaitOpener> opener_;  // without waiting only; last: its wait uses the members above
};

}  // namespace quarvel
