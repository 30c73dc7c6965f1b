#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Exception.h"
#include "documents/ChunkedText.h"

namespace quarvel {

// Failures of the ZIP layer (archive cannot be created, written or read, limits hit).
class EZipError : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EZipError"; }
};

// Writes a ZIP archive entry by entry with deflate. An entry's bytes may arrive
// in pieces, so large parts are streamed instead of being built in memory.
class TZipWriter {
public:
    // Level: zlib's 0..9, or -1 for zlib's default.
    explicit TZipWriter(const std::filesystem::path& path, int level = -1);
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    void BeginEntry(std::string_view name);
    void Write(std::string_view bytes);
    void EndEntry();
    void AddEntry(std::string_view name, std::string_view bytes);
    // Finishes the central directory. Without it the archive is left incomplete.
    void Close();

private:
    void* FZip = nullptr;
    std::filesystem::path FPath;
    int FLevel;
    bool FInEntry = false;
};

// One entry written in pieces through a TChunkedText.
class TZipEntryStream : public TChunkedText {
public:
    TZipEntryStream(TZipWriter& zip, std::string_view name);
    // Writes what is left and ends the entry.
    void Finish();

private:
    TZipWriter& FZip;
};

}  // namespace quarvel
