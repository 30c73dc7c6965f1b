/*
 * Reads WordprocessingML names and attributes out of the raw text of a start tag, with no full XML
 * parser. TWordPrefixes::Declare collects each prefix that a tag binds to either WordprocessingML
 * namespace URI. Canonical then rewrites a name under such a prefix into its "w:" form.
 * WordAttribute matches attributes by local name against the same prefix set, and VanishOf builds
 * on it. A prefix is known only once Declare has taken the tag that declares it.
 */
#include "documents/reading/WordElements.h"

#include "documents/XmlTextDecoder.h"

namespace quarvel {

namespace {

constexpr std::string_view kWordNamespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",  // transitional
    "http://purl.oclc.org/ooxml/wordprocessingml/main",              // strict
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Calls onAttribute(name, raw value) for each attribute of a start tag's text
// (its name first); malformed attributes end the walk.
template <typename F>
void ForEachAttribute(std::string_view tag, F&& onAttribute) {
    // Skips the element name first: everything up to the first space or '/'.
    std::size_t p = 0;
    while (p < tag.size() && !IsSpace(tag[p]) && tag[p] != '/') ++p;
    for (;;) {
        while (p < tag.size() && IsSpace(tag[p])) ++p;
        const std::size_t nameStart = p;
        while (p < tag.size() && !IsSpace(tag[p]) && tag[p] != '=' && tag[p] != '/') ++p;
        const std::string_view name = tag.substr(nameStart, p - nameStart);
        while (p < tag.size() && IsSpace(tag[p])) ++p;
        // A name with no '=' after it ends the walk, and so does the '/' of a self-closing tag,
        // which gives an empty name.
        if (name.empty() || p >= tag.size() || tag[p] != '=') return;
        ++p;
        while (p < tag.size() && IsSpace(tag[p])) ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return;
        // The value runs to the next quote of the same kind, so 'a"b' gives the raw value a"b.
        const std::size_t end = tag.find(tag[p], p + 1);
        if (end == std::string_view::npos) return;
        onAttribute(name, tag.substr(p + 1, end - p - 1));
        p = end + 1;
    }
}

}  // namespace

bool TWordPrefixes::Declare(std::string_view tag) {
    if (tag.find("xmlns") == std::string_view::npos) return true;
    bool ok = true;
    ForEachAttribute(tag, [&](std::string_view name, std::string_view value) {
        // Takes the bare "xmlns" (the default namespace, empty prefix) and "xmlns:x"; a name such
        // as "xmlnsx" is passed over.
        if (!name.starts_with("xmlns") || (name.size() > 5 && name[5] != ':')) return;
        const std::string_view prefix = name.size() > 5 ? name.substr(6) : std::string_view();
        const std::string uri = XmlUnescape(value);
        if (std::find(std::begin(kWordNamespaces), std::end(kWordNamespaces), uri) == std::end(kWordNamespaces))
            return;
        // A prefix already known is not added again, so a repeated declaration does not count
        // towards kMax.
        if (IsWordPrefix(prefix)) return;
        // Past kMax the prefix is dropped and false is returned, but the walk goes on.
        if (FPrefixes.size() >= kMax) ok = false;
        else FPrefixes.emplace_back(prefix);
    });
    return ok;
}

std::string_view TWordPrefixes::Canonical(std::string_view name, std::string& buffer) const {
    const std::size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    // With the default namespace declared as Word's, the empty prefix is a Word prefix, so "p"
    // becomes "w:p".
    if (prefix == "w" || !IsWordPrefix(prefix)) return name;
    buffer = "w:";
    buffer += colon == std::string_view::npos ? name : name.substr(colon + 1);
    return buffer;
}

bool WordAttribute(std::string_view tag, std::string_view local, const TWordPrefixes* prefixes, std::string& value) {
    bool found = false;
    ForEachAttribute(tag, [&](std::string_view name, std::string_view raw) {
        if (found) return;
        const std::size_t colon = name.find(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
        const std::string_view rest = colon == std::string_view::npos ? name : name.substr(colon + 1);
        if (rest != local) return;
        // An attribute without a prefix belongs to no namespace, whatever its element's is.
        if (prefixes ? colon == std::string_view::npos || !prefixes->IsWordPrefix(prefix) : colon != std::string_view::npos)
            return;
        value.clear();  // its buffer serves again: a reader asks for one attribute per tag
        AppendXmlUnescaped(value, raw);
        found = true;
    });
    return found;
}

}  // namespace quarvel

namespace quarvel {

TVanish VanishOf(std::string_view tag, const TWordPrefixes& prefixes) {
    std::string value;
    // A w:vanish with no w:val, as in <w:vanish/>, is on.
    if (!WordAttribute(tag, "val", &prefixes, value)) return TVanish::On;
    return value == "0" || value == "false" || value == "off" ? TVanish::Off : TVanish::On;
}

}  // namespace quarvel
