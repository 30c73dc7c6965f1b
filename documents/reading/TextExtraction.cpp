#include "documents/reading/TextExtraction.h"

#include <algorithm>
#include <vector>

#include "common/Regex.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "documents/PieceJoiner.h"
#include "documents/Windows1252.h"

namespace quarvel {

namespace {

// Lone surrogates and a trailing odd byte become U+FFFD; with cutAtEnd a unit or
// pair that the read limit split is dropped instead.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian, bool cutAtEnd) {
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        return bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units) {
                const char32_t low = unit(i + 1);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            } else if (cutAtEnd) {
                break;
            }
            AppendUtf8(out, kReplacementChar);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacementChar);
        } else {
            AppendUtf8(out, u);
        }
    }
    if (bytes.size() % 2 != 0 && !cutAtEnd) AppendUtf8(out, kReplacementChar);
    return out;
}

// The most bytes of a sequence that an end can cut short.
constexpr std::size_t kMaxUtf8Tail = 3;

// The shape of UTF-8 only (lead and continuation bits), as the attachment rule
// has it: overlong forms and surrogates pass here and become U+FFFD when the
// text is cleaned, so no invalid sequence ever reaches a request body.
bool ShapedLikeUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        std::size_t len;
        if (b < 0x80) len = 1;
        else if ((b & 0xE0) == 0xC0) len = 2;
        else if ((b & 0xF0) == 0xE0) len = 3;
        else if ((b & 0xF8) == 0xF0) len = 4;
        else return false;
        if (len > n - i) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

}  // namespace

std::string DecodeWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) out.push_back(ch);
        else AppendUtf8(out, Windows1252CodePoint(b));
    }
    return out;
}

std::string_view WithoutCutUtf8Sequence(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= kMaxUtf8Tail && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? bytes.substr(0, n - back) : bytes;
    }
    return bytes;
}

std::string DecodeTextAutoEncoding(std::string_view bytes, bool cutAtEnd) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        std::string_view rest = bytes.substr(3);
        if (cutAtEnd) rest = WithoutCutUtf8Sequence(rest);
        return SanitizeUtf8(rest);
    }
    if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false, cutAtEnd);
    if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true, cutAtEnd);
    if (cutAtEnd) bytes = WithoutCutUtf8Sequence(bytes);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    if (ShapedLikeUtf8(bytes)) return SanitizeUtf8(bytes);
    return DecodeWindows1252(bytes);
}

std::string DecodeTextAutoEncoding(std::string&& bytes, bool cutAtEnd) {
    // The common case, UTF-8 as it is, keeps the buffer it came in: a page of
    // 50 MiB is then held once, not twice.
    const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    const std::size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::string_view body = std::string_view(bytes).substr(mark);
    if (cutAtEnd) body = WithoutCutUtf8Sequence(body);
    if (utf16 || !IsValidUtf8(body)) return DecodeTextAutoEncoding(std::string_view(bytes), cutAtEnd);
    bytes.resize(mark + body.size());
    bytes.erase(0, mark);
    return std::move(bytes);
}

std::string ReadTextFileAutoEncoding(const std::filesystem::path& file, std::uint64_t maxBytes, bool* cut) {
    bool more = false;
    std::string bytes = ReadFilePrefix(file, maxBytes, more);
    if (cut) *cut = more;
    return DecodeTextAutoEncoding(std::move(bytes), more);
}

const TZipEntryInfo* FindZipEntry(TZipReader& archive, std::string_view name) {
    if (const TZipEntryInfo* entry = archive.FindIgnoringCase(name)) return entry;
    std::string backslashed(name);
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    return archive.FindIgnoringCase(backslashed);
}

std::string ZipEntryText(TZipReader& archive, std::string_view name) {
    const TZipEntryInfo* entry = FindZipEntry(archive, name);
    if (!entry) return {};
    // Room for the part as it states its size, so that a large one is not
    // copied again and again to grow; address space that is never written
    // costs no memory, should the statement be a lie.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry->Size, TZipLimits{}.MaxEntryBytes)));
    archive.ReadChunks(entry->Name, [&](std::string_view piece) { bytes.append(piece); });
    if (IsValidUtf8(bytes)) return bytes;
    return SanitizeUtf8(bytes);
}

bool ZipEntryTextChunks(TZipReader& archive, std::string_view name,
                        const std::function<void(std::string_view)>& sink, std::uint64_t maxEntryBytes) {
    const TZipEntryInfo* entry = FindZipEntry(archive, name);
    if (!entry) return false;
    TPieceJoiner joiner(kMaxUtf8Tail);
    archive.ReadChunks(entry->Name, [&](std::string_view piece) {
        joiner.Feed(piece, [&](std::string_view text) {
            const std::string_view whole = WithoutCutUtf8Sequence(text);
            if (IsValidUtf8(whole)) sink(whole);
            else sink(SanitizeUtf8(whole));
            return text.size() - whole.size();
        });
    }, maxEntryBytes);
    if (!joiner.Held().empty()) sink(SanitizeUtf8(joiner.Held()));
    return true;
}

std::string RegexGroup(std::string_view text, std::string_view pattern, int n) {
    const TRegex regex(pattern, roDotAll);
    std::string group;
    if (n < 0 || static_cast<std::size_t>(n) > regex.CaptureCount()) return group;
    regex.Search(text, group, static_cast<std::size_t>(n));
    return group;
}

std::int64_t ColumnIndex(std::string_view letters) {
    std::int64_t value = 0;
    for (const char c : letters) {
        const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (u < 'A' || u > 'Z') return 0;
        value = value * 26 + (u - 64);
        if (value > (std::int64_t{1} << 40)) return 0;  // no sheet is that wide
    }
    return value;
}

}  // namespace quarvel
