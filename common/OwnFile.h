#pragma once
#include <filesystem>
#include <functional>

namespace quarvel {

// How a file is opened (::open by default); tests put a failing one in.
using TOpenFunction = std::function<int(const char* path, int flags)>;

// One of our own files opened for reading: without blocking (a named pipe put
// in its place never holds the caller up), without following a link, and kept
// only when it is a regular file of this user. The descriptor closes with it.
class TOwnFile {
public:
    enum class TState {
        Opened,   // Fd() is the file
        Absent,   // "no such file", and only that
        Foreign,  // a link, a pipe, a folder, a device, or a file of another user: left alone
        Failed,   // any other error (Error()): the file may well be there
    };

    explicit TOwnFile(const std::filesystem::path& path, int extraFlags = 0, const TOpenFunction& open = {});
    ~TOwnFile();
    TOwnFile(const TOwnFile&) = delete;
    TOwnFile& operator=(const TOwnFile&) = delete;

    TState State() const { return FState; }
    bool Opened() const { return FState == TState::Opened; }
    int Fd() const { return FFd; }
    int Error() const { return FError; }  // errno of a failed open or fstat
    // Whether the path still names the file this object holds (not removed or
    // replaced since it was opened).
    bool StillAt(const std::filesystem::path& path) const;

private:
    TState FState = TState::Failed;
    int FFd = -1;
    int FError = 0;
};

}  // namespace quarvel
