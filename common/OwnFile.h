#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace quarvel {

// What reading one of the program's own files (settings.ini, services.ini)
// came to. Such a file is opened without following a link and without
// blocking (a named pipe in its place must not stop the start) and is read
// only when it is a plain file and not larger than the reader's bound.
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
