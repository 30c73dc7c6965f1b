#include <vector>

#include "common/Regex.h"
#include "common/Text.h"
#include "documents/TextExtraction.h"

namespace quarvel {

namespace {

bool IsBlankText(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
    return true;
}

// One open table cell: a paragraph end inside it waits to learn whether another
// paragraph of the same cell follows (then " / ") or not (then a line break,
// or nothing when the cell ends there). Blanks between are held meanwhile.
struct TOpenCell {
    bool Pending = false;
    std::string Held;
};

}  // namespace

// A tag scanner rather than replacement patterns: patterns cannot tell which
// cell a paragraph end belongs to, and a cell of two paragraphs would break its
// row over two lines. Paragraphs become lines, breaks line breaks, tab
// elements tabs; a cell's paragraphs are joined by " / " and each cell ends with
// a tab, so a table row stays on one line.
std::string DocxToText(const std::filesystem::path& file) {
    TZipReader archive(file);
    const std::string xml = ZipEntryText(archive, "word/document.xml");
    std::string out;
    out.reserve(xml.size() / 4);
    std::vector<TOpenCell> cells;

    auto settle = [&](std::string_view with) {
        if (cells.empty() || !cells.back().Pending) return;
        out.append(with);
        out.append(cells.back().Held);
        cells.back().Pending = false;
        cells.back().Held.clear();
    };

    std::size_t pos = 0;
    while (pos < xml.size()) {
        const std::size_t open = xml.find('<', pos);
        const std::size_t close = open == std::string::npos ? open : xml.find('>', open + 1);
        const std::size_t textEnd = close == std::string::npos ? xml.size() : open;
        if (textEnd > pos) {
            const std::string_view text(xml.data() + pos, textEnd - pos);
            if (!cells.empty() && cells.back().Pending && IsBlankText(text)) cells.back().Held.append(text);
            else {
                settle("\r\n");
                out.append(text);
            }
        }
        if (close == std::string::npos) break;
        const std::string_view tag(xml.data() + open + 1, close - open - 1);
        pos = close + 1;
        const bool isEnd = tag.starts_with('/');
        const bool selfClosing = tag.ends_with('/');
        std::string_view name = isEnd ? tag.substr(1) : tag;
        name = name.substr(0, name.find_first_of(" \t\r\n/"));
        if (isEnd && name == "w:tc") {
            if (!cells.empty()) cells.pop_back();  // a waiting paragraph end melts into the cell's tab
            out.push_back('\t');
        } else if (!isEnd && name == "w:tc" && !selfClosing) {
            settle("\r\n");
            cells.emplace_back();
        } else if (isEnd && name == "w:p") {
            settle("\r\n");
            if (cells.empty()) out.append("\r\n");
            else cells.back().Pending = true;
        } else if (!isEnd && name == "w:p") {
            settle(" / ");
        } else {
            settle("\r\n");
            if (isEnd && name == "w:tr") out.append("\r\n");
            else if (!isEnd && selfClosing && name == "w:br") out.append("\r\n");
            else if (!isEnd && selfClosing && name == "w:tab") out.push_back('\t');
        }
    }
    for (std::size_t i = cells.size(); i-- > 0;) {
        if (cells[i].Pending) out.append("\r\n").append(cells[i].Held);
    }
    static const TRegex blankLines("(\\r\\n){3,}");
    return blankLines.Replace(XmlUnescape(out), "\r\n\r\n");
}

}  // namespace quarvel
