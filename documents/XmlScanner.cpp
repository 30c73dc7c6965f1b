/*
 * Tokenizes a whole XML text held in FXml, one token per call to Next: a text run, a start tag
 * with its attributes, an end tag, the end of input or an error. A self-closing tag yields a start
 * token and, on the following call, an end token through FPendingEnd. Attributes are kept as raw
 * views into the text and decoded only when Attr reads them, as Text decodes the last text run.
 */
#include "documents/XmlScanner.h"

#include "documents/XmlTextDecoder.h"

namespace quarvel {

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameEnd(char c) { return IsSpace(c) || c == '>' || c == '/' || c == '='; }
}  // namespace

TXmlScanner::TToken TXmlScanner::Next() {
    FAttrs.clear();
    if (FPendingEnd) {  // the end of a self-closing tag
        FPendingEnd = false;
        return xtEnd;
    }
    for (;;) {
        // FBegin marks where the returned token starts; skipped comments and declarations move it
        // forward.
        FBegin = FPos;
        if (FPos >= FXml.size()) return xtEof;
        if (FXml[FPos] != '<') {
            const std::size_t lt = FXml.find('<', FPos);
            const std::size_t end = lt == std::string_view::npos ? FXml.size() : lt;
            FRawText = FXml.substr(FPos, end - FPos);
            FName = {};
            FPos = end;
            return xtText;
        }
        if (FXml.compare(FPos, 4, "<!--") == 0) {
            const std::size_t end = FXml.find("-->", FPos);
            // No error path moves FPos, so every later call returns xtError again.
            if (end == std::string_view::npos) return xtError;
            FPos = end + 3;
            continue;
        }
        // Processing instructions and any other "<!" markup are passed over up to their first ">",
        // and nothing is reported for them.
        if (FXml.compare(FPos, 2, "<?") == 0 || FXml.compare(FPos, 2, "<!") == 0) {
            const std::size_t end = FXml.find('>', FPos);
            if (end == std::string_view::npos) return xtError;
            FPos = end + 1;
            continue;
        }
        const bool closing = FXml.compare(FPos, 2, "</") == 0;
        std::size_t p = FPos + (closing ? 2 : 1);
        const std::size_t nameStart = p;
        while (p < FXml.size() && !IsNameEnd(FXml[p])) ++p;
        // The name stops at a blank, ">", "/" or "=", so "<>" or "< a>" gives an empty name and an
        // error.
        FName = FXml.substr(nameStart, p - nameStart);
        if (FName.empty()) return xtError;
        for (;;) {
            while (p < FXml.size() && IsSpace(FXml[p])) ++p;
            if (p >= FXml.size()) return xtError;
            if (FXml[p] == '>') {
                FPos = p + 1;
                return closing ? xtEnd : xtStart;
            }
            // Only "/>" with nothing between counts as self-closing; "/ >" leaves an empty
            // attribute name and an error, and "/>" on a closing tag is an error.
            if (FXml[p] == '/' && p + 1 < FXml.size() && FXml[p + 1] == '>') {
                FPos = p + 2;
                if (closing) return xtError;
                FPendingEnd = true;
                return xtStart;
            }
            const std::size_t attrStart = p;
            while (p < FXml.size() && !IsNameEnd(FXml[p])) ++p;
            const std::string_view attrName = FXml.substr(attrStart, p - attrStart);
            while (p < FXml.size() && IsSpace(FXml[p])) ++p;
            if (attrName.empty() || p >= FXml.size() || FXml[p] != '=') return xtError;
            ++p;
            while (p < FXml.size() && IsSpace(FXml[p])) ++p;
            if (p >= FXml.size() || (FXml[p] != '"' && FXml[p] != '\'')) return xtError;
            const char quote = FXml[p++];
            // The value runs to the next matching quote, so it may hold ">" or the other kind of
            // quote.
            const std::size_t valueEnd = FXml.find(quote, p);
            if (valueEnd == std::string_view::npos) return xtError;
            FAttrs.emplace_back(attrName, FXml.substr(p, valueEnd - p));
            p = valueEnd + 1;
        }
    }
}

std::string_view TXmlScanner::LocalName() const {
    const std::size_t colon = FName.find(':');
    // Only the first colon separates the prefix: "w:t" gives "t".
    return colon == std::string_view::npos ? FName : FName.substr(colon + 1);
}

bool TXmlScanner::HasAttr(std::string_view name) const {
    for (const auto& [n, v] : FAttrs)
        if (n == name) return true;
    return false;
}

// The first attribute of that name wins; an absent one reads as empty, which HasAttr tells apart
// from an empty value.
std::string TXmlScanner::Attr(std::string_view name) const {
    for (const auto& [n, v] : FAttrs)
        if (n == name) return XmlUnescape(v);
    return {};
}

std::string TXmlScanner::Text() const { return XmlUnescape(FRawText); }

}  // namespace quarvel
