#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exception.h"

namespace quarvel {

// A refusal or failure of a memory store. The texts are English, like every
// result the memory tool gives the model; those that begin with "Error:" reach
// the model unchanged.
class EMemoryStore : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EMemoryStore"; }
};

// One listed file or directory below "/memories".
struct TMemoryEntry {
    std::string Path;
    std::int64_t Size = 0;  // 4096 for a directory
    bool IsDirectory = false;

    bool operator==(const TMemoryEntry&) const = default;
};

inline constexpr std::string_view kMemoryRoot = "/memories";
inline constexpr std::int64_t kMemoryDirectorySize = 4096;

// Where the model's memory files live. Paths are virtual: "/memories" or
// "/memories/" and segments. Every store takes only paths that the memory
// tool's path check accepts (in their normalised form) and refuses the rest, so
// no store can be led outside its own place by a crafted name.
class TMemoryStore {
public:
    virtual ~TMemoryStore() = default;

    virtual std::string Description() = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool DirectoryExists(const std::string& path) = 0;  // "/memories" always is
    virtual std::string ReadFile(const std::string& path) = 0;   // LF line breaks
    // Creates or replaces the file; missing parent directories come into being.
    // Refused when the path is a directory or lies below a file.
    virtual void WriteFile(const std::string& path, const std::string& text) = 0;
    virtual void DeleteFile(const std::string& path) = 0;
    virtual void DeleteDirectory(const std::string& path) = 0;
    // Moves a file, or a directory with everything below it. Refused when the
    // source is missing, the destination exists or lies below a file, or a
    // directory would move into itself.
    virtual void Rename(const std::string& oldPath, const std::string& newPath) = 0;
    // Appends the files and directories below `path`, at most maxDepth levels
    // deep (1 = direct children), without `path` itself.
    virtual void ListEntries(const std::string& path, std::vector<TMemoryEntry>& entries, int maxDepth) = 0;

protected:
    // The normalised form of a path the memory tool would accept; raises its
    // error text otherwise.
    static std::string CheckedPath(const std::string& path);
    // The checks every store makes before writing or moving (see above); they
    // use the store's own FileExists and DirectoryExists.
    void CheckWritable(const std::string& path);
    void CheckDeletableDirectory(const std::string& path);
    void CheckRename(const std::string& oldPath, const std::string& newPath);
};

// The memory tool's path check: backslashes become "/", the text is trimmed and
// loses trailing "/"; it must be "/memories" or lie below it, with segments that
// are not empty, do not begin with ".", hold no "%", no control character and
// none of `"*:<>?|`, and have at most 100 characters and 255 bytes; at most 16
// segments lie below "/memories". On failure `normalized` is
// empty and `error` holds the English error text that quotes the path as given.
bool ValidMemoryPath(const std::string& path, std::string& normalized, std::string& error);

// The proper ancestors of a normalised path below "/memories", nearest last
// ("/memories/a/b/c" gives "/memories/a", "/memories/a/b").
std::vector<std::string> MemoryAncestorPaths(const std::string& path);

// True when `path` lies strictly below `directory` ("/memories/a/x" below
// "/memories/a", but not "/memories/ab").
bool IsBelowMemoryPath(std::string_view path, std::string_view directory) noexcept;

// Orders entries by path, ignoring ASCII letter case (exact order breaks ties,
// so the result does not depend on the input's order).
void SortMemoryEntries(std::vector<TMemoryEntry>& entries);

// Every line break (CR LF, lone CR, LF) as LF.
std::string MemoryTextToLf(std::string_view text);
// Removes one final LF, when there is one.
void RemoveFinalLf(std::string& text) noexcept;

// A host database's name as the key of its memory in a shared store: trimmed;
// "-", "_", digits and ASCII letters stay; German umlauts and "ß" are spelled
// out; blank, ".", "/", ":" and backslash become "_"; the rest is dropped;
// empty gives "standard".
std::string MemoryScopeName(std::string_view databaseName);

}  // namespace quarvel
