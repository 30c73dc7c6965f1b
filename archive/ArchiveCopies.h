#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/OwnFile.h"

namespace quarvel {

// The running copies of the program that keep turns beside one archive. A copy
// holds a mark for as long as it runs: a file beside the archive, locked with
// flock, which the system lets go when the copy ends however it ends (kill -9
// included). A mark is made under a name of its own and renamed into place
// once locked, so a mark in its place is held while its copy runs. Each copy
// keeps its waiting turns in files named after it (see TArchiveJournal); the
// files of a copy whose mark nobody holds belong to a copy that is gone, and
// only those are taken over by a starting copy, each by one rename, so a
// second copy never takes (and archives a second time) what a running one keeps.
//
// Only a mark that is not there ("no such file") or that nobody holds tells a
// copy is gone. A mark that cannot be looked at (too many open files, no
// permission, an I/O error) or that is no regular file of this user counts as
// held: its copy's files are never taken over and the mark is never removed.
class TArchiveCopies {
public:
    using TLog = std::function<void(const std::string& line)>;

    // archiveFile: "…/archiv.db"; marks are "archiv-wartend-<id>.kopie" beside it.
    // log hears, once per file, of what is left alone and why; open opens
    // the marks, also the one made (0600), in place of ::open (tests).
    explicit TArchiveCopies(const std::filesystem::path& archiveFile, TLog log = {}, TOpenFunction open = {});
    ~TArchiveCopies();  // lets the mark go
    TArchiveCopies(const TArchiveCopies&) = delete;
    TArchiveCopies& operator=(const TArchiveCopies&) = delete;

    // This copy's tag for its turns and files.
    const std::string& Id() const { return FId; }
    const std::filesystem::path& Folder() const { return FFolder; }
    // "archiv-wartend": the start of every name of the waiting turns' files.
    const std::string& Stem() const { return FStem; }

    // This copy's mark, made once (with the folder, 0700, when it is missing)
    // and held until Release. Any thread. Raises EFileError.
    void Mark();
    // The mark goes: what this copy left beside the archive is for the next start.
    void Release();
    // A running copy holds the mark of this id (this copy does once marked).
    bool Running(const std::string& id) const;
    // The copy that a file of waiting turns belongs to ("archiv-wartend-<id>….json"),
    // empty for a name that is none of these.
    std::string OwnerOf(const std::filesystem::path& file) const;
    // The files of waiting turns of copies that are gone, oldest first.
    std::vector<std::filesystem::path> GoneFiles() const;
    // The marks that no copy holds any more are removed, and what a copy
    // that is gone left half made.
    void RemoveGoneMarks() const;

private:
    enum class TMarkState { Gone, Free, Held };

    std::filesystem::path MarkPath(const std::string& id) const;
    TMarkState Look(const std::filesystem::path& mark) const;
    // Removes a file nobody holds, while this copy holds it, so no other copy
    // can take it in between. Whether it went.
    bool RemoveIfFree(const std::filesystem::path& file) const;
    // A regular file of this user (lstat), or told once why it is left alone.
    bool OwnRegular(const std::filesystem::path& file) const;
    void TellOnce(const std::filesystem::path& file, const std::string& line) const;
    int Open(const char* path, int flags) const;

    std::filesystem::path FFolder;
    std::string FStem;
    std::string FId;
    TLog FLog;
    TOpenFunction FOpen;
    mutable std::mutex FMarkMutex;  // the keeper's and the journal's threads both mark
    int FMarkFd = -1;
    mutable std::mutex FToldMutex;
    mutable std::set<std::filesystem::path> FTold;
};

}  // namespace quarvel
