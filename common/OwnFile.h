#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quarvel {

// How a file is opened (::open by default); tests put a failing one in.
using TOpenFunction = std::function<int(const char* path, int flags)>;

// One of our own files opened for reading: without blocking (a named pipe put
// in its place never holds the caller up), without following a link, and kept
// only when it is a regular file (of this user, unless the caller takes any
// owner). The descriptor closes with it.
class TOwnFile {
public:
    enum class TState {
        Opened,   // Fd() is the file
        Absent,   // "no such file", and only that
        Foreign,  // a link, a pipe, a folder, a device, or a file of another user: left alone
        Failed,   // any other error (Error()): the file may well be there
    };

    explicit TOwnFile(const std::filesystem::path& path, int extraFlags = 0, const TOpenFunction& open = {},
                      bool mustBeOurs = true);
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

// What reading one of the program's own files (settings.ini, services.ini)
// came to. Such a file is read only when it is a plain file and not larger
// than the reader's bound.
enum class TOwnFileState {
    Missing,     // not there (ENOENT only; any other failure raises)
    Read,        // Bytes holds the whole file
    NotRegular,  // a link, a pipe, a folder, a device: nothing read
    TooLarge,    // larger than the bound: at most the bound and one byte read
};

struct TOwnFileRead {
    TOwnFileState State = TOwnFileState::Missing;
    std::string Bytes;
    std::uint64_t Size = 0;  // the size the file had when it was opened
};

// Raises EFileError (German, the system's text after a colon) for every
// failure but the file's absence.
TOwnFileRead ReadOwnFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace quarvel
