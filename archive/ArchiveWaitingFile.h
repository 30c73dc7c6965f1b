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

// A file of turns that wait for the archive, kept next to it (0600). Two forms:
// - a journal, one record a line, only ever appended to while its copy runs
//   (a turn is in it with one write, never behind a sync) and replaced whole
//   only through WriteFileAtomic: {"journal": 1}, then turns {"nr": n, "zeit": …,
//   "frage": …, "kopie": …}, deletes {"loeschung": n, "ids": […]}, and the marks
//   {"gespeichert": n} / {"geloescht": n}: every turn / delete up to n has
//   reached the archive;
// - the one list of earlier versions: {"eintraege": [{"zeit": …, "frage": …}, …]}.
// Its own file, never archiv.db: a damaged entry is set aside and the archive
// is not touched. Read entry by entry, so that reading needs the memory of one
// entry, not of the file.
class TArchiveWaitingFile {
public:
    // One entry larger than this is not read (it is set aside as damaged).
    static constexpr std::size_t kMaxEntryBytes = 64u * 1024 * 1024;
    // A larger file is no file we wrote: set aside whole, not read.
    static constexpr std::uintmax_t kMaxFileBytes = 64u * 1024 * 1024;

    explicit TArchiveWaitingFile(std::filesystem::path path) : FPath(std::move(path)) {}
    // "archiv-wartend.json" beside "archiv.db": the one shared file of earlier versions.
    static std::filesystem::path SharedPath(const std::filesystem::path& archiveFile);

    const std::filesystem::path& Path() const { return FPath; }
    bool Exists() const;
    // A regular file of this user: anything else in its place is left alone.
    bool OwnRegular() const;
    // Its size when it is a regular file, else 0.
    std::uintmax_t Size() const;

    // The lines of a journal, each with its line end.
    static std::string JournalHead();
    static std::string TurnLine(std::uint64_t number, const TWaitingEntry& entry);
    static std::string DeleteLine(std::uint64_t number, const std::vector<std::int64_t>& ids);
    static std::string StoredLine(std::uint64_t upTo);
    static std::string DeletedLine(std::uint64_t upTo);

    // A good entry; false stops the reading (the caller has what it needs).
    using TGood = std::function<bool(TWaitingEntry&& entry)>;
    // An entry that is not a turn: its position (from 1), its text as it
    // stands (at most a little of it when it is too large) and why (German);
    // false stops the reading.
    using TBad = std::function<bool(std::size_t position, std::string_view text, const std::string& why)>;
    // A delete of a journal that has not reached the archive; false stops the reading.
    using TDelete = std::function<bool(std::vector<std::int64_t>&& ids)>;
    // The entries in their order (of a journal those that have not reached
    // the archive); false with the reason (German) when the file cannot be
    // read as a waiting file at all (what was told stands).
    bool ReadEach(const TGood& good, const TBad& bad, std::string& failure, const TDelete& deletes = {}) const;

    // A free name beside it for what is set aside ("….defekt", "….defekt-2", …).
    std::filesystem::path AsideName() const;
    // Adds damaged entries to a free ".defekt" file beside it and returns its name.
    std::filesystem::path SetAsideEntries(const std::vector<std::string>& texts) const;
    void Remove() const;

private:
    std::filesystem::path FPath;
};

}  // namespace quarvel
