// The text of an HTML page. Each step rewrites the page inside its own buffer
// (a replacement is never longer than the markup it replaces), so a page at
// the 50 MiB read limit is held once, plus once more while its references are
// decoded.
#include <cstring>
#include <string>
#include <string_view>

#include "common/Text.h"
#include "documents/XmlTagScan.h"
#include "documents/XmlTextDecoder.h"
#include "documents/reading/InPlaceRewriter.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool StartsCaseless(std::string_view text, std::size_t at, std::string_view prefix) {
    return at + prefix.size() <= text.size() && SameTextAscii(text.substr(at, prefix.size()), prefix);
}

bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The element name of "<script" or "<style" at `at` (a word ends after it), else empty.
std::string_view RawTextElementAt(std::string_view html, std::size_t at) {
    for (const std::string_view name : {std::string_view("script"), std::string_view("style")}) {
        const std::size_t after = at + 1 + name.size();
        if (StartsCaseless(html, at + 1, name) && !(after < html.size() && IsXmlWordByte(html[after]))) return name;
    }
    return {};
}

// The markup of a page read left to right as a browser reads it: at each "<"
// the construct that starts there runs to its own end, and nothing inside it
// starts another. A comment runs to "-->" ("<!-->" and "<!--->" included, as
// browsers close them), to the end of the page when that never comes; a script
// or style to its end tag "</name\s*>" (without one it is an ordinary tag); a
// tag to its ">", which in an element's tag ("<" and a letter) is the first one
// outside the quoted values of its attributes (a quote that never closes is an
// ordinary character; when every ">" lies inside quoted values, the tag runs to
// the end of the page). A "<" that no ">" follows stays text.
//
// Each search that fails is remembered, so a page full of lone "<", of
// unclosed quotes or of scripts without an end costs its length once.
class THtmlMarkup {
public:
    explicit THtmlMarkup(std::string_view html) : FHtml(html) {}

    enum class TKind { Text, Dropped, Tag };
    struct TConstruct {
        TKind Kind = TKind::Text;
        std::size_t End = 0;  // just past the construct
        bool Open = false;    // it ran to the end of the page without its end, or is a script without one
    };

    TConstruct At(std::size_t at) {
        if (FHtml.compare(at, 4, "<!--") == 0) {
            const std::size_t close = FHtml.find("-->", at + 2);
            if (close == std::string_view::npos) return {TKind::Dropped, FHtml.size(), true};
            return {TKind::Dropped, close + 3, false};
        }
        bool rawTextOpen = false;
        if (const std::string_view name = RawTextElementAt(FHtml, at); !name.empty()) {
            const std::size_t close = RawTextEnd(name, at + 1 + name.size());
            if (close != std::string_view::npos) return {TKind::Dropped, close, false};
            // Without its end tag the script is an ordinary tag, and its text
            // stays, as a lazy pattern without a match would leave it.
            rawTextOpen = true;
        }
        if (at + 1 < FHtml.size() && IsAsciiLetter(FHtml[at + 1])) {
            const std::size_t gt = QuotedTagEnd(at + 2);
            if (gt != std::string_view::npos) return {TKind::Tag, gt + 1, rawTextOpen};
            // Every ">" that follows lies inside a quoted value: the tag runs
            // to the end of the page.
            if (FirstGt(at + 1) != std::string_view::npos) return {TKind::Dropped, FHtml.size(), true};
            return {TKind::Text, at + 1, false};
        }
        const std::size_t gt = FirstGt(at + 1);
        if (gt == std::string_view::npos) return {TKind::Text, at + 1, false};
        return {TKind::Tag, gt + 1, false};
    }

private:
    // Just past "</name" with blanks and ">" from `from` on, ignoring case; npos when none follows.
    std::size_t RawTextEnd(std::string_view name, std::size_t from) {
        bool& none = name.size() == 6 ? FNoScriptEnd : FNoStyleEnd;
        if (none) return std::string_view::npos;
        for (std::size_t lt = FHtml.find("</", from); lt != std::string_view::npos; lt = FHtml.find("</", lt + 2)) {
            if (!StartsCaseless(FHtml, lt + 2, name)) continue;
            std::size_t end = lt + 2 + name.size();
            while (end < FHtml.size() && IsPatternSpace(FHtml[end])) ++end;
            if (end < FHtml.size() && FHtml[end] == '>') return end + 1;
        }
        none = true;
        return std::string_view::npos;
    }

    std::size_t FirstGt(std::size_t from) {
        if (from >= FNoGtFrom) return std::string_view::npos;
        const std::size_t gt = FHtml.find('>', from);
        if (gt == std::string_view::npos) FNoGtFrom = from;
        return gt;
    }

    // The ">" that ends an element's tag outside its quoted values; npos when
    // none does.
    std::size_t QuotedTagEnd(std::size_t from) {
        if (from >= FNoGtFrom) return std::string_view::npos;
        const char* const begin = FHtml.data();
        const char* const end = begin + FHtml.size();
        for (std::size_t i = from; i < FHtml.size();) {
            // The next ">" or "=", whichever comes first.
            const char* gt = i >= FNoGtFrom ? end : static_cast<const char*>(std::memchr(begin + i, '>', FHtml.size() - i));
            if (!gt) {
                FNoGtFrom = i;
                gt = end;
            }
            const char* eq = static_cast<const char*>(std::memchr(begin + i, '=', static_cast<std::size_t>(gt - begin) - i));
            if (!eq) return gt == end ? std::string_view::npos : static_cast<std::size_t>(gt - begin);
            std::size_t j = static_cast<std::size_t>(eq - begin) + 1;
            while (j < FHtml.size() && IsPatternSpace(FHtml[j])) ++j;
            if (j >= FHtml.size() || (FHtml[j] != '"' && FHtml[j] != '\'')) {
                i = j;
                continue;
            }
            bool& none = FHtml[j] == '"' ? FNoDoubleQuote : FNoSingleQuote;
            const std::size_t close = none ? std::string_view::npos : FHtml.find(FHtml[j], j + 1);
            if (close == std::string_view::npos) {
                none = true;
                i = j + 1;  // the quote is an ordinary character
                continue;
            }
            i = close + 1;
        }
        return std::string_view::npos;
    }

    std::string_view FHtml;
    std::size_t FNoGtFrom = std::string_view::npos;  // no ">" lies at or after it
    bool FNoDoubleQuote = false;
    bool FNoSingleQuote = false;
    bool FNoScriptEnd = false;
    bool FNoStyleEnd = false;
};

// What a whole tag becomes: a tab for "</t[dh]>", a line break for
// "<br\s*/?>" and "</(tr|p|div|li|h[1-6]|table)>" (ignoring case), else nothing.
std::string_view TagReplacement(std::string_view tag) {
    if (tag.size() == 5 && StartsCaseless(tag, 0, "</t") && ((tag[3] | 0x20) == 'd' || (tag[3] | 0x20) == 'h'))
        return "\t";
    if (StartsCaseless(tag, 0, "<br")) {
        std::size_t i = 3;
        while (i < tag.size() && IsPatternSpace(tag[i])) ++i;
        if (i < tag.size() && tag[i] == '/') ++i;
        if (i + 1 == tag.size()) return kCrLf;  // only the ">" is left
        return {};
    }
    if (!tag.starts_with("</")) return {};
    const std::string_view name = tag.substr(2, tag.size() - 3);
    const bool heading = name.size() == 2 && (name[0] | 0x20) == 'h' && name[1] >= '1' && name[1] <= '6';
    if (heading || SameTextAscii(name, "tr") || SameTextAscii(name, "p") || SameTextAscii(name, "div") ||
        SameTextAscii(name, "li") || SameTextAscii(name, "table"))
        return kCrLf;
    return {};
}

// Comments, scripts, styles and tags removed in one pass from left to right;
// cell ends become tabs and line ends line breaks.
void RemoveMarkup(std::string& html) {
    THtmlMarkup markup(html);
    TInPlaceRewriter page(html);
    for (std::size_t pos = 0; (pos = html.find('<', pos)) != std::string::npos;) {
        const THtmlMarkup::TConstruct c = markup.At(pos);
        if (c.Kind == THtmlMarkup::TKind::Text) {
            pos = c.End;
            continue;
        }
        page.KeepTo(pos);
        if (c.Kind == THtmlMarkup::TKind::Tag) page.ReplaceTo(c.End, TagReplacement(std::string_view(html).substr(pos, c.End - pos)));
        else page.DropTo(c.End);
        pos = c.End;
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
    THtmlMarkup markup(html);
    for (std::size_t pos = 0; (pos = html.find('<', pos)) != std::string::npos;) {
        const THtmlMarkup::TConstruct c = markup.At(pos);
        if (c.Open) {
            // A comment, script or style that the cut left open, or a tag cut
            // inside the quoted value of an attribute.
            html.resize(pos);
            return;
        }
        if (c.Kind == THtmlMarkup::TKind::Text) {
            // Only what a browser takes for markup: "<" before a letter, "/", "!"
            // or "?", or a last "<" whose name the cut took.
            const char next = pos + 1 < html.size() ? html[pos + 1] : '/';
            if (IsAsciiLetter(next) || next == '/' || next == '!' || next == '?') {
                html.resize(pos);
                return;
            }
        }
        pos = c.End;
    }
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
    RemoveMarkup(html);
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
