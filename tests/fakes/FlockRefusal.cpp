#include "tests/fakes/FlockRefusal.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> gRefuseErr{0};
std::atomic<bool> gRefuseFiles{false};
std::atomic<int> gRefused{0};

}  // namespace

// Found before the C library's by every call in this program, the program's
// own libraries included; the real one is the system call.
extern "C" int flock(int fd, int operation) {
    const int err = gRefuseErr.load();
    if (err != 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || gRefuseFiles.load())) {
            gRefused.fetch_add(1);
            errno = err;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace quarvel::fakes {

TFlockRefusal::TFlockRefusal(int err, TFlockTarget target) {
    gRefuseFiles.store(target == TFlockTarget::AllFiles);
    gRefuseErr.store(err);
}

TFlockRefusal::~TFlockRefusal() {
    gRefuseErr.store(0);
    gRefuseFiles.store(false);
}

int TFlockRefusal::Refused() { return gRefused.load(); }

}  // namespace quarvel::fakes
