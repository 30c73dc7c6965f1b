/*
 * Keeps the memory as files in a private local folder. A virtual path below kMemoryRoot maps
 * segment by segment onto folder_, and any segment that is a symbolic link is refused. Each public
 * method first passes its path through CheckedPath, and writes and renames also create missing
 * parent folders with mode 0700. Files are written with CRLF line ends plus a final CRLF, and read
 * back as LF without a final LF. Failures become EMemoryStore errors that name the virtual path
 * and carry the system's reason, never the local one.
 */
#include "conversation/LocalMemoryStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/AppFolders.h"
#include "common/Text.h"
#include "common/TextFile.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// The model sees only its own paths: a failure names the memory path, never the
// local folder (which holds the user's home), with the system's own text.
[[noreturn]] void FailFs(const char* what, const std::string& virtualPath, const std::string& reason) {
    // The text starts with "Error:", so the tool's Execute passes it through unchanged.
    throw EMemoryStore("Error: " + virtualPath + " could not be " + what + ": " + reason);
}

[[noreturn]] void FailFs(const char* what, const std::string& virtualPath, int err) {
    FailFs(what, virtualPath, std::string(std::strerror(err)));
}

// Runs a file helper whose errors name local paths and rephrases them. Those
// errors carry the system's text after their last colon.
template <class F>
auto OnDisk(const char* what, const std::string& virtualPath, F&& action) {
    try {
        return action();
    } catch (const EFileError& e) {
        const std::string message = e.what();
        // Only the part after the last ": " is kept. For example, "open <path>: Permission denied"
        // becomes "Permission denied", and a message without a colon gets a generic reason.
        const auto colon = message.rfind(": ");
        FailFs(what, virtualPath,
               colon == std::string::npos ? std::string("file system error") : message.substr(colon + 2));
    } catch (const fs::filesystem_error& e) {
        FailFs(what, virtualPath, e.code().message());
    }
}

// symlink_status reports a link as a link rather than as its target, which MapPath and ScanFolder
// rely on. Errors are not thrown here.
fs::file_type TypeOf(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

// Every LF becomes CRLF and one CRLF is appended, so "a\nb" is written as "a\r\nb\r\n".
std::string ToDiskText(const std::string& text) {
    const std::string lf = MemoryTextToLf(text);
    std::string out;
    out.reserve(lf.size() + lf.size() / 16 + 2);
    for (const char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    out += "\r\n";
    return out;
}

}  // namespace

// Trailing slashes are stripped except for a lone "/", so "/x/mem//" becomes "/x/mem".
// EnsurePrivateFolder is then called on the result.
TLocalMemoryStore::TLocalMemoryStore(fs::path folder) : folder_(std::move(folder)) {
    std::string text = folder_.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    folder_ = text;
    EnsurePrivateFolder(folder_);
}

// The root maps to folder_ itself. For kMemoryRoot + "/a/b.md" the result is folder_/a/b.md, and
// each segment is checked after it is appended, so a link at any depth, the last segment included,
// throws.
fs::path TLocalMemoryStore::MapPath(const std::string& normalized) const {
    fs::path result = folder_;
    if (normalized.size() <= kMemoryRoot.size()) return result;
    for (const std::string& segment : SplitText(std::string_view(normalized).substr(kMemoryRoot.size() + 1), '/')) {
        result /= segment;
        if (TypeOf(result) == fs::file_type::symlink)
            throw EMemoryStore("Error: " + normalized + " passes through a link outside the memory folder");
    }
    return result;
}

// Each ancestor contributes its last segment, from the top down. A folder that already exists
// (EEXIST) is accepted.
void TLocalMemoryStore::CreateParentFolders(const std::string& normalized) const {
    fs::path folder = folder_;
    const std::vector<std::string> ancestors = MemoryAncestorPaths(normalized);
    for (const std::string& ancestor : ancestors) {
        folder /= ancestor.substr(ancestor.rfind('/') + 1);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) FailFs("created", ancestor, errno);
    }
}

std::string TLocalMemoryStore::Description() { return "Lokaler Ordner " + folder_.string(); }

bool TLocalMemoryStore::FileExists(const std::string& path) {
    return TypeOf(MapPath(CheckedPath(path))) == fs::file_type::regular;
}

// The root always exists, even before its folder is checked.
bool TLocalMemoryStore::DirectoryExists(const std::string& path) {
    const std::string p = CheckedPath(path);
    return p == kMemoryRoot || TypeOf(MapPath(p)) == fs::file_type::directory;
}

std::string TLocalMemoryStore::ReadFile(const std::string& path) {
    const std::string p = CheckedPath(path);
    // The text is normalised to LF and loses one final LF, so it matches the line form the tool
    // splits.
    std::string text = MemoryTextToLf(OnDisk("read", p, [&] { return ReadTextFile(MapPath(p)); }));
    RemoveFinalLf(text);
    return text;
}

void TLocalMemoryStore::WriteFile(const std::string& path, const std::string& text) {
    const std::string p = CheckedPath(path);
    CheckWritable(p);
    CreateParentFolders(p);
    // The file is written atomically with private access, after the parent folders exist.
    OnDisk("written", p, [&] { WriteTextFileAtomic(MapPath(p), ToDiskText(text), true, TFileAccess::Private); });
}

void TLocalMemoryStore::DeleteFile(const std::string& path) {
    const std::string p = CheckedPath(path);
    const fs::path file = MapPath(p);
    if (::unlink(file.c_str()) != 0) FailFs("deleted", p, errno);
}

void TLocalMemoryStore::DeleteDirectory(const std::string& path) {
    const std::string p = CheckedPath(path);
    CheckDeletableDirectory(p);
    const fs::path folder = MapPath(p);
    // A missing folder is not an error, so deleting it does nothing.
    if (TypeOf(folder) != fs::file_type::directory) return;  // nothing below it, as in the other stores
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) FailFs("deleted", p, ec.value());
}

void TLocalMemoryStore::Rename(const std::string& oldPath, const std::string& newPath) {
    const std::string from = CheckedPath(oldPath);
    const std::string to = CheckedPath(newPath);
    CheckRename(from, to);
    CreateParentFolders(to);
    const fs::path source = MapPath(from);
    const fs::path target = MapPath(to);
    // Never replace what appeared at the destination since the check.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
    // Only when renameat2 or its RENAME_NOREPLACE flag is unsupported (EINVAL, ENOSYS) does this
    // fall back to checking the target and then calling plain rename.
    if (errno != EINVAL && errno != ENOSYS) FailFs("renamed", from, errno);
    if (TypeOf(target) != fs::file_type::not_found)
        throw EMemoryStore("Error: The destination " + to + " already exists");
    if (::rename(source.c_str(), target.c_str()) != 0) FailFs("renamed", from, errno);
}

// Found entries are sorted with SortMemoryEntries and appended to entries, which is not cleared
// first. A missing folder adds nothing.
void TLocalMemoryStore::ListEntries(const std::string& path, std::vector<TMemoryEntry>& entries, int maxDepth) {
    const std::string p = CheckedPath(path);
    const fs::path folder = MapPath(p);
    if (TypeOf(folder) != fs::file_type::directory) return;
    std::vector<TMemoryEntry> found;
    ScanFolder(folder, p, 1, maxDepth, found);
    SortMemoryEntries(found);
    entries.insert(entries.end(), found.begin(), found.end());
}

void TLocalMemoryStore::ScanFolder(const fs::path& folder, const std::string& virtualPath, int depth, int maxDepth,
                                   std::vector<TMemoryEntry>& entries) const {
    // depth starts at 1, so maxDepth 2 lists the children of the folder and their children.
    if (depth > maxDepth) return;
    std::vector<std::pair<std::string, fs::path>> folders;
    std::vector<std::pair<std::string, std::int64_t>> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden names starting with '.' are skipped, and so are folders named node_modules in any
        // ASCII case.
        if (name.empty() || name.front() == '.') continue;
        // Links and special files are not part of the memory: listing them would
        // offer paths that lead out of the folder.
        const fs::file_type type = it->symlink_status(ec).type();
        // A status error ends the scan, and it is reported after the loop in the same way as an
        // iteration error.
        if (ec) break;
        if (type == fs::file_type::directory) {
            if (!SameTextAscii(name, "node_modules")) folders.emplace_back(name, it->path());
        } else if (type == fs::file_type::regular) {
            std::error_code sizeEc;
            const auto size = it->file_size(sizeEc);
            // A file whose size cannot be read is listed with size 0.
            files.emplace_back(name, sizeEc ? 0 : static_cast<std::int64_t>(size));
        }
    }
    if (ec) FailFs("listed", virtualPath, ec.value());
    // Folders come first, each one followed by its own contents and shown with
    // kMemoryDirectorySize. Files come after them, and ListEntries re-sorts the result.
    for (const auto& [name, sub] : folders) {
        entries.push_back({virtualPath + "/" + name, kMemoryDirectorySize, true});
        ScanFolder(sub, virtualPath + "/" + name, depth + 1, maxDepth, entries);
    }
    for (const auto& [name, size] : files) entries.push_back({virtualPath + "/" + name, size, false});
}

}  // namespace quarvel
