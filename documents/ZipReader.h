#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/KeyedHash.h"
#include "documents/ZipWriter.h"

namespace quarvel {

// Limits of what one archive may unpack to: a small package can inflate to
// gigabytes, so neither the stated sizes nor the data are trusted.
struct TZipLimits {
    std::uint64_t MaxEntryBytes = 64ull << 20;
    std::uint64_t MaxTotalBytes = 256ull << 20;
    // Entries in the central directory: an Office file holds some hundreds,
    // while 64 MB of directory could name a million.
    std::uint64_t MaxEntries = 100'000;
};

struct TZipEntryInfo {
    std::string Name;
    std::uint64_t Size = 0;  // as the directory states it
};

// Reads entries of a ZIP archive; every byte counts against the limits, and
// exceeding one raises EZipError instead of returning a cut entry.
class TZipReader {
public:
    explicit TZipReader(const std::filesystem::path& path, TZipLimits limits = {});
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    const std::vector<TZipEntryInfo>& Entries() const { return FEntries; }
    // The first entry of exactly that name, or null.
    const TZipEntryInfo* Find(std::string_view name) const;
    // The first entry whose name equals `name` ignoring ASCII letter case, or null.
    const TZipEntryInfo* FindIgnoringCase(std::string_view name) const;
    bool Contains(std::string_view name) const;
    // The whole entry; raises when it is missing or over a limit.
    std::string Read(std::string_view name);
    // The entry in pieces, for readers that parse as they go. A reader that
    // keeps only a bounded part of what it reads may allow the entry more than
    // the per-entry limit (maxEntryBytes; 0: that limit); the total still holds.
    void ReadChunks(std::string_view name, const std::function<void(std::string_view)>& sink,
                    std::uint64_t maxEntryBytes = 0);
    std::uint64_t TotalBytesRead() const { return FTotal; }

private:
    // Closes the archive and raises when it names more entries than allowed.
    void CheckEntryCount(std::uint64_t count);

    void* FZip = nullptr;
    std::filesystem::path FPath;
    TZipLimits FLimits;
    std::uint64_t FTotal = 0;
    std::vector<TZipEntryInfo> FEntries;
    // Where each entry's header lies, in the order of FEntries: minizip's own
    // look-up by name refuses names of 256 bytes and more.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> FPositions;
    std::vector<std::uint32_t> FChecksums;  // CRC-32 as the directory states it
    // Name to position in FEntries (the first of equal names), so that a
    // reader opening many parts of a large archive never walks the directory.
    // The names are the archive's: hashed with a key of this process.
    std::unordered_map<std::string_view, std::size_t, TKeyedHash, TKeyedEqual> FIndex;
    TKeyedMap<std::size_t> FLowerIndex;  // by ASCII lower-case name
};

}  // namespace quarvel
