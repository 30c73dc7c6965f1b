// fstat is taken over for this test program: the executable's own definition
// comes before the C library's, which it calls for every file but the chosen one.
#include "tests/host/KeyFileStatFault.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex gLock;
std::string gSuffix;
std::atomic<int> gError{0};

using TFstat = int (*)(int, struct stat*);

TFstat Next(const char* name) {
    static std::atomic<void*> next[2]{};
    const int i = name[5] == '6' ? 1 : 0;  // "fstat" or "fstat64"
    void* f = next[i].load();
    if (f == nullptr) {
        f = ::dlsym(RTLD_NEXT, name);
        next[i].store(f);
    }
    return reinterpret_cast<TFstat>(f);
}

bool Chosen(int fd) {
    if (gError.load() == 0) return false;
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string name(target, static_cast<std::size_t>(n));
    std::lock_guard<std::mutex> lock(gLock);
    return !gSuffix.empty() && name.size() >= gSuffix.size() &&
           name.compare(name.size() - gSuffix.size(), gSuffix.size(), gSuffix) == 0;
}

int Fstat(const char* name, int fd, struct stat* st) {
    if (Chosen(fd)) {
        errno = gError.load();
        return -1;
    }
    return Next(name)(fd, st);
}

}  // namespace

extern "C" int fstat(int fd, struct stat* st) { return Fstat("fstat", fd, st); }
extern "C" int fstat64(int fd, struct stat64* st) {
    return Fstat("fstat64", fd, reinterpret_cast<struct stat*>(st));
}

namespace quarvel::fakes {

TFstatFault::TFstatFault(std::string nameSuffix, int error) {
    {
        std::lock_guard<std::mutex> lock(gLock);
        gSuffix = std::move(nameSuffix);
    }
    gError.store(error);
}

TFstatFault::~TFstatFault() { gError.store(0); }

}  // namespace quarvel::fakes
