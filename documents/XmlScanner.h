#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// A small pull reader for the package parts we write ourselves: start and end
// tags, attributes and text, with the five named entities and character
// references decoded as the text extraction decodes them (XmlUnescape).
// Declarations, comments and processing instructions are skipped. Malformed
// input ends the scan with xtError instead of reading past it.
class TXmlScanner {
public:
    enum TToken { xtStart, xtEnd, xtText, xtEof, xtError };

    explicit TXmlScanner(std::string_view xml) : FXml(xml) {}

    TToken Next();
    // The qualified name of the current start or end tag.
    std::string_view Name() const { return FName; }
    // The name without its prefix.
    std::string_view LocalName() const;
    bool HasAttr(std::string_view name) const;
    std::string Attr(std::string_view name) const;  // decoded; empty when missing
    std::string Text() const;                       // decoded text of an xtText token
    // Byte offsets of the current token in the input.
    std::size_t TokenBegin() const { return FBegin; }
    std::size_t TokenEnd() const { return FPos; }

private:
    std::string_view FXml;
    std::size_t FPos = 0, FBegin = 0;
    std::string_view FName, FRawText;
    std::vector<std::pair<std::string_view, std::string_view>> FAttrs;
    bool FPendingEnd = false;
};

}  // namespace quarvel
