#pragma once
#include <cstring>
#include <string>
#include <string_view>

namespace quarvel {

// Scanning helpers for the office readers, which find tags the way the
// patterns "<name\b[^>]*>" and "<name\b[^>]*>(.*?)</name>" do, by hand and in
// time linear in the text: once one tag or element is left open, no later one
// can close either, so the scan ends there instead of searching the rest again.

// Where `needle` first lies at or after `from`; npos when nowhere. A search that
// skips ahead rather than stopping at every byte that begins the needle, so a
// flood of "<" costs one look per byte, not one comparison.
inline std::size_t FindBytes(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    if (from > hay.size() || hay.size() - from < needle.size()) return std::string_view::npos;
    if (needle.empty()) return from;
    const void* at = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - hay.data()) : std::string_view::npos;
}

// A byte of \w (ASCII; bytes of UTF-8 sequences are none).
inline bool IsXmlWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The value of the first name="..." at or after `from` where the name starts a
// word, as "\bname=\"([^\"]*)\"" finds it.
inline bool FindWordAttr(std::string_view tag, std::string_view name, std::string_view& value, std::size_t from = 0) {
    std::string pattern(name);
    pattern += "=\"";
    for (std::size_t pos = tag.find(pattern, from); pos != std::string_view::npos; pos = tag.find(pattern, pos + 1)) {
        if (pos > 0 && IsXmlWordByte(tag[pos - 1])) continue;
        const std::size_t begin = pos + pattern.size();
        const std::size_t end = tag.find('"', begin);
        if (end == std::string_view::npos) return false;
        value = tag.substr(begin, end - begin);
        return true;
    }
    return false;
}

// Where "<name" starts a tag at or after `from` (the name ends a word there);
// npos when none does.
inline std::size_t FindTagStart(std::string_view xml, std::string_view open, std::size_t from) {
    for (std::size_t pos = FindBytes(xml, open, from); pos != std::string_view::npos; pos = FindBytes(xml, open, pos + 1)) {
        const std::size_t after = pos + open.size();
        if (after >= xml.size() || !IsXmlWordByte(xml[after])) return pos;
    }
    return std::string_view::npos;
}

// Each "<name\b[^>]*>" in order, the whole tag; onTag returns false to stop.
template <typename F>
void ForEachTag(std::string_view xml, std::string_view name, F&& onTag) {
    const std::string open = "<" + std::string(name);
    std::size_t pos = 0;
    while ((pos = FindTagStart(xml, open, pos)) != std::string_view::npos) {
        const std::size_t gt = xml.find('>', pos + open.size());
        if (gt == std::string_view::npos) return;
        if (!onTag(xml.substr(pos, gt + 1 - pos))) return;
        pos = gt + 1;
    }
}

// Each "<name\b[^>]*>(.*?)</name>" in order, its content; onElement returns
// false to stop.
template <typename F>
void ForEachElement(std::string_view xml, std::string_view name, F&& onElement) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::size_t pos = 0;
    while ((pos = FindTagStart(xml, open, pos)) != std::string_view::npos) {
        const std::size_t gt = xml.find('>', pos + open.size());
        if (gt == std::string_view::npos) return;
        const std::size_t end = FindBytes(xml, close, gt + 1);
        if (end == std::string_view::npos) return;
        if (!onElement(xml.substr(gt + 1, end - gt - 1))) return;
        pos = end + close.size();
    }
}

}  // namespace quarvel
