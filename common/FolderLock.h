#pragma once
#include <chrono>
#include <filesystem>

namespace quarvel {

// An flock on a folder, shared by the running copies of the program for their
// short read-merge-write steps on files in it (the waiting turns, settings.ini).
// Another process may hold it for as long as it likes (stopped, or on a slow
// network folder), so taking it always has a deadline: a caller that does not
// get it in time goes on without it and says so, it never hangs.
class TFolderLock {
public:
    using TClock = std::chrono::steady_clock;

    // Tries until the deadline; Held() says whether it was had. Never raises:
    // a folder that cannot be opened is a lock not held.
    TFolderLock(const std::filesystem::path& folder, TClock::time_point deadline);
    ~TFolderLock();  // lets it go
    TFolderLock(TFolderLock&& other) noexcept;
    TFolderLock& operator=(TFolderLock&& other) noexcept;
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    bool Held() const { return FFd >= 0; }
    explicit operator bool() const { return Held(); }

private:
    int FFd = -1;
};

}  // namespace quarvel
