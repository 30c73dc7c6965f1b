#pragma once
#include <filesystem>

#include "conversation/MemoryStore.h"

namespace quarvel {

// Memory files in a folder on disk: "/memories/a/b.md" is <folder>/a/b.md, a
// UTF-8 file with byte-order mark and CR LF line breaks. Files are replaced
// atomically and created 0600 in 0700 folders (they hold what the model
// learned from conversations). Links inside the folder are never followed.
class TLocalMemoryStore final : public TMemoryStore {
public:
    explicit TLocalMemoryStore(std::filesystem::path folder);  // creates it

    std::string Description() override;
    bool FileExists(const std::string& path) override;
    bool DirectoryExists(const std::string& path) override;
    std::string ReadFile(const std::string& path) override;
    void WriteFile(const std::string& path, const std::string& text) override;
    void DeleteFile(const std::string& path) override;
    void DeleteDirectory(const std::string& path) override;
    void Rename(const std::string& oldPath, const std::string& newPath) override;
    void ListEntries(const std::string& path, std::vector<TMemoryEntry>& entries, int maxDepth) override;

    const std::filesystem::path& Folder() const { return folder_; }

private:
    // The file-system path of a normalised virtual path; refuses a path that
    // passes through a link.
    std::filesystem::path MapPath(const std::string& normalized) const;
    void CreateParentFolders(const std::string& normalized) const;
    void ScanFolder(const std::filesystem::path& folder, const std::string& virtualPath, int depth, int maxDepth,
                    std::vector<TMemoryEntry>& entries) const;

    std::filesystem::path folder_;
};

}  // namespace quarvel
