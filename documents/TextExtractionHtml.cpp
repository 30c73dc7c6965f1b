// The text of an HTML page. Each step rewrites the page inside its own buffer
// (a replacement is never longer than the markup it replaces), so a page at
// the 50 MiB read limit is held once, plus once more while its references are
// decoded.
#include <string>
#include <string_view>

#include "common/Text.h"
#include "documents/InPlaceRewriter.h"
#include "documents/TextExtraction.h"
#include "documents/XmlTagScan.h"
#include "documents/XmlTextDecoder.h"

namespace quarvel {

namespace {

constexpr std::string_view kCrLf = "\r\n";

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
void RemoveComments(std::string& html) {
    TInPlaceRewriter page(html);
    for (std::size_t open; (open = html.find("<!--", page.ReadPos())) != std::string::npos;) {
        page.KeepTo(open);
        const std::size_t close = html.find("-->", open + 2);
        page.DropTo(close == std::string::npos ? html.size() : close + 3);
    }
    page.Finish();
}

// "<(script|style)\b.*?</\1>" (ignore case, dot-all) removed, by hand: once one
// closing tag is missing, no later opening tag of that name can be closed
// either, so the scan stays linear on hostile pages.
void RemoveScriptsAndStyles(std::string& html) {
    TInPlaceRewriter page(html);
    std::size_t pos = 0;
    bool closable[2] = {true, true};
    static constexpr std::string_view kNames[2] = {"script", "style"};
    static constexpr std::string_view kCloses[2] = {"</script>", "</style>"};
    while ((pos = html.find('<', pos)) != std::string::npos) {
        bool removed = false;
        for (int k = 0; k < 2 && !removed; ++k) {
            const std::string_view name = kNames[k];
            if (!closable[k] || !StartsCaseless(html, pos + 1, name)) continue;
            const std::size_t after = pos + 1 + name.size();
            if (after < html.size() && IsXmlWordByte(html[after])) continue;  // \b
            const std::size_t end = FindCaseless(html, kCloses[k], after);
            if (end == std::string::npos) {
                closable[k] = false;
                continue;
            }
            page.KeepTo(pos);
            pos = end + kCloses[k].size();
            page.DropTo(pos);
            removed = true;
        }
        if (!removed) ++pos;
    }
    page.Finish();
}

bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsCellEndAt(std::string_view html, std::size_t at) {
    return StartsCaseless(html, at, "</t") && at + 4 < html.size() && ((html[at + 3] | 0x20) == 'd' || (html[at + 3] | 0x20) == 'h') &&
           html[at + 4] == '>';
}

// The end of "</t[dh]>" (a tab) or of "<br\s*/?>|</(tr|p|div|li|h[1-6]|table)>"
// (a line break), ignoring case, at `at`; npos when neither begins there.
std::size_t CellOrLineEndAt(std::string_view html, std::size_t at, std::string_view& replacement) {
    if (StartsCaseless(html, at, "<br")) {
        // A cell end inside is white space here: the tab it becomes first
        // lets "<br</td>>" read as a line break.
        std::size_t end = at + 3;
        while (end < html.size()) {
            if (IsPatternSpace(html[end])) ++end;
            else if (IsCellEndAt(html, end)) end += 5;
            else break;
        }
        if (end < html.size() && html[end] == '/') ++end;
        if (end < html.size() && html[end] == '>') {
            replacement = kCrLf;
            return end + 1;
        }
    }
    if (IsCellEndAt(html, at)) {
        replacement = "\t";
        return at + 5;
    }
    if (!StartsCaseless(html, at, "</")) return std::string_view::npos;
    const std::size_t close = html.substr(at + 2, 6).find('>');
    if (close == std::string_view::npos) return std::string_view::npos;
    const std::string_view name = html.substr(at + 2, close);
    const bool heading = name.size() == 2 && (name[0] | 0x20) == 'h' && name[1] >= '1' && name[1] <= '6';
    if (!heading && !SameTextAscii(name, "tr") && !SameTextAscii(name, "p") && !SameTextAscii(name, "div") &&
        !SameTextAscii(name, "li") && !SameTextAscii(name, "table"))
        return std::string_view::npos;
    replacement = kCrLf;
    return at + 2 + close + 1;
}

// Cell ends by a tab, then line ends by a line break, in one pass: the two
// kinds of match never overlap, and only a "<br" reads the tab of a cell end
// as its white space.
void MarkCellAndLineEnds(std::string& html) {
    TInPlaceRewriter page(html);
    for (std::size_t pos = 0; (pos = html.find('<', pos)) != std::string::npos;) {
        std::string_view replacement;
        const std::size_t end = CellOrLineEndAt(html, pos, replacement);
        if (end == std::string_view::npos) {
            ++pos;
            continue;
        }
        page.KeepTo(pos);
        page.ReplaceTo(end, replacement);
        pos = end;
    }
    page.Finish();
}

void ReplaceNbsp(std::string& text) {
    static constexpr std::string_view kNbsp = "&nbsp;";
    TInPlaceRewriter out(text);
    for (std::size_t pos; (pos = text.find(kNbsp, out.ReadPos())) != std::string::npos;) {
        out.KeepTo(pos);
        out.ReplaceTo(pos + kNbsp.size(), " ");
    }
    out.Finish();
}

// "(\r\n\s*){3,}" by two line breaks: the pattern takes a whole run of white
// space from its first line break on, when that part holds three line breaks.
void CollapseBlankRuns(std::string& text) {
    TInPlaceRewriter out(text);
    for (std::size_t pos = 0; (pos = text.find(kCrLf, pos)) != std::string::npos;) {
        std::size_t end = pos, breaks = 0;
        while (end < text.size() && IsPatternSpace(text[end])) {
            if (text.compare(end, 2, kCrLf) == 0) {
                ++breaks;
                end += 2;
            } else {
                ++end;
            }
        }
        if (breaks >= 3) {
            out.KeepTo(pos);
            out.ReplaceTo(end, "\r\n\r\n");
        }
        pos = end;
    }
    out.Finish();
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

// "<[^>]*>" removed, by hand: once no ">" follows a "<", none follows a later
// one either, so a page full of lone "<" stays linear.
void StripTagsInPlace(std::string& text) {
    TInPlaceRewriter out(text);
    for (std::size_t open; (open = text.find('<', out.ReadPos())) != std::string::npos;) {
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string::npos) break;
        out.KeepTo(open);
        out.DropTo(close + 1);
    }
    out.Finish();
}

std::string StripTags(std::string_view text) {
    std::string out(text);
    StripTagsInPlace(out);
    return out;
}

std::string HtmlToText(std::string html) {
    // Comments go first: their text is no content, and a "<script>" or a tag
    // inside one must not start anything.
    RemoveComments(html);
    RemoveScriptsAndStyles(html);
    MarkCellAndLineEnds(html);
    StripTagsInPlace(html);
    std::string text;
    if (html.find('&') == std::string::npos) {
        text = std::move(html);
    } else {
        text.reserve(html.size());
        AppendXmlUnescaped(text, html, TCharRefRules::Html);
        std::string().swap(html);
    }
    ReplaceNbsp(text);
    CollapseBlankRuns(text);
    return text;
}

}  // namespace quarvel
