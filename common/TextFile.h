#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel {

enum class TFileAccess { Shared, Private };  // 0644 or 0600 (conversation data, keys, logs)

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Writes the bytes to a temporary file in the same folder and renames it into
// place, so a reader never sees half a file and a crash keeps the old one.
// Raises EFileError with the system's text after a colon.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     TFileAccess access = TFileAccess::Shared);
void WriteTextFileAtomic(const std::filesystem::path& path, std::string_view utf8, bool withBom,
                         TFileAccess access = TFileAccess::Shared);

// Reads a whole file; raises EFileError.
std::string ReadFileBytes(const std::filesystem::path& path);
// At most maxBytes from the start of a file; `more` tells whether the file goes on.
std::string ReadFilePrefix(const std::filesystem::path& path, std::uint64_t maxBytes, bool& more);
// Reads a UTF-8 text file and drops a leading byte-order mark.
std::string ReadTextFile(const std::filesystem::path& path);

// Appends to a file created with the given access (for logs).
void AppendToFile(const std::filesystem::path& path, std::string_view bytes,
                  TFileAccess access = TFileAccess::Private);

}  // namespace quarvel
