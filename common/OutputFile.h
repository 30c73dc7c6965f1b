#pragma once
#include <filesystem>
#include <string_view>

#include "common/TextFile.h"

namespace quarvel {

// A file written next to its final place and renamed over it by Commit, so a
// failed write never leaves half a file or destroys the file it replaces.
// Exports create their folder (with all missing levels) first; settings and
// conversation files live in folders made private beforehand and do not.
enum class TFolderPolicy { Create, MustExist };

class TOutputFile {
public:
    explicit TOutputFile(std::filesystem::path target, TFileAccess access = TFileAccess::Shared,
                         TFolderPolicy folders = TFolderPolicy::Create);
    ~TOutputFile();  // without Commit: the temporary file is removed
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // The name of a temporary file as this class makes them (".", 12 hex digits, ".part").
    static bool IsTempName(std::string_view name);

    const std::filesystem::path& TempPath() const { return FTemp; }
    const std::filesystem::path& Target() const { return FTarget; }
    void Write(std::string_view bytes);  // unbuffered; callers write large pieces
    // fdatasync (checked), close (checked), rename, fsync of the folder: any
    // failure throws, so a write reported done is on the disk under its name.
    void Commit();

private:
    std::filesystem::path FTarget;
    std::filesystem::path FTemp;
    int FFd = -1;
    bool FCommitted = false;
};

// Makes a rename or a new name in the file's folder durable.
void SyncFolderOf(const std::filesystem::path& file);

// fdatasync as every writer here calls it (0, or -1 with errno). A test puts
// a failing one in its place to see a sync error (EIO, a full NFS quota)
// reported as a failed write; the previous one is returned.
int SyncFileData(int fd);
using TSyncFileData = int (*)(int fd);
TSyncFileData ReplaceSyncFileData(TSyncFileData sync);

}  // namespace quarvel
