// Tags among the elements of svg and math, dispatched as a browser's tree
// builder dispatches them: to HTML's rules where the current element is HTML or
// an integration point, else to the rules of foreign content.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/Text.h"
#include "documents/reading/HtmlTokenizer.h"

namespace quarvel {

namespace {

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The HTML start tags that end foreign content (with font when it names a
// colour, face or size).
constexpr std::array<std::string_view, 44> kBreakouts = {
    "b",  "big", "blockquote", "body", "br",      "center", "code", "dd",   "div",  "dl",     "dt",
    "em", "embed", "h1",       "h2",   "h3",      "h4",     "h5",   "h6",   "head", "hr",     "i",
    "img", "li",  "listing",   "menu", "meta",    "nobr",   "ol",   "p",    "pre",  "ruby",   "s",
    "small", "span", "strong", "strike", "sub",   "sup",    "table", "tt",  "u",    "ul",     "var",
};

// HTML elements without content: they are never open.
bool IsVoidElement(std::string_view name) {
    return OneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                        "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content a reader of the page never sees, in any namespace.
bool HidesContent(std::string_view name) {
    return OneOf(name, {"script", "style", "template", "iframe", "noembed", "noframes"});
}

// Elements whose end tag closes through anything but a scope's edge.
bool IsLineOrBlock(THtmlElement element) {
    switch (element) {
    case THtmlElement::Td:
    case THtmlElement::Th:
    case THtmlElement::Tr:
    case THtmlElement::P:
    case THtmlElement::Div:
    case THtmlElement::Li:
    case THtmlElement::Heading:
    case THtmlElement::Table:
    case THtmlElement::Pre:
    case THtmlElement::Block:
        return true;
    default:
        return false;
    }
}

// Start tags that close an open paragraph first.
bool ClosesParagraph(THtmlElement element) {
    switch (element) {
    case THtmlElement::P:
    case THtmlElement::Div:
    case THtmlElement::Heading:
    case THtmlElement::Block:
    case THtmlElement::Pre:
    case THtmlElement::Rule:
    case THtmlElement::Xmp:
    case THtmlElement::Plaintext:
        return true;
    default:
        return false;
    }
}

bool IsScopeEdge(std::string_view name) {
    return OneOf(name, {"applet", "caption", "html", "marquee", "object", "table", "td", "template", "th"});
}

// HTML's special elements that can be open (the void ones never are).
bool IsSpecialHtml(std::string_view name) {
    static constexpr std::array<std::string_view, 63> kSpecial = {
        "address", "applet",   "article", "aside",  "blockquote", "body",     "button",   "caption", "center",
        "colgroup", "dd",      "details", "dir",    "div",        "dl",       "dt",       "fieldset", "figcaption",
        "figure",  "footer",   "form",    "frameset", "h1",       "h2",       "h3",       "h4",      "h5",
        "h6",      "head",     "header",  "hgroup", "html",       "iframe",   "li",       "listing", "main",
        "marquee", "menu",     "nav",     "noembed", "noframes",  "noscript", "object",   "ol",      "p",
        "plaintext", "pre",    "script",  "section", "select",    "style",    "summary",  "table",   "tbody",
        "td",      "template", "textarea", "tfoot", "th",         "thead",    "title",    "tr",      "ul",
    };
    return std::find(kSpecial.begin(), kSpecial.end(), name) != kSpecial.end();
}

}  // namespace

bool THtmlTokenizer::InForeignContent() const { return !FForeign.empty() && FForeign.back().Space != TSpace::Html; }

void THtmlTokenizer::ForeignTag(THtmlToken& token, const TTagInfo& tag) {
    token.Foreign = true;
    for (;;) {
        bool html = FForeign.empty();
        if (!html) {
            const TOpenElement& current = FForeign.back();
            html = current.Space == TSpace::Html ||
                   (current.MathTextPoint && !tag.EndTag && tag.Name != "mglyph" && tag.Name != "malignmark") ||
                   (current.Space == TSpace::Math && current.Name == "annotation-xml" && !tag.EndTag &&
                    tag.Name == "svg") ||
                   (current.HtmlPoint && !tag.EndTag);
        }
        if (html) return HtmlTagAmongForeign(token, tag);
        if (tag.EndTag) return ForeignEndTag(token, tag);
        if (!BreaksOut(tag)) break;
        // Out to the nearest HTML element or integration point, and the tag again.
        while (!FForeign.empty() && FForeign.back().Space != TSpace::Html && !FForeign.back().HtmlPoint &&
               !FForeign.back().MathTextPoint)
            PopTo(FForeign.size() - 1);
    }
    if (tag.SelfClosing) return;
    const TSpace space = FForeign.back().Space;
    TOpenElement element{tag.Name, space};
    if (space == TSpace::Svg) {
        element.HtmlPoint = OneOf(tag.Name, {"foreignobject", "desc", "title"});
    } else {
        std::string encoding;
        element.HtmlPoint = tag.Name == "annotation-xml" && HasAttribute(tag, "encoding", &encoding) &&
                            (SameTextAscii(encoding, "text/html") || SameTextAscii(encoding, "application/xhtml+xml"));
        element.MathTextPoint = OneOf(tag.Name, {"mi", "mo", "mn", "ms", "mtext"});
    }
    element.Hidden = HidesContent(tag.Name);
    Push(std::move(element));
    if (FHiddenForeign > 0) token.Kind = THtmlToken::TKind::Hidden;
}

// A tag that HTML's rules take while elements of svg or math are open.
void THtmlTokenizer::HtmlTagAmongForeign(THtmlToken& token, const TTagInfo& tag) {
    if (tag.EndTag) {
        token.Foreign = false;
        return HtmlEndTagAmongForeign(tag.Name, token);
    }
    if (tag.Name == "svg" || tag.Name == "math") {
        if (!tag.SelfClosing) Push({tag.Name, tag.Name == "svg" ? TSpace::Svg : TSpace::Math});
        if (FHiddenForeign > 0) token.Kind = THtmlToken::TKind::Hidden;
        return;
    }
    token.Foreign = false;
    EnterTextMode(token.Element, token.Begin);
    if (FForeign.empty()) return CountOutside(token);  // the tag broke out of all of them
    if (ClosesParagraph(token.Element)) CloseHtml("p", true);
    if (!IsVoidElement(tag.Name)) Push({tag.Name, TSpace::Html});
    if (FHiddenForeign > 0) token.Kind = THtmlToken::TKind::Hidden;
}

// An end tag by HTML's rules. The end of a block, cell, row or list item
// closes the nearest HTML element of its name short of a scope's edge (a
// cell, a table, an integration point); any other end tag the nearest element
// of its name short of one that HTML treats as special (a block, a cell,
// svg's foreignObject). Of what lies outside the outermost svg or math only
// the elements of the tokenizer's table are counted: the end of one that is
// open there closes the drawing or formula left open inside it; any other end
// tag is passed over.
void THtmlTokenizer::HtmlEndTagAmongForeign(const std::string& name, const THtmlToken& token) {
    if (CloseHtml(name, IsLineOrBlock(token.Element))) return;
    if (token.NameIndex < kHtmlNamedElements && FOpenOutside[token.NameIndex] > 0) {
        --FOpenOutside[token.NameIndex];
        PopTo(0);
    }
}

// Closes the element for an end tag of `name` as above; false when the search
// reached the outermost svg or math without an edge.
bool THtmlTokenizer::CloseHtml(std::string_view name, bool scoped) {
    for (std::size_t i = FForeign.size(); i-- > 0;) {
        const TOpenElement& element = FForeign[i];
        if (element.Space == TSpace::Html) {
            if (element.Name == name) {
                PopTo(i);
                return true;
            }
            if (scoped ? IsScopeEdge(element.Name) : IsSpecialHtml(element.Name)) return true;
            continue;
        }
        if (scoped) {
            // A scope holds HTML elements only; its edges here are the integration points.
            if (element.HtmlPoint || element.MathTextPoint || element.Name == "annotation-xml") return true;
            continue;
        }
        // Compared as the tree holds the name: svg's foreignObject keeps its
        // capital, and is the one special element among them.
        if (element.Name == "foreignobject") return true;
        if (element.Name == name) {
            PopTo(i);
            return true;
        }
    }
    return false;
}

// An end tag in foreign content closes the nearest element of its name above
// the first HTML element; past that, HTML's rules decide.
void THtmlTokenizer::ForeignEndTag(THtmlToken& token, const TTagInfo& tag) {
    for (std::size_t i = FForeign.size(); i-- > 0;) {
        if (FForeign[i].Name == tag.Name) return PopTo(i);
        if (i == 0 || FForeign[i - 1].Space == TSpace::Html) {
            token.Foreign = false;
            return HtmlEndTagAmongForeign(tag.Name, token);
        }
    }
}

bool THtmlTokenizer::BreaksOut(const TTagInfo& tag) const {
    if (std::find(kBreakouts.begin(), kBreakouts.end(), tag.Name) != kBreakouts.end()) return true;
    return tag.Name == "font" &&
           (HasAttribute(tag, "color") || HasAttribute(tag, "face") || HasAttribute(tag, "size"));
}

void THtmlTokenizer::Push(TOpenElement element) {
    if (FForeign.size() >= kMaxForeignDepth) return;
    if (element.Hidden) ++FHiddenForeign;
    FForeign.push_back(std::move(element));
}

void THtmlTokenizer::PopTo(std::size_t size) {
    while (FForeign.size() > size) {
        if (FForeign.back().Hidden) --FHiddenForeign;
        FForeign.pop_back();
    }
}

// The text of "<![CDATA[" ... "]]>" in foreign content; a section that the
// page's end leaves open is text to the end.
bool THtmlTokenizer::CDataToken(THtmlToken& token) {
    const std::size_t close = FHtml.find("]]>", FPos);
    if (close == FPos) {
        FMode = TMode::Data;
        SkipTo(token, FPos + 3);
        return true;
    }
    const std::size_t end = close == std::string_view::npos ? FHtml.size() : close;
    token = {FHiddenForeign > 0 ? THtmlToken::TKind::Hidden : THtmlToken::TKind::Text, FPos, end};
    token.NulReplaced = true;
    FPos = end;
    return true;
}

}  // namespace quarvel
