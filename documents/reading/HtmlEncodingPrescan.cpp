// The look ahead of a browser at the first bytes of a page for a meta element
// that names its encoding, before it reads the page itself.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/Text.h"
#include "documents/reading/HtmlEncoding.h"

namespace quarvel {

namespace {

// Only this many leading bytes are read. A meta declaration beyond them is not seen, and a tag
// still open at this limit ends the scan with no encoding.
constexpr std::size_t kPrescanBytes = 1024;

// Only the five ASCII blanks count. A vertical tab or a non-ASCII space is part of a name or
// value.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Lowering is ASCII only, so the bytes of other encodings pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

struct TAttribute {
    std::string Name, Value;
};

// The bytes ahead, one attribute at a time, as the look ahead reads a tag.
class TPrescan {
public:
    // The view keeps at most kPrescanBytes of the caller's bytes, which must outlive this object.
    // A shorter input is taken whole.
    explicit TPrescan(std::string_view bytes) : FBytes(bytes.substr(0, kPrescanBytes)) {}

    std::string_view Encoding() {
        for (; FPos < FBytes.size(); ++FPos) {
            if (FBytes.compare(FPos, 4, "<!--") == 0) {
                // Up to a ">" after two dashes, those of "<!--" counting.
                const std::size_t close = FBytes.find("-->", FPos + 2);
                // An unclosed comment hides everything after it, so the scan gives up.
                if (close == std::string_view::npos) return {};
                // Example: "<!-->" at 0 finds "-->" at 2, so FPos becomes 4 at the ">", and the
                // loop moves on to 5.
                FPos = close + 2;
            } else if (StartsMeta()) {
                // This steps past "<meta" and the blank or "/" that StartsMeta required, so
                // NextAttribute starts at the first attribute.
                FPos += 6;
                if (const std::string_view encoding = Meta(); !encoding.empty()) return encoding;
                --FPos;  // the loop steps past the byte the attributes ended at
            } else if (FBytes[FPos] == '<' && FPos + 1 < FBytes.size() &&
                       (IsLetter(FBytes[FPos + 1]) ||
                        (FBytes[FPos + 1] == '/' && FPos + 2 < FBytes.size() && IsLetter(FBytes[FPos + 2])))) {
                while (FPos < FBytes.size() && !IsSpace(FBytes[FPos]) && FBytes[FPos] != '>') ++FPos;
                // The attributes of any other tag are read only to skip them, so a ">" inside a
                // quoted value does not end the tag.
                TAttribute attribute;
                while (NextAttribute(attribute)) {
                }
                // A tag that runs past the window ends the scan without an encoding.
                if (FPos >= FBytes.size()) return {};
            } else if (FBytes.compare(FPos, 2, "<!") == 0 || FBytes.compare(FPos, 2, "</") == 0 ||
                       FBytes.compare(FPos, 2, "<?") == 0) {
                const std::size_t gt = FBytes.find('>', FPos + 2);
                if (gt == std::string_view::npos) return {};
                // FPos stops on the ">", which the loop then steps past. A "</" reaches this
                // branch only when no letter follows it, since the branch above takes the rest.
                FPos = gt;
            }
        }
        return {};
    }

private:
    bool StartsMeta() const {
        // The "meta" match ignores case and needs a blank or "/" after it, so "<metadata" and a
        // bare "<meta>" fall to the generic tag branch.
        if (FPos + 6 > FBytes.size() || FBytes[FPos] != '<') return false;
        for (std::size_t i = 0; i < 4; ++i)
            if (Lower(FBytes[FPos + 1 + i]) != "meta"[i]) return false;
        return IsSpace(FBytes[FPos + 5]) || FBytes[FPos + 5] == '/';
    }

    // The attributes of a meta element; the encoding they declare, if any.
    std::string_view Meta() {
        std::string names;  // "\n"-joined: a repeated attribute counts once
        bool gotPragma = false;
        int needPragma = -1;  // not yet known
        std::string_view charset;
        bool charsetFailed = false;
        TAttribute attribute;
        while (NextAttribute(attribute)) {
            // Example: with names "http-equiv\ncontent\n", a second "content" matches
            // "\ncontent\n" inside "\nhttp-equiv\ncontent\n" and is skipped, so the first of a
            // repeated attribute wins.
            if (("\n" + names).find("\n" + attribute.Name + "\n") != std::string::npos) continue;
            names += attribute.Name + "\n";
            if (attribute.Name == "http-equiv") {
                // NextAttribute lowers values, so "Content-Type" matches here too.
                if (attribute.Value == "content-type") gotPragma = true;
            } else if (attribute.Name == "content") {
                const std::string_view fromContent = CharsetInContent(attribute.Value);
                // A content without "charset=" is ignored. One with it is used only if no charset
                // was set or failed before it.
                if (!fromContent.data() || !charset.empty() || charsetFailed) continue;
                charset = HtmlEncodingForLabel(fromContent);
                charsetFailed = charset.empty();
                // A charset taken from content counts only together with
                // http-equiv="content-type".
                needPragma = 1;
            } else if (attribute.Name == "charset") {
                // A charset attribute replaces whatever content gave, and it needs no http-equiv.
                charset = HtmlEncodingForLabel(attribute.Value);
                charsetFailed = charset.empty();
                needPragma = 0;
            }
        }
        if (needPragma < 0 || (needPragma == 1 && !gotPragma) || charset.empty()) return {};
        if (charset == "UTF-16BE" || charset == "UTF-16LE") return "UTF-8";
        if (charset == "x-user-defined") return "windows-1252";
        return charset;
    }

    // The value after "charset=" in a content attribute; a null view when there is none.
    static std::string_view CharsetInContent(std::string_view content) {
        // Example: "text/html; charset = 'koi8-r'" gives "koi8-r". For "charsetx=" the "=" test
        // fails, and the search resumes after "charset".
        for (std::size_t at = 0;;) {
            std::size_t found = std::string_view::npos;
            for (std::size_t i = at; i + 7 <= content.size() && found == std::string_view::npos; ++i)
                if (SameTextAscii(content.substr(i, 7), "charset")) found = i;
            if (found == std::string_view::npos) return {};
            std::size_t i = found + 7;
            while (i < content.size() && IsSpace(content[i])) ++i;
            if (i >= content.size() || content[i] != '=') {
                at = i;
                continue;
            }
            ++i;
            while (i < content.size() && IsSpace(content[i])) ++i;
            // Nothing after "=" gives a null view, which Meta treats as no charset. "charset=;"
            // instead gives an empty view that is not null.
            if (i >= content.size()) return {};
            if (content[i] == '"' || content[i] == '\'') {
                const std::size_t close = content.find(content[i], i + 1);
                // An unclosed quote yields no charset at all.
                if (close == std::string_view::npos) return {};
                return content.substr(i + 1, close - i - 1);
            }
            std::size_t end = i;
            while (end < content.size() && !IsSpace(content[end]) && content[end] != ';') ++end;
            return content.substr(i, end - i);
        }
    }

    // The next attribute of the tag; false at its ">" or the end of the bytes
    // (FPos then at the ">").
    bool NextAttribute(TAttribute& attribute) {
        while (FPos < FBytes.size() && (IsSpace(FBytes[FPos]) || FBytes[FPos] == '/')) ++FPos;
        // FPos stays on the ">", so the caller sees where the tag ended.
        if (FPos >= FBytes.size() || FBytes[FPos] == '>') return false;
        attribute.Name.clear();
        attribute.Value.clear();
        for (;; ++FPos) {
            if (FPos >= FBytes.size()) return false;
            const char c = FBytes[FPos];
            // An "=" ends the name only once the name has a byte. For example, "<meta =x>" gives
            // the name "=x".
            if (c == '=' && !attribute.Name.empty()) break;
            if (IsSpace(c)) {
                while (FPos < FBytes.size() && IsSpace(FBytes[FPos])) ++FPos;
                if (FPos >= FBytes.size()) return false;
                // Blanks followed by something other than "=" end an attribute with an empty
                // value, and FPos stays on the next name.
                if (FBytes[FPos] != '=') return true;
                break;
            }
            // A "/" or ">" ends an attribute with no value, and FPos stays on it for the next
            // call.
            if (c == '/' || c == '>') return true;
            attribute.Name += Lower(c);
        }
        ++FPos;  // past "="
        while (FPos < FBytes.size() && IsSpace(FBytes[FPos])) ++FPos;
        if (FPos >= FBytes.size()) return false;
        const char first = FBytes[FPos];
        if (first == '"' || first == '\'') {
            for (++FPos; FPos < FBytes.size(); ++FPos) {
                if (FBytes[FPos] == first) {
                    ++FPos;
                    return true;
                }
                attribute.Value += Lower(FBytes[FPos]);
            }
            // A quote left open at the window's end ends the tag without this attribute.
            return false;
        }
        // An "=" just before ">" gives an empty value, and the next call then stops at the ">".
        if (first == '>') return true;
        for (; FPos < FBytes.size() && !IsSpace(FBytes[FPos]) && FBytes[FPos] != '>'; ++FPos)
            attribute.Value += Lower(FBytes[FPos]);
        // This is false when the value ran to the window's end, so a cut-off value is never used.
        return FPos < FBytes.size();
    }

    std::string_view FBytes;
    std::size_t FPos = 0;
};

}  // namespace

// Each call scans anew from the first byte, and nothing is kept between calls.
std::string_view DeclaredHtmlEncoding(std::string_view bytes) { return TPrescan(bytes).Encoding(); }

}  // namespace quarvel
