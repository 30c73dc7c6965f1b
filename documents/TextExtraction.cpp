#include "documents/TextExtraction.h"

#include <vector>

#include "common/Regex.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "documents/Windows1252.h"
#include "documents/XmlTagScan.h"
#include "documents/XmlTextDecoder.h"

namespace quarvel {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string DecodeCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) out.push_back(ch);
        else AppendUtf8(out, Windows1252CodePoint(b));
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
            if (after < html.size() && IsXmlWordByte(html[after])) continue;  // \b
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

bool StartsCaseless(std::string_view text, std::size_t at, std::string_view prefix) {
    return at + prefix.size() <= text.size() && SameTextAscii(text.substr(at, prefix.size()), prefix);
}

// The element name of "<script" or "<style" at `at` (a word ends after it), else empty.
std::string_view RawTextElementAt(std::string_view html, std::size_t at) {
    for (const std::string_view name : {std::string_view("script"), std::string_view("style")}) {
        const std::size_t after = at + 1 + name.size();
        if (StartsCaseless(html, at + 1, name) && !(after < html.size() && IsXmlWordByte(html[after]))) return name;
    }
    return {};
}

// "<!--" up to the next "-->" removed ("<!-->" and "<!--->" included, as
// browsers close them); a comment that never closes runs to the end.
std::string RemoveComments(std::string_view html) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t open; (open = html.find("<!--", pos)) != std::string_view::npos;) {
        if (out.empty()) out.reserve(html.size());
        out.append(html.substr(pos, open - pos));
        const std::size_t close = html.find("-->", open + 2);
        if (close == std::string_view::npos) return out;
        pos = close + 3;
    }
    if (pos == 0) return std::string(html);
    out.append(html.substr(pos));
    return out;
}

}  // namespace

void DropCutMarkup(std::string& html) {
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string::npos) {
        const std::size_t at = pos;
        if (html.compare(at, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", at + 2);
            if (close == std::string::npos) break;
            pos = close + 3;
        } else if (const std::string_view name = RawTextElementAt(html, at); !name.empty()) {
            const std::size_t close = FindCaseless(html, "</" + std::string(name) + ">", at + 1 + name.size());
            if (close == std::string::npos) break;
            pos = close + name.size() + 3;
        } else {
            // Only what a browser takes for markup: "<" before a letter, "/", "!"
            // or "?", or a last "<" whose name the cut took.
            const char next = at + 1 < html.size() ? html[at + 1] : '/';
            const bool markup = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
                                next == '!' || next == '?';
            if (!markup) {
                pos = at + 1;
                continue;
            }
            const std::size_t close = html.find('>', at + 1);
            if (close == std::string::npos) break;
            pos = close + 1;
        }
    }
    if (pos != std::string::npos) html.resize(pos);
}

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
    if (const TZipEntryInfo* entry = archive.FindIgnoringCase(name)) return entry;
    std::string backslashed(name);
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    return archive.FindIgnoringCase(backslashed);
}

std::string ZipEntryText(TZipReader& archive, std::string_view name) {
    const TZipEntryInfo* entry = FindZipEntry(archive, name);
    if (!entry) return {};
    std::string bytes = archive.Read(entry->Name);
    if (IsValidUtf8(bytes)) return bytes;
    return SanitizeUtf8(bytes);
}

bool ZipEntryTextChunks(TZipReader& archive, std::string_view name,
                        const std::function<void(std::string_view)>& sink, std::uint64_t maxEntryBytes) {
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
    }, maxEntryBytes);
    if (!carry.empty()) sink(SanitizeUtf8(carry));
    return true;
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
    // Comments go first: their text is no content, and a "<script>" or a tag
    // inside one must not start anything.
    std::string text = RemoveScriptsAndStyles(RemoveComments(html));
    text = cellEnd.Replace(text, "\t");
    text = lineEnd.Replace(text, kCrLf);
    const std::string stripped = StripTags(text);
    text.clear();
    AppendXmlUnescaped(text, stripped, TCharRefRules::Html);
    text = ReplaceAll(std::move(text), "&nbsp;", " ");
    return blankRuns.Replace(text, "\r\n\r\n");
}

}  // namespace quarvel
