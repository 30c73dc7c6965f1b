#pragma once
#include <filesystem>
#include <memory>

#include "common/Clock.h"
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
    // Creates the folder (0700) and the file (0600), connects and creates the
    // table; raises ESqliteError or EFileError and leaves no store then.
    TSQLiteMemoryStore(std::filesystem::path fileName, std::string scope, IClock& clock = SystemClock());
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

private:
    bool HasRow(const std::string& normalized);
    bool HasRowsBelow(const std::string& normalized);
    std::string Now() const;

    std::filesystem::path fileName_;
    std::string scope_;
    IClock& clock_;
    std::unique_ptr<TSqliteDatabase> connection_;
};

}  // namespace quarvel
