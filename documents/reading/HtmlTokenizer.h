#pragma once
#include <cstddef>
#include <string_view>

namespace quarvel {

// The elements whose tags the text of a page depends on; every other name is
// Other. Pre stands for pre and listing; Block for the other elements that a
// browser sets on lines of their own (ul, blockquote, section, ...); Rule for hr.
enum class THtmlElement {
    Other, Br, Td, Th, Tr, P, Div, Li, Heading, Table, Title, Textarea, Script, Style, Xmp, Iframe, Noembed,
    Noframes, Plaintext, Template, Pre, Block, Rule
};

// How many element names the tokenizer tells apart (each of a heading's six, of
// the blocks', ...): a tag's NameIndex lies below it, or equals it for any other name.
constexpr std::size_t kHtmlNamedElements = 48;

struct THtmlToken {
    // Text: characters of the page. Tag: a start or end tag. Hidden: what a
    // browser never shows (a comment, a doctype, a script's or style's text).
    enum class TKind { Text, Tag, Hidden };
    TKind Kind = TKind::Text;
    std::size_t Begin = 0;
    std::size_t End = 0;  // just past the token
    bool References = false;  // Text: its character references are read ("&amp;"), not so in a raw text
    THtmlElement Element = THtmlElement::Other;  // Tag
    bool EndTag = false;                         // Tag
    std::size_t NameIndex = kHtmlNamedElements;  // Tag
};

// A page read from left to right as a browser's tokenizer reads it: a "<"
// opens markup only before a letter, "/", "!" or "?"; a tag ends at the first
// ">" outside its quoted attribute values; a comment at "-->" or "--!>"
// ("<!-->" and "<!--->" close at once); title and textarea hold plain text with
// references up to their own end tag, style, xmp, iframe, noembed and noframes
// plain text without, a script its text up to an end tag outside "<!--"
// "<script>" ... "</script>" nesting; plaintext takes the rest. Markup that the
// page's end leaves open (a tag, a comment, a script) runs to the end.
//
// Every byte is looked at a bounded number of times, and only what lies ahead
// of the token being read: a caller may rewrite the page behind it.
class THtmlTokenizer {
public:
    explicit THtmlTokenizer(std::string_view html) : FHtml(html) {}

    // The next token; false at the page's end.
    bool Next(THtmlToken& token);
    // Where the markup begins that the page's end left open (a tag, comment,
    // doctype, script or style, a last "<" or "</"); npos when there is none.
    std::size_t OpenFrom() const { return FOpenFrom; }

private:
    enum class TMode { Data, RcData, RawText, HiddenRawText, Script, PlainText };

    bool DataToken(THtmlToken& token);
    bool StartsMarkup(std::size_t lt);
    void Markup(THtmlToken& token);
    void Tag(THtmlToken& token, std::size_t nameBegin, bool endTag);
    void Comment(THtmlToken& token);
    void SkipTo(THtmlToken& token, std::size_t end);
    void HiddenToEnd(THtmlToken& token, std::size_t from);
    bool RawTextToken(THtmlToken& token);
    bool ScriptToken(THtmlToken& token);
    std::size_t TagEnd(std::size_t at) const;
    bool EndTagAt(std::size_t lt, std::string_view name) const;
    std::size_t ScriptEnd() const;

    std::string_view FHtml;
    std::size_t FPos = 0;
    std::size_t FOpenFrom = std::string_view::npos;
    TMode FMode = TMode::Data;
    THtmlElement FModeElement = THtmlElement::Other;  // the element whose text is being read
    std::size_t FModeStart = 0;                       // where its start tag begins
};

}  // namespace quarvel
