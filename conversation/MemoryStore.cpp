/*
 * Checks and normalises the virtual paths that every memory store accepts, and holds the helpers
 * the stores share: ancestor and below-directory tests, case-insensitive ordering of listings,
 * line-break conversion and the scope key of a host database. A store calls CheckedPath first to
 * get the normalised form, then the matching Check method before it changes anything; these checks
 * use the store's own FileExists and DirectoryExists and throw EMemoryStore with the English text
 * that reaches the model.
 */
#include "conversation/MemoryStore.h"

#include <algorithm>

#include "common/Text.h"
#include "common/Utf8.h"

namespace quarvel {

namespace {

// Counted in UTF-16 units by Utf16Length, so 100 units can still mean up to 300 UTF-8 bytes; the
// byte limit below applies on its own.
constexpr std::size_t kMaxSegmentChars = 100;
// A file system takes names of at most 255 bytes; 100 UTF-16 units can be 300.
constexpr std::size_t kMaxSegmentBytes = 255;
// Deep enough for any sensible filing, shallow enough that a local path stays
// far from the system's length limit.
constexpr std::size_t kMaxSegments = 16;

// Bytes are compared unsigned, so every byte of a multi-byte UTF-8 character (128 and above)
// passes; only bytes 0 to 31 and the listed ASCII signs count as bad.
bool HasBadCharacter(std::string_view segment) {
    for (const char c : segment) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|') return true;
    }
    return false;
}

}  // namespace

bool ValidMemoryPath(const std::string& path, std::string& normalized, std::string& error) {
    normalized.clear();
    error.clear();
    std::string p = Trimmed(ReplaceAll(path, "\\", "/"));
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == kMemoryRoot) {
        normalized = p;
        return true;
    }
    const std::string rootSlash = std::string(kMemoryRoot) + "/";
    if (!StartsWith(p, rootSlash)) {
        error = "Error: path must be within the /memories directory: " + path;
        return false;
    }
    std::string result(kMemoryRoot);
    const std::vector<std::string> segments = SplitText(std::string_view(p).substr(rootSlash.size()), '/');
    if (segments.size() > kMaxSegments) {
        error = "Error: path is nested too deeply (at most " + std::to_string(kMaxSegments) +
                " levels below /memories): " + path;
        return false;
    }
    for (const std::string& segment : segments) {
        // A double slash yields an empty segment and is refused rather than collapsed; the
        // leading-dot test refuses ".", ".." and hidden names alike.
        if (segment.empty() || segment.front() == '.' || Contains(segment, "%") ||
            Utf16Length(segment) > kMaxSegmentChars || segment.size() > kMaxSegmentBytes) {
            error = "Error: invalid path segment \"" + segment + "\" in " + path;
            return false;
        }
        if (HasBadCharacter(segment)) {
            error = "Error: invalid character in path: " + path;
            return false;
        }
        result += '/';
        result += segment;
    }
    normalized = std::move(result);
    return true;
}

// The search starts past "/memories/", so the root is never returned, and a normalised path has no
// trailing slash, so the path itself is never returned: "/memories/a" gives nothing.
std::vector<std::string> MemoryAncestorPaths(const std::string& path) {
    std::vector<std::string> ancestors;
    if (!IsBelowMemoryPath(path, kMemoryRoot)) return ancestors;
    std::size_t pos = kMemoryRoot.size() + 1;
    while ((pos = path.find('/', pos)) != std::string::npos) {
        ancestors.push_back(path.substr(0, pos));
        ++pos;
    }
    return ancestors;
}

bool IsBelowMemoryPath(std::string_view path, std::string_view directory) noexcept {
    // The test on the character right after the directory keeps "/memories/ab" from counting as
    // below "/memories/a"; the size test requires at least one character after that slash.
    return path.size() > directory.size() + 1 && path.starts_with(directory) && path[directory.size()] == '/';
}

void SortMemoryEntries(std::vector<TMemoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const TMemoryEntry& a, const TMemoryEntry& b) {
        const std::string la = AsciiLower(a.Path);
        const std::string lb = AsciiLower(b.Path);
        // Example: "/memories/B" sorts after "/memories/a" since "b" > "a"; "/memories/A" and
        // "/memories/a" tie in lower case and fall back to byte order, which puts "A" first.
        if (la != lb) return la < lb;
        return a.Path < b.Path;
    });
}

std::string MemoryTextToLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // A CR directly followed by LF is consumed as one break, so CR LF yields one LF, not
            // two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void RemoveFinalLf(std::string& text) noexcept {
    if (!text.empty() && text.back() == '\n') text.pop_back();
}

std::string MemoryScopeName(std::string_view databaseName) {
    const std::string_view name = TrimmedView(databaseName);
    std::string out;
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end) {
        char32_t cp = 0;
        p += DecodeUtf8(p, end, cp);
        if (cp == '-' || cp == '_' || (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) {
            out += static_cast<char>(cp);
            continue;
        }
        switch (cp) {
            case U'ä': out += "ae"; break;
            case U'ö': out += "oe"; break;
            case U'ü': out += "ue"; break;
            case U'Ä': out += "Ae"; break;
            case U'Ö': out += "Oe"; break;
            case U'Ü': out += "Ue"; break;
            case U'ß': out += "ss"; break;
            case U' ':
            case U'.':
            case U'/':
            case U':':
            case U'\\': out += '_'; break;
            default: break;
        }
    }
    // Example: "Kunden Nord.db" becomes "Kunden_Nord_db"; a name made only of dropped characters,
    // such as "!!", ends up empty and maps to "standard".
    return out.empty() ? std::string("standard") : out;
}

// ---- checks shared by every store ----

std::string TMemoryStore::CheckedPath(const std::string& path) {
    std::string normalized, error;
    if (!ValidMemoryPath(path, normalized, error)) throw EMemoryStore(error);
    return normalized;
}

void TMemoryStore::CheckWritable(const std::string& path) {
    // Writing "/memories/a/b" is refused when "/memories/a" is a file, as well as when the path
    // itself is the root or an existing directory.
    if (path == kMemoryRoot || DirectoryExists(path)) throw EMemoryStore("Error: " + path + " is a directory");
    for (const std::string& ancestor : MemoryAncestorPaths(path))
        if (FileExists(ancestor)) throw EMemoryStore("Error: " + ancestor + " is a file and cannot hold " + path);
}

void TMemoryStore::CheckDeletableDirectory(const std::string& path) {
    if (path == kMemoryRoot) throw EMemoryStore("Error: cannot delete the /memories directory itself");
}

// The checks run in this order, so a missing source is reported before a taken destination; moving
// "/memories/a" to "/memories/a/b" is refused because the destination lies below the source.
void TMemoryStore::CheckRename(const std::string& oldPath, const std::string& newPath) {
    if (oldPath == kMemoryRoot || newPath == kMemoryRoot)
        throw EMemoryStore("Error: cannot rename the /memories directory itself");
    if (!FileExists(oldPath) && !DirectoryExists(oldPath))
        throw EMemoryStore("Error: The path " + oldPath + " does not exist");
    if (FileExists(newPath) || DirectoryExists(newPath))
        throw EMemoryStore("Error: The destination " + newPath + " already exists");
    if (IsBelowMemoryPath(newPath, oldPath))
        throw EMemoryStore("Error: cannot move " + oldPath + " into itself");
    for (const std::string& ancestor : MemoryAncestorPaths(newPath))
        if (FileExists(ancestor)) throw EMemoryStore("Error: " + ancestor + " is a file and cannot hold " + newPath);
}

}  // namespace quarvel
