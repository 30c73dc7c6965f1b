#pragma once
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/LockWaitThread.h"
#include "conversation/ChatArchive.h"

namespace quarvel {

// What one attempt to open the archive gave.
struct TArchiveOpening {
    std::unique_ptr<TChatArchive> Archive;  // open, or null after a failure
    int Count = 0;                          // its rows, for the log
    std::exception_ptr Failure;             // the archive's error (German) when it could not be opened
};

// Opens the archive on a thread of its own: while another program holds the
// file locked, the wait for the lock never stops the window. The result is
// handed to `done` on that thread; the receiver takes it to its own thread.
class TArchiveOpener {
public:
    using TDone = std::function<void(TArchiveOpening opening)>;

    // Going ends a wait for the lock at once and waits for the thread; `done`
    // is then not called any more if it was not yet.
    TArchiveOpener(std::filesystem::path fileName, TDone done);

private:
    TLockWaitThread FThread;
};

}  // namespace quarvel
