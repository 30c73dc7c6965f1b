#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
    bool Foreign = false;  // Tag: an element of svg or math, whatever its name
    // Text: a NUL byte stands for U+FFFD; else a browser drops it (text of an
    // HTML element, where it is only a parse error).
    bool NulReplaced = false;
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
// Inside svg and math those rules do not hold: every element there is an
// ordinary one (a style's text is markup and text like any other), and
// "<![CDATA[" ... "]]>" is text. The tokenizer keeps the elements open there as
// a browser's tree builder does, so that it knows where foreign content ends:
// at the element's own end tag, at an HTML tag that breaks out of it (p, div,
// b, ...), and, for what lies inside foreignObject, desc and svg's title, or
// math's text elements and annotation-xml of an HTML encoding, back in HTML.
// The text of a script, style, template, iframe, noembed or noframes element
// of svg or math is Hidden, as its HTML namesake's is.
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
    enum class TMode { Data, RcData, RawText, HiddenRawText, Script, PlainText, CData };
    enum class TSpace { Html, Svg, Math };
    // An element open inside svg or math (the outermost svg or math at the bottom).
    struct TOpenElement {
        std::string Name;  // lower case, at most kMaxKeptName bytes
        TSpace Space = TSpace::Html;
        bool HtmlPoint = false;      // its content is HTML again (foreignObject, desc, ...)
        bool MathTextPoint = false;  // math's mi, mo, mn, ms, mtext
        bool Hidden = false;         // its content is not shown (a style, script, ...)
    };
    struct TTagInfo {
        std::string Name;
        std::size_t AttributesBegin = 0, AttributesEnd = 0;
        bool EndTag = false, SelfClosing = false;
    };

    bool DataToken(THtmlToken& token);
    bool StartsMarkup(std::size_t lt);
    void Markup(THtmlToken& token);
    void Tag(THtmlToken& token, std::size_t nameBegin, bool endTag);
    void Comment(THtmlToken& token);
    void SkipTo(THtmlToken& token, std::size_t end);
    void HiddenToEnd(THtmlToken& token, std::size_t from);
    bool RawTextToken(THtmlToken& token);
    bool ScriptToken(THtmlToken& token);
    std::size_t TagEnd(std::size_t at, bool* selfClosing = nullptr) const;
    void EnterTextMode(THtmlElement element, std::size_t start);
    bool InForeignContent() const;
    void ForeignTag(THtmlToken& token, const TTagInfo& tag);
    void HtmlTagAmongForeign(THtmlToken& token, const TTagInfo& tag);
    void HtmlEndTagAmongForeign(const std::string& name, const THtmlToken& token);
    void ForeignEndTag(THtmlToken& token, const TTagInfo& tag);
    bool CloseHtml(std::string_view name, bool scoped);
    bool BreaksOut(const TTagInfo& tag) const;
    bool HasAttribute(const TTagInfo& tag, std::string_view name, std::string* value = nullptr) const;
    void Push(TOpenElement element);
    void CountOutside(const THtmlToken& tag);
    void PopTo(std::size_t size);
    bool CDataToken(THtmlToken& token);
    static std::string LowerName(std::string_view name);

    // How long a name the elements among svg and math keep, and how many of
    // them are kept open: an end tag looks through them, so a page cannot make
    // each of its tags cost more than that many steps. Beyond it a start tag
    // opens nothing, which no real drawing or formula reaches.
    static constexpr std::size_t kMaxKeptName = 64;
    static constexpr std::size_t kMaxForeignDepth = 256;
    bool EndTagAt(std::size_t lt, std::string_view name) const;
    std::size_t ScriptEnd() const;

    std::string_view FHtml;
    std::size_t FPos = 0;
    std::size_t FOpenFrom = std::string_view::npos;
    TMode FMode = TMode::Data;
    THtmlElement FModeElement = THtmlElement::Other;  // the element whose text is being read
    std::size_t FModeStart = 0;                       // where its start tag begins
    std::vector<TOpenElement> FForeign;               // empty outside svg and math
    // HTML elements by name (those of the table) open outside svg and math, as
    // far as their start and end tags tell.
    std::array<std::size_t, kHtmlNamedElements> FOpenOutside{};
    std::size_t FHiddenForeign = 0;                   // how many of them hide their content
};

}  // namespace quarvel
