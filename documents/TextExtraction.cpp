#include "documents/TextExtraction.h"

#include <array>
#include <vector>

#include "common/Regex.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"

namespace quarvel {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Windows-1252 at 0x80..0x9F; the five unassigned bytes keep their C1 code, as
// Windows itself decodes them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string DecodeCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) out.push_back(ch);
        else if (b < 0xA0) AppendUtf8(out, kCp1252High[b - 0x80]);
        else AppendUtf8(out, b);
    }
    return out;
}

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

// The bytes without a multi-byte sequence that the end cuts short.
std::string_view WithoutPartialTail(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? bytes.substr(0, n - back) : bytes;
    }
    return bytes;
}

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

bool IsWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Case-insensitive search for an ASCII needle.
std::size_t FindCaseless(std::string_view hay, std::string_view needle, std::size_t from) {
    if (needle.empty()) return from;
    const char first = static_cast<char>(needle[0] | 0x20);
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if ((hay[i] | 0x20) != first) continue;
        if (SameTextAscii(hay.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

// "<(script|style)\b.*?</\1>" (ignore case, dot-all) removed, by hand: once one
// closing tag is missing, no later opening tag of that name can be closed
// either, so the scan stays linear on hostile pages.
std::string RemoveScriptsAndStyles(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t last = 0, pos = 0;
    bool closable[2] = {true, true};
    static constexpr std::string_view kNames[2] = {"script", "style"};
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        bool removed = false;
        for (int k = 0; k < 2 && !removed; ++k) {
            const std::string_view name = kNames[k];
            if (!closable[k] || pos + 1 + name.size() > html.size()) continue;
            if (!SameTextAscii(html.substr(pos + 1, name.size()), name)) continue;
            const std::size_t after = pos + 1 + name.size();
            if (after < html.size() && IsWordByte(html[after])) continue;  // \b
            const std::string close = "</" + std::string(name) + ">";
            const std::size_t end = FindCaseless(html, close, after);
            if (end == std::string_view::npos) {
                closable[k] = false;
                continue;
            }
            out.append(html.substr(last, pos - last));
            last = pos = end + close.size();
            removed = true;
        }
        if (!removed) ++pos;
    }
    out.append(html.substr(last));
    return out;
}

}  // namespace

std::string DecodeTextAutoEncoding(std::string_view bytes, bool cutAtEnd) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        std::string_view rest = bytes.substr(3);
        if (cutAtEnd) rest = WithoutPartialTail(rest);
        return SanitizeUtf8(rest);
    }
    if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false, cutAtEnd);
    if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true, cutAtEnd);
    if (cutAtEnd) bytes = WithoutPartialTail(bytes);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    if (ShapedLikeUtf8(bytes)) return SanitizeUtf8(bytes);
    return DecodeCp1252(bytes);
}

std::string ReadTextFileAutoEncoding(const std::filesystem::path& file, std::uint64_t maxBytes, bool* cut) {
    bool more = false;
    const std::string bytes = ReadFilePrefix(file, maxBytes, more);
    if (cut) *cut = more;
    return DecodeTextAutoEncoding(bytes, more);
}

const TZipEntryInfo* FindZipEntry(TZipReader& archive, std::string_view name) {
    auto find = [&](std::string_view wanted) -> const TZipEntryInfo* {
        for (const TZipEntryInfo& e : archive.Entries())
            if (SameTextAscii(e.Name, wanted)) return &e;
        return nullptr;
    };
    if (const TZipEntryInfo* entry = find(name)) return entry;
    std::string backslashed(name);
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    return find(backslashed);
}

std::string ZipEntryText(TZipReader& archive, std::string_view name) {
    const TZipEntryInfo* entry = FindZipEntry(archive, name);
    if (!entry) return {};
    std::string bytes = archive.Read(entry->Name);
    if (IsValidUtf8(bytes)) return bytes;
    return SanitizeUtf8(bytes);
}

bool ZipEntryTextChunks(TZipReader& archive, std::string_view name,
                        const std::function<void(std::string_view)>& sink) {
    const TZipEntryInfo* entry = FindZipEntry(archive, name);
    if (!entry) return false;
    std::string carry;
    archive.ReadChunks(entry->Name, [&](std::string_view piece) {
        std::string joined;
        if (!carry.empty()) {
            joined = std::move(carry) + std::string(piece);
            piece = joined;
        }
        const std::string_view whole = WithoutPartialTail(piece);
        carry.assign(piece.substr(whole.size()));
        if (IsValidUtf8(whole)) sink(whole);
        else sink(SanitizeUtf8(whole));
    });
    if (!carry.empty()) sink(SanitizeUtf8(carry));
    return true;
}

std::string XmlUnescape(std::string_view text) {
    std::string out(text);
    if (out.find('&') == std::string::npos) return out;
    // One replacement after another, in this order, as the stored texts expect.
    static constexpr std::pair<std::string_view, std::string_view> kSteps[] = {
        {"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""}, {"&apos;", "'"},
        {"&#10;", "\n"}, {"&#13;", ""},  {"&#9;", "\t"},   {"&amp;", "&"}};
    for (const auto& [from, to] : kSteps) out = ReplaceAll(std::move(out), from, to);
    return out;
}

// "<[^>]*>" removed, by hand: once no ">" follows a "<", none follows a later
// one either, so a page full of lone "<" stays linear.
std::string StripTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('<', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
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

std::string HtmlToText(std::string_view html) {
    static const TRegex cellEnd("</t[dh]>", roIgnoreCase);
    static const TRegex lineEnd("<br\\s*/?>|</(tr|p|div|li|h[1-6]|table)>", roIgnoreCase);
    static const TRegex blankRuns("(\\r\\n\\s*){3,}");
    std::string text = RemoveScriptsAndStyles(html);
    text = cellEnd.Replace(text, "\t");
    text = lineEnd.Replace(text, kCrLf);
    text = XmlUnescape(StripTags(text));
    text = ReplaceAll(std::move(text), "&nbsp;", " ");
    return blankRuns.Replace(text, "\r\n\r\n");
}

}  // namespace quarvel
