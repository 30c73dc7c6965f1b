#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "conversation/ChatArchive.h"

namespace quarvel {

// A turn in the waiting file with the copy of the program that keeps it
// (empty in a file of a version that did not tag them: a copy long gone).
struct TWaitingEntry {
    TArchiveEntry Turn;
    std::string Copy;
};

// The turns that wait for the archive, kept next to it (0600, written beside
// and renamed into place) from the moment they wait until they are in, so that
// a copy that ends without its close (kill -9, a crash) loses none: the next
// start adds them. Its own file, never archiv.db: a damaged one is set
// aside and the archive is not touched.
class TArchiveWaitingFile {
public:
    // A waiting file larger than this is not read (it is set aside as damaged).
    static constexpr std::uintmax_t kMaxBytes = 256u * 1024 * 1024;

    explicit TArchiveWaitingFile(const std::filesystem::path& archiveFile);

    const std::filesystem::path& Path() const { return FPath; }
    bool Exists() const;
    // Raises EFileError.
    void Write(const std::vector<TWaitingEntry>& entries) const;
    // The turns in their order; false with the reason (German) when the file
    // cannot be read as a waiting file.
    bool Read(std::vector<TWaitingEntry>& entries, std::string& failure) const;
    // Moves the file to a free name beside it and returns that name.
    std::filesystem::path SetAside() const;
    void Remove() const;

private:
    std::filesystem::path FPath;
};

}  // namespace quarvel
