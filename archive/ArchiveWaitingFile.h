#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ChatArchive.h"

namespace quarvel {

// A turn in a waiting file with the copy of the program that keeps it
// (empty in a file of a version that did not tag them: a copy long gone).
struct TWaitingEntry {
    TArchiveEntry Turn;
    std::string Copy;
};

// A file of turns that wait for the archive, kept next to it (0600, written
// beside as "….neu" and renamed into place): {"eintraege": [{"zeit": …, "frage": …,
// "kopie": …}, …]}. Its own file, never archiv.db: a damaged entry is set
// aside and the archive is not touched. Read entry by entry, so that reading
// needs the memory of one entry, not of the file.
class TArchiveWaitingFile {
public:
    // One entry larger than this is not read (it is set aside as damaged).
    static constexpr std::size_t kMaxEntryBytes = 64u * 1024 * 1024;

    explicit TArchiveWaitingFile(std::filesystem::path path) : FPath(std::move(path)) {}
    // "archiv-wartend.json" beside "archiv.db": the one shared file of earlier versions.
    static std::filesystem::path SharedPath(const std::filesystem::path& archiveFile);

    const std::filesystem::path& Path() const { return FPath; }
    bool Exists() const;
    // A regular file of this user: anything else in its place is left alone.
    bool OwnRegular() const;
    // Raises EFileError.
    void Write(const std::vector<TWaitingEntry>& entries) const;

    // A good entry; false stops the reading (the caller has what it needs).
    using TGood = std::function<bool(TWaitingEntry&& entry)>;
    // An entry that is not a turn: its position (from 1), its text as it
    // stands (at most a little of it when it is too large) and why (German).
    using TBad = std::function<void(std::size_t position, std::string_view text, const std::string& why)>;
    // The entries in their order; false with the reason (German) when the
    // file cannot be read as a waiting file at all (what was told stands).
    bool ReadEach(const TGood& good, const TBad& bad, std::string& failure) const;

    // A free name beside it for what is set aside ("….defekt", "….defekt-2", …).
    std::filesystem::path AsideName() const;
    // Adds damaged entries to a free ".defekt" file beside it and returns its name.
    std::filesystem::path SetAsideEntries(const std::vector<std::string>& texts) const;
    void Remove() const;

private:
    std::filesystem::path FPath;
};

}  // namespace quarvel
