#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "documents/ChunkedText.h"

namespace quarvel {

// A file written next to its final place and renamed over it by Commit, so a
// failed export never leaves half a file or destroys the file it replaces.
// The folder (with all missing levels) is created first.
class TOutputFile {
public:
    explicit TOutputFile(std::filesystem::path target);
    ~TOutputFile();  // without Commit: the temporary file is removed
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    const std::filesystem::path& TempPath() const { return FTemp; }
    const std::filesystem::path& Target() const { return FTarget; }
    void Write(std::string_view bytes);  // unbuffered; callers write large pieces
    void Commit();

private:
    std::filesystem::path FTarget;
    std::filesystem::path FTemp;
    int FFd = -1;
    bool FCommitted = false;
};

// Text written to a TOutputFile in pieces.
class TTextOutput : public TChunkedText {
public:
    explicit TTextOutput(TOutputFile& file)
        : TChunkedText([&file](std::string_view bytes) { file.Write(bytes); }) {}
};

}  // namespace quarvel
