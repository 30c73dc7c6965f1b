#include "documents/reading/HtmlTokenizer.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/Text.h"

namespace quarvel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Blanks as the tokenizer knows them; a carriage return counts, as browsers
// turn it into a line feed before they tokenize.
bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsCaseless(std::string_view text, std::size_t at, std::string_view lowerPrefix) {
    if (at + lowerPrefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (LowerAscii(text[at + i]) != lowerPrefix[i]) return false;
    return true;
}

constexpr std::pair<std::string_view, THtmlElement> kElements[] = {
    {"br", THtmlElement::Br},           {"td", THtmlElement::Td},
    {"th", THtmlElement::Th},           {"tr", THtmlElement::Tr},
    {"p", THtmlElement::P},             {"div", THtmlElement::Div},
    {"li", THtmlElement::Li},           {"h1", THtmlElement::Heading},
    {"h2", THtmlElement::Heading},      {"h3", THtmlElement::Heading},
    {"h4", THtmlElement::Heading},      {"h5", THtmlElement::Heading},
    {"h6", THtmlElement::Heading},      {"table", THtmlElement::Table},
    {"title", THtmlElement::Title},     {"textarea", THtmlElement::Textarea},
    {"script", THtmlElement::Script},   {"style", THtmlElement::Style},
    {"xmp", THtmlElement::Xmp},         {"iframe", THtmlElement::Iframe},
    {"noembed", THtmlElement::Noembed}, {"noframes", THtmlElement::Noframes},
    {"plaintext", THtmlElement::Plaintext}, {"template", THtmlElement::Template},
    {"pre", THtmlElement::Pre},         {"listing", THtmlElement::Pre},
    {"address", THtmlElement::Block},   {"article", THtmlElement::Block},
    {"aside", THtmlElement::Block},     {"blockquote", THtmlElement::Block},
    {"dd", THtmlElement::Block},        {"dl", THtmlElement::Block},
    {"dt", THtmlElement::Block},        {"fieldset", THtmlElement::Block},
    {"figcaption", THtmlElement::Block}, {"figure", THtmlElement::Block},
    {"footer", THtmlElement::Block},    {"form", THtmlElement::Block},
    {"header", THtmlElement::Block},    {"hr", THtmlElement::Rule},
    {"main", THtmlElement::Block},      {"nav", THtmlElement::Block},
    {"ol", THtmlElement::Block},        {"section", THtmlElement::Block},
    {"ul", THtmlElement::Block},        {"caption", THtmlElement::Block},
    {"center", THtmlElement::Block},    {"details", THtmlElement::Block},
};

static_assert(std::size(kElements) == kHtmlNamedElements);

// The index of the name in kElements; kHtmlNamedElements for any other.
std::size_t NameIndexOf(std::string_view name) {
    for (std::size_t i = 0; i < kHtmlNamedElements; ++i)
        if (name.size() == kElements[i].first.size() && StartsCaseless(name, 0, kElements[i].first)) return i;
    return kHtmlNamedElements;
}

}  // namespace

// The name as the tree builder compares it: lower case, and no longer than is
// kept (names that long are no element's).
std::string THtmlTokenizer::LowerName(std::string_view name) { return AsciiLower(name.substr(0, kMaxKeptName)); }

namespace {

std::string_view NameOf(THtmlElement element) {
    for (const auto& [known, e] : kElements)
        if (e == element) return known;
    return {};
}

}  // namespace

bool THtmlTokenizer::Next(THtmlToken& token) {
    if (FPos >= FHtml.size()) return false;
    token = THtmlToken{};
    switch (FMode) {
    case TMode::Data:
        return DataToken(token);
    case TMode::RcData:
    case TMode::RawText:
    case TMode::HiddenRawText:
        return RawTextToken(token);
    case TMode::Script:
        return ScriptToken(token);
    case TMode::PlainText:
        token = {THtmlToken::TKind::Text, FPos, FHtml.size()};
        token.NulReplaced = true;
        FPos = FHtml.size();
        return true;
    case TMode::CData:
        return CDataToken(token);
    }
    return false;
}

// Text up to the next "<" that opens markup, or that markup.
bool THtmlTokenizer::DataToken(THtmlToken& token) {
    for (std::size_t from = FPos;;) {
        const std::size_t lt = FHtml.find('<', from);
        if (lt == npos || (lt > FPos && StartsMarkup(lt))) {
            const std::size_t end = lt == npos ? FHtml.size() : lt;
            token = {FHiddenForeign > 0 ? THtmlToken::TKind::Hidden : THtmlToken::TKind::Text, FPos, end, true};
            // Text at an integration point is HTML's, where a NUL is dropped.
            token.NulReplaced = InForeignContent() && !FForeign.back().HtmlPoint && !FForeign.back().MathTextPoint;
            FPos = end;
            return true;
        }
        if (lt == FPos && StartsMarkup(lt)) {
            Markup(token);
            return true;
        }
        from = lt + 1;
    }
}

bool THtmlTokenizer::StartsMarkup(std::size_t lt) {
    if (lt + 1 >= FHtml.size() || (FHtml[lt + 1] == '/' && lt + 2 >= FHtml.size())) {
        // A "<" or "</" at the end is text, or the start of a tag that a cut took.
        FOpenFrom = lt;
        return false;
    }
    const char next = FHtml[lt + 1];
    return IsAsciiLetter(next) || next == '/' || next == '!' || next == '?';
}

// The markup at FPos, which StartsMarkup accepted.
void THtmlTokenizer::Markup(THtmlToken& token) {
    const std::size_t at = FPos;
    const char next = FHtml[at + 1];
    if (IsAsciiLetter(next)) return Tag(token, at + 1, false);
    if (next == '/') {
        if (IsAsciiLetter(FHtml[at + 2])) return Tag(token, at + 2, true);
        if (FHtml[at + 2] == '>') return SkipTo(token, at + 3);  // "</>" is nothing
    } else if (next == '!' && FHtml.compare(at + 2, 2, "--") == 0) {
        return Comment(token);
    } else if (next == '!' && FHtml.compare(at + 2, 7, "[CDATA[") == 0 && InForeignContent()) {
        FMode = TMode::CData;
        return SkipTo(token, at + 9);
    }
    // A doctype, "<![CDATA[", "<?...", "</3" and any other "<!": up to the first ">".
    const std::size_t gt = FHtml.find('>', at + 2);
    if (gt == npos) return HiddenToEnd(token, at);
    SkipTo(token, gt + 1);
}

void THtmlTokenizer::SkipTo(THtmlToken& token, std::size_t end) {
    token = {THtmlToken::TKind::Hidden, FPos, end};
    FPos = end;
}

void THtmlTokenizer::HiddenToEnd(THtmlToken& token, std::size_t from) {
    FOpenFrom = from;
    token = {THtmlToken::TKind::Hidden, FPos, FHtml.size()};
    FPos = FHtml.size();
}

void THtmlTokenizer::Comment(THtmlToken& token) {
    const std::size_t body = FPos + 4;
    if (FHtml.compare(body, 1, ">") == 0) return SkipTo(token, body + 1);
    if (FHtml.compare(body, 2, "->") == 0) return SkipTo(token, body + 2);
    for (std::size_t dashes = FHtml.find("--", body); dashes != npos; dashes = FHtml.find("--", dashes + 1)) {
        if (FHtml.compare(dashes + 2, 1, ">") == 0) return SkipTo(token, dashes + 3);
        if (FHtml.compare(dashes + 2, 2, "!>") == 0) return SkipTo(token, dashes + 4);
    }
    HiddenToEnd(token, FPos);
}

void THtmlTokenizer::Tag(THtmlToken& token, std::size_t nameBegin, bool endTag) {
    std::size_t nameEnd = nameBegin;
    while (nameEnd < FHtml.size() && !IsTagSpace(FHtml[nameEnd]) && FHtml[nameEnd] != '/' && FHtml[nameEnd] != '>')
        ++nameEnd;
    bool selfClosing = false;
    const std::size_t end = TagEnd(nameEnd, &selfClosing);
    if (end == npos) return HiddenToEnd(token, FPos);
    const std::string_view rawName = FHtml.substr(nameBegin, nameEnd - nameBegin);
    const std::size_t name = NameIndexOf(rawName);
    const THtmlElement element = name < kHtmlNamedElements ? kElements[name].second : THtmlElement::Other;
    token = {THtmlToken::TKind::Tag, FPos, end, false, element, endTag, name};
    const bool foreignRoot = !endTag && (SameTextAscii(rawName, "svg") || SameTextAscii(rawName, "math"));
    if (!FForeign.empty() || foreignRoot) {
        ForeignTag(token, {LowerName(rawName), nameEnd, end - 1, endTag, selfClosing});
        FPos = end;
        return;
    }
    if (!endTag) EnterTextMode(element, FPos);
    CountOutside(token);
    FPos = end;
}

void THtmlTokenizer::CountOutside(const THtmlToken& tag) {
    if (tag.NameIndex >= kHtmlNamedElements) return;
    std::size_t& open = FOpenOutside[tag.NameIndex];
    if (!tag.EndTag) ++open;
    else if (open > 0) --open;
}

// The mode of what follows the start tag of `element` (at `start`) in HTML.
void THtmlTokenizer::EnterTextMode(THtmlElement element, std::size_t start) {
    FModeElement = element;
    FModeStart = start;
    switch (element) {
    case THtmlElement::Title:
    case THtmlElement::Textarea:
        FMode = TMode::RcData;
        break;
    case THtmlElement::Xmp:
        FMode = TMode::RawText;
        break;
    case THtmlElement::Style:
    case THtmlElement::Iframe:
    case THtmlElement::Noembed:
    case THtmlElement::Noframes:
        FMode = TMode::HiddenRawText;
        break;
    case THtmlElement::Script:
        FMode = TMode::Script;
        break;
    case THtmlElement::Plaintext:
        FMode = TMode::PlainText;
        break;
    default:
        break;
    }
}

// Just past the ">" that ends a tag whose name ends at `at`, outside quoted
// attribute values; npos when the page ends first.
std::size_t THtmlTokenizer::TagEnd(std::size_t at, bool* selfClosing) const {
    enum class TState {
        Name, BeforeAttribute, Attribute, AfterAttribute, BeforeValue, Unquoted, AfterQuoted, SelfClosing
    };
    TState state = TState::Name;
    for (std::size_t i = at; i < FHtml.size(); ++i) {
        const char c = FHtml[i];
        if (c == '>') {
            if (selfClosing) *selfClosing = state == TState::SelfClosing;
            return i + 1;
        }
        const bool space = IsTagSpace(c);
        switch (state) {
        case TState::Name:
        case TState::AfterQuoted:
        case TState::BeforeAttribute:
        case TState::SelfClosing:
            if (space) state = TState::BeforeAttribute;
            else if (c == '/') state = TState::SelfClosing;
            else if (state != TState::Name) state = TState::Attribute;
            break;
        case TState::Attribute:
        case TState::AfterAttribute:
            if (space) state = TState::AfterAttribute;
            else if (c == '/') state = TState::SelfClosing;
            else if (c == '=') state = TState::BeforeValue;
            else state = TState::Attribute;
            break;
        case TState::BeforeValue:
            if (c == '"' || c == '\'') {
                i = FHtml.find(c, i + 1);
                if (i == npos) return npos;
                state = TState::AfterQuoted;
            } else if (!space) {
                state = TState::Unquoted;
            }
            break;
        case TState::Unquoted:
            if (space) state = TState::BeforeAttribute;
            break;
        }
    }
    return npos;
}

// Whether the tag's attributes (from just past its name to its ">") hold
// `name` (lower case), and its first value. Read as TagEnd reads them.
bool THtmlTokenizer::HasAttribute(const TTagInfo& tag, std::string_view name, std::string* value) const {
    const std::string_view text = FHtml.substr(0, tag.AttributesEnd);
    for (std::size_t i = tag.AttributesBegin; i < text.size();) {
        while (i < text.size() && (IsTagSpace(text[i]) || text[i] == '/')) ++i;
        const std::size_t nameBegin = i;
        // A name's first character may be "="; it ends at a blank, "/", "=" or ">".
        if (i < text.size()) ++i;
        while (i < text.size() && !IsTagSpace(text[i]) && text[i] != '/' && text[i] != '=') ++i;
        const bool found = SameTextAscii(text.substr(nameBegin, i - nameBegin), name);
        std::size_t after = i;
        while (after < text.size() && IsTagSpace(text[after])) ++after;
        std::string_view attributeValue;
        if (after < text.size() && text[after] == '=') {
            i = after + 1;
            while (i < text.size() && IsTagSpace(text[i])) ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const std::size_t close = text.find(text[i], i + 1);
                const std::size_t valueEnd = close == npos ? text.size() : close;
                attributeValue = text.substr(i + 1, valueEnd - i - 1);
                i = valueEnd + 1;
            } else {
                const std::size_t valueBegin = i;
                while (i < text.size() && !IsTagSpace(text[i])) ++i;
                attributeValue = text.substr(valueBegin, i - valueBegin);
            }
        }
        if (found) {
            if (value) *value = attributeValue;
            return true;
        }
    }
    return false;
}

// "</name" and a blank, "/" or ">" at `lt`, the name in any case.
bool THtmlTokenizer::EndTagAt(std::size_t lt, std::string_view name) const {
    const std::size_t after = lt + 2 + name.size();
    return FHtml.compare(lt, 2, "</") == 0 && StartsCaseless(FHtml, lt + 2, name) && after < FHtml.size() &&
           (IsTagSpace(FHtml[after]) || FHtml[after] == '/' || FHtml[after] == '>');
}

// The text of a title, textarea, style, xmp, iframe, noembed or noframes:
// everything up to the element's own end tag, which is read as a tag next.
bool THtmlTokenizer::RawTextToken(THtmlToken& token) {
    const std::string_view name = NameOf(FModeElement);
    std::size_t end = FHtml.size();
    for (std::size_t lt = FHtml.find("</", FPos); lt != npos; lt = FHtml.find("</", lt + 2))
        if (EndTagAt(lt, name)) {
            end = lt;
            break;
        }
    const TMode mode = FMode;
    if (end < FHtml.size()) FMode = TMode::Data;
    if (end == FPos) return DataToken(token);
    if (mode == TMode::HiddenRawText) {
        if (end == FHtml.size()) FOpenFrom = FModeStart;
        token = {THtmlToken::TKind::Hidden, FPos, end};
    } else {
        token = {FHiddenForeign > 0 ? THtmlToken::TKind::Hidden : THtmlToken::TKind::Text, FPos, end,
                 mode == TMode::RcData};
        token.NulReplaced = true;
    }
    FPos = end;
    return true;
}

bool THtmlTokenizer::ScriptToken(THtmlToken& token) {
    const std::size_t end = ScriptEnd();
    if (end == npos) {
        HiddenToEnd(token, FModeStart);  // a cut drops the script from its start tag on
        return true;
    }
    FMode = TMode::Data;
    if (end == FPos) return DataToken(token);
    SkipTo(token, end);
    return true;
}

// Where the script's end tag begins: a "</script" outside a "<!--" ... "-->"
// section's nested "<script>" ... "</script>"; npos when the page ends first.
std::size_t THtmlTokenizer::ScriptEnd() const {
    // Outside "<!--", inside it, or inside its nested "<script>"; with the
    // dashes just read (up to two), after which a ">" leaves the section.
    enum class TState { Data, Escaped, Double };
    constexpr std::string_view kScript = "script";
    // Letters from `from` on, and whether they spell "script" and a blank, "/" or ">" follows.
    auto spellsScript = [&](std::size_t from, std::size_t& end) {
        end = from;
        while (end < FHtml.size() && IsAsciiLetter(FHtml[end])) ++end;
        return end - from == kScript.size() && StartsCaseless(FHtml, from, kScript) && end < FHtml.size() &&
               (IsTagSpace(FHtml[end]) || FHtml[end] == '/' || FHtml[end] == '>');
    };
    TState state = TState::Data;
    int dashes = 0;
    for (std::size_t i = FPos; i < FHtml.size();) {
        if (state == TState::Data) {
            i = FHtml.find('<', i);
            if (i == npos) return npos;
            if (EndTagAt(i, kScript)) return i;
            if (FHtml.compare(i, 4, "<!--") == 0) {
                state = TState::Escaped;
                dashes = 2;
                i += 4;
            } else {
                ++i;
            }
            continue;
        }
        const char c = FHtml[i];
        if (c == '<') {
            dashes = 0;
            std::size_t end = i + 1;
            if (state == TState::Escaped) {
                if (EndTagAt(i, kScript)) return i;
                if (i + 1 < FHtml.size() && FHtml[i + 1] == '/') end = i + 2;  // "</" of another element
                else if (spellsScript(i + 1, end)) {
                    state = TState::Double;
                    ++end;
                }
            } else if (i + 1 < FHtml.size() && FHtml[i + 1] == '/' && spellsScript(i + 2, end)) {
                state = TState::Escaped;
                ++end;
            }
            i = end;
            continue;
        }
        if (c == '>' && dashes == 2) state = TState::Data;
        dashes = c == '-' ? std::min(dashes + 1, 2) : 0;
        ++i;
    }
    return npos;
}

}  // namespace quarvel
