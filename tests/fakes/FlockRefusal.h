#pragma once
// A file system that does not lock: while a TFlockRefusal lives, flock() in
// this process (and in the processes it forks meanwhile) fails with the given
// errno, as it does without a lock manager (ENOLCK) or on NFS for a
// descriptor not open for writing (EBADF). The test program's own flock()
// stands in front of the C library's, as an LD_PRELOAD library would.

namespace quarvel::fakes {

enum class TFlockTarget { Folders, AllFiles };

class TFlockRefusal {
public:
    TFlockRefusal(int err, TFlockTarget target = TFlockTarget::Folders);
    ~TFlockRefusal();
    TFlockRefusal(const TFlockRefusal&) = delete;
    TFlockRefusal& operator=(const TFlockRefusal&) = delete;
    // How many flock() calls were refused so far.
    static int Refused();
};

}  // namespace quarvel::fakes
