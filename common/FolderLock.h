#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel {

// An flock on a folder, shared by the running copies of the program for their
// short read-merge-write steps on files in it (the waiting turns, settings.ini).
// Another process may hold it for as long as it likes (stopped, or on a slow
// network folder), so taking it always has a deadline: a caller that does not
// get it in time goes on without it and says so, it never hangs.
//
// Not every file system locks a folder: without a lock manager flock fails
// with ENOLCK, and on NFS an exclusive lock needs a descriptor open for
// writing, which a folder cannot have (EBADF). Then the lock is taken on the
// file kLockFileName inside the folder, and where even that cannot be locked
// the step goes ahead without a lock, as it did before there was one: a file
// system without locks is no reason to lose a save.
class TFolderLock {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::string_view kLockFileName = "settings.lock";

    // Tries until the deadline (one try for a deadline in the past). Never
    // raises.
    TFolderLock(const std::filesystem::path& folder, TClock::time_point deadline);
    ~TFolderLock();  // lets it go
    TFolderLock(TFolderLock&& other) noexcept;
    TFolderLock& operator=(TFolderLock&& other) noexcept;
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // The step may go ahead: the folder is locked, or nothing here can lock it
    // (WithoutLock says why). False only while another process holds it.
    bool Held() const { return FFd >= 0 || !FWithoutLock.empty(); }
    explicit operator bool() const { return Held(); }
    // Another process held the lock until the deadline.
    bool Busy() const { return !Held(); }
    // Why no lock could be had though nobody holds one (German; empty when
    // locked or busy).
    const std::string& WithoutLock() const { return FWithoutLock; }

private:
    int FFd = -1;
    std::string FWithoutLock;
};

}  // namespace quarvel
