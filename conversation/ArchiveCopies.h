#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace quarvel {

// The running copies of the program that share one waiting file. A copy that
// keeps turns there holds a mark for as long as it runs: a file beside it,
// locked with flock, which the system lets go when the copy ends however it
// ends (kill -9 included). Turns tagged with a copy whose mark nobody holds
// belong to a copy that is gone; only those are taken over by a starting copy,
// so a second copy never takes (and archives a second time) the turns that a
// running one still keeps. Every read and rewrite of the waiting file happens
// under an flock on its folder, so two copies never write over each other.
class TArchiveCopies {
public:
    explicit TArchiveCopies(const std::filesystem::path& waitingFile);
    ~TArchiveCopies();  // lets the mark go
    TArchiveCopies(const TArchiveCopies&) = delete;
    TArchiveCopies& operator=(const TArchiveCopies&) = delete;

    // This copy's tag for its turns in the waiting file.
    const std::string& Id() const { return FId; }

    // Holds the folder's lock for its life (waits for another copy's short
    // rewrite). Raises EFileError.
    class TLock {
    public:
        explicit TLock(const std::filesystem::path& folder);
        ~TLock();
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;

    private:
        int FFd = -1;
    };
    TLock Lock() const { return TLock(FFolder); }

    // Under Lock(): this copy's mark, made once and held until Release.
    // Raises EFileError.
    void Mark();
    // The mark goes: what this copy left in the waiting file is for the next start.
    void Release();
    // Under Lock(): a running copy holds the mark of this id (this copy does).
    bool Running(const std::string& id) const;
    // Under Lock(): the marks that no copy holds any more are removed.
    void RemoveGoneMarks() const;

private:
    std::filesystem::path MarkPath(const std::string& id) const;

    std::filesystem::path FFolder;
    std::string FStem;  // "archiv-wartend": marks are "archiv-wartend-<id>.kopie"
    std::string FId;
    int FMarkFd = -1;
};

}  // namespace quarvel
