#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Clock.h"

namespace quarvel {

// A file created exclusively, open for writing; closed (and, unless kept,
// removed) when the object goes.
class TStagedFile {
public:
    TStagedFile(std::filesystem::path path, int fd) : FPath(std::move(path)), FFd(fd) {}
    ~TStagedFile();
    TStagedFile(TStagedFile&& other) noexcept;
    TStagedFile& operator=(TStagedFile&&) = delete;
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    void Write(std::string_view bytes);  // raises EFileError
    // Closes the file and keeps it; raises EFileError when the close reports a failed write.
    void Keep();

private:
    std::filesystem::path FPath;
    int FFd = -1;
    bool FKept = false;
};

// The staging folder of pasted pictures and virtual files:
// $XDG_CACHE_HOME/Quarvel3/Zwischenablage, private to the user (0700, ours,
// no link). Created with missing levels; raises EFileError.
std::filesystem::path ClipboardFolder();

// Removes a file a paste staged (a picture in the staging folder, a virtual
// file in its paste's sub-folder, which goes too once it is empty), for one
// the attachment row refused. Any other path is left alone: a file the user
// copied in the file manager is never touched. Errors are ignored.
void RemoveStagedFile(const std::filesystem::path& path);

// Deletes, directly in the folder, the .png files and the sub-folders (with
// their content) last written more than seven days before `now`. Links are
// neither followed nor deleted at the top; inside an old sub-folder a link is
// removed as a link. Errors are ignored: a clean-up never stops a paste.
void CleanClipboardFolder(const std::filesystem::path& folder, TDateTime now);

// A name from another program made fit for this folder: control characters
// and " * / : < > ? \ | become "_", bidirectional controls, leading dots and
// the blanks around it go, a name left empty becomes "Datei" (so never ".",
// ".." or a hidden file), and the name fits in 255 bytes (the extension kept).
std::string SafeAttachmentName(std::string_view name);

// Creates "name" in the folder, or "stem (2).ext", "stem (3).ext", …, whichever
// is free, exclusively and 0600, never through a link. Raises EFileError.
TStagedFile CreateUniqueFile(const std::filesystem::path& folder, std::string_view name);

// Creates a new private sub-folder named `name` (or "name (2)", …); raises EFileError.
std::filesystem::path CreateUniqueFolder(const std::filesystem::path& folder, std::string_view name);

}  // namespace quarvel
