// The text of an HTML page as a browser shows it. The page is rewritten inside
// its own buffer (a replacement is never longer than the markup or reference
// it replaces), so a page at the 50 MiB read limit is held once.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "documents/XmlTextDecoder.h"
#include "documents/reading/HtmlTokenizer.h"
#include "documents/reading/InPlaceRewriter.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

struct TNamedReference {
    std::string_view Name;
    std::string_view Text;
    bool WithoutSemicolon;  // browsers read it without its ";" too
};

// The named references that are read; "&nbsp;" becomes an ordinary blank.
constexpr std::array<TNamedReference, 10> kNamedReferences = {{
    {"amp", "&", true}, {"AMP", "&", true}, {"lt", "<", true}, {"LT", "<", true}, {"gt", ">", true},
    {"GT", ">", true}, {"quot", "\"", true}, {"QUOT", "\"", true}, {"nbsp", " ", true}, {"apos", "'", false},
}};

// The reference at `amp` in a text (numeric with or without ";", or a name
// above): its text goes to `out` and its end is returned; `amp` when there is
// none. A name without ";" that a letter or digit follows stays as it is.
std::size_t ReadHtmlReference(std::string_view text, std::size_t amp, std::string& out) {
    std::size_t at = amp + 1;
    if (at < text.size() && text[at] == '#') {
        const bool hex = at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X');
        at += hex ? 2 : 1;
        std::uint32_t value = 0;
        const std::size_t digits = ReadReferenceDigits(text.substr(at), hex, value);
        if (digits == 0) return amp;
        at += digits;
        AppendReferencedCharacter(out, value, TCharRefRules::Html);
        return at < text.size() && text[at] == ';' ? at + 1 : at;
    }
    for (const TNamedReference& ref : kNamedReferences) {
        if (text.compare(at, ref.Name.size(), ref.Name) != 0) continue;
        const std::size_t after = at + ref.Name.size();
        const bool semicolon = after < text.size() && text[after] == ';';
        if (!semicolon && (!ref.WithoutSemicolon || (after < text.size() && IsAsciiAlnum(text[after])))) continue;
        out += ref.Text;
        return semicolon ? after + 1 : after;
    }
    return amp;
}

// What a NUL byte of the page stands for while its markup is removed: three
// bytes that valid UTF-8 never holds, as long as the U+FFFD that it may become.
constexpr std::string_view kNulMark = "\xC0\x80\x80";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Every NUL byte by kNulMark, in the page's own buffer, back to front.
void MarkNulBytes(std::string& html) {
    const std::size_t nuls = static_cast<std::size_t>(std::count(html.begin(), html.end(), '\0'));
    if (nuls == 0) return;
    std::size_t from = html.size();
    html.resize(html.size() + nuls * (kNulMark.size() - 1));
    for (std::size_t to = html.size(); from > 0;) {
        const char c = html[--from];
        if (c != '\0') {
            html[--to] = c;
            continue;
        }
        to -= kNulMark.size();
        kNulMark.copy(html.data() + to, kNulMark.size());
    }
}

// Keeps the text up to `end`, with its references read when it has them; a
// NUL is U+FFFD or goes, as the token says.
void KeepText(TInPlaceRewriter& page, const THtmlToken& token, std::string& scratch) {
    const std::string_view text = page.Text().substr(0, token.End);
    const std::string_view stops = token.References ? std::string_view("&\xC0") : kNulMark.substr(0, 1);
    for (std::size_t at; (at = text.find_first_of(stops, page.ReadPos())) != std::string_view::npos;) {
        page.KeepTo(at);
        if (text[at] != '&') {
            if (text.compare(at, kNulMark.size(), kNulMark) != 0) page.KeepTo(at + 1);
            else if (token.NulReplaced) page.ReplaceTo(at + kNulMark.size(), kReplacementCharacter);
            else page.DropTo(at + kNulMark.size());
            continue;
        }
        scratch.clear();
        const std::size_t after = ReadHtmlReference(text, at, scratch);
        if (after == at) page.KeepTo(at + 1);
        else page.ReplaceTo(after, scratch);
    }
    page.KeepTo(token.End);
}

// A row, paragraph, division, list item, heading or table: its end tag is a line break.
bool IsLineElement(THtmlElement element) {
    return element == THtmlElement::Tr || element == THtmlElement::P || element == THtmlElement::Div ||
           element == THtmlElement::Li || element == THtmlElement::Heading || element == THtmlElement::Table;
}

// What a tag becomes: a tab for a cell's end, a line break for a line break and
// for a line element's end, else nothing.
std::string_view TagReplacement(const THtmlToken& tag) {
    if (tag.Element == THtmlElement::Br) return kCrLf;  // "</br>" too, as browsers read it
    if (tag.Element == THtmlElement::Td || tag.Element == THtmlElement::Th) return tag.EndTag ? "\t" : "";
    return tag.EndTag && IsLineElement(tag.Element) ? kCrLf : "";
}

// Whether a browser starts a new line at the tag: the start of a block, and the
// end of one that the replacements above leave out and that is open.
// An xmp or plaintext closes an open paragraph, whose end is a line's.
bool StartsALine(const THtmlToken& tag, std::array<std::size_t, kHtmlNamedElements>& openBlocks,
                 std::size_t& openParagraphs) {
    switch (tag.Element) {
    case THtmlElement::Rule:
        return !tag.EndTag;
    case THtmlElement::P:
        if (!tag.EndTag) ++openParagraphs;
        else if (openParagraphs > 0) --openParagraphs;
        return !tag.EndTag;
    case THtmlElement::Xmp:
    case THtmlElement::Plaintext:
        if (tag.EndTag || tag.Foreign || openParagraphs == 0) return false;
        openParagraphs = 0;
        return true;
    case THtmlElement::Pre:
    case THtmlElement::Block:
        if (!tag.EndTag) {
            ++openBlocks[tag.NameIndex];
            return true;
        }
        if (openBlocks[tag.NameIndex] == 0) return false;  // a browser passes over an end tag without its element
        --openBlocks[tag.NameIndex];
        return true;
    default:
        return !tag.EndTag && (IsLineElement(tag.Element) || tag.Element == THtmlElement::Title);
    }
}

// Text kept with its references read, tags replaced, everything else dropped,
// and so is all of a template's content, which a browser never shows.
void RemoveMarkup(std::string& html) {
    MarkNulBytes(html);
    THtmlTokenizer tokens(html);
    TInPlaceRewriter page(html);
    std::string scratch;
    std::size_t templates = 0;       // templates open around the token
    bool title = false;              // a title is open: its end ends a line, as the page's first
    bool skipFirstNewline = false;   // after <pre> or <textarea>, as a browser does
    std::array<std::size_t, kHtmlNamedElements> openBlocks{};  // by name, those the replacements leave out
    std::size_t openParagraphs = 0;
    for (THtmlToken token; tokens.Next(token);) {
        const bool dropLeadingNewline = std::exchange(skipFirstNewline, false);
        if (token.Kind == THtmlToken::TKind::Tag && token.Element == THtmlElement::Template && !token.Foreign) {
            if (!token.EndTag) ++templates;
            else if (templates > 0) --templates;
            page.DropTo(token.End);
        } else if (templates > 0 || token.Kind == THtmlToken::TKind::Hidden) {
            page.DropTo(token.End);
        } else if (token.Kind == THtmlToken::TKind::Tag) {
            std::string_view replacement = TagReplacement(token);
            if (token.Element == THtmlElement::Title) {
                if (title && token.EndTag) replacement = kCrLf;
                title = !token.EndTag;
            }
            // A block's edge between two words keeps them apart.
            const std::string_view written = page.Written();
            if (StartsALine(token, openBlocks, openParagraphs) && replacement.empty() && !written.empty() &&
                !IsPatternSpace(written.back()))
                replacement = kCrLf;
            page.ReplaceTo(token.End, replacement);
            skipFirstNewline = !token.EndTag && !token.Foreign &&
                               (token.Element == THtmlElement::Pre || token.Element == THtmlElement::Textarea);
        } else {
            if (dropLeadingNewline) {
                const std::string_view text = page.Text();
                if (text.compare(token.Begin, 2, kCrLf) == 0) page.DropTo(token.Begin + 2);
                else if (text[token.Begin] == '\n' || text[token.Begin] == '\r') page.DropTo(token.Begin + 1);
            }
            KeepText(page, token, scratch);
        }
    }
    page.Finish();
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
    THtmlTokenizer tokens(html);
    THtmlToken token;
    while (tokens.Next(token)) {
    }
    if (tokens.OpenFrom() != std::string::npos) html.resize(tokens.OpenFrom());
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
    CollapseBlankRuns(html);
    return html;
}

}  // namespace quarvel
