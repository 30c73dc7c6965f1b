#include <algorithm>
#include <vector>

#include "common/Text.h"
#include "documents/TextExtraction.h"
#include "documents/XmlTextDecoder.h"

namespace quarvel {

namespace {

bool IsBlankText(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
    return true;
}

// Replaces every run of three or more CRLF by two, on text that arrives in
// pieces.
class TBreakRuns {
public:
    explicit TBreakRuns(std::string& out) : FOut(out) {}
    void Append(std::string_view s) {
        for (std::size_t i = 0; i < s.size();) {
            const char c = s[i];
            if (FCr) {
                FCr = false;
                if (c == '\n') {
                    ++FRun;
                    ++i;
                    continue;
                }
                Flush();
                FOut.push_back('\r');
                continue;  // c again, now without a carriage return before it
            }
            if (c == '\r') {
                FCr = true;
                ++i;
                continue;
            }
            Flush();
            const std::size_t next = s.find('\r', i);
            const std::size_t end = next == std::string_view::npos ? s.size() : next;
            FOut.append(s.substr(i, end - i));
            i = end;
        }
    }
    void Finish() {
        Flush();
        if (FCr) FOut.push_back('\r');
        FCr = false;
    }

private:
    void Flush() {
        for (int k = 0; k < (FRun >= 3 ? 2 : FRun); ++k) FOut.append("\r\n");
        FRun = 0;
    }
    std::string& FOut;
    int FRun = 0;
    bool FCr = false;
};

// One open table cell: a paragraph end inside it waits to learn whether another
// paragraph of the same cell follows (then " / ") or not (then a line break,
// or nothing when the cell ends there). Blanks between are held meanwhile.
struct TOpenCell {
    bool Pending = false;
    std::string Held;
};

// The text of document.xml, fed in pieces. A tag scanner rather than
// replacement patterns: patterns cannot tell which cell a paragraph end belongs
// to, and a cell of two paragraphs would break its row over two lines.
// Paragraphs become lines, breaks line breaks, tab elements tabs; a cell's
// paragraphs are joined by " / " and each cell ends with a tab, so a table row
// stays on one line. Entities are decoded after the tags are gone.
class TDocxText {
public:
    // The text is never longer than the part; reserved address space that is
    // not written costs no memory, and the text is never copied to grow.
    explicit TDocxText(std::uint64_t partSize) {
        FOut.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(partSize, TZipLimits{}.MaxEntryBytes)));
    }

    void Feed(std::string_view piece) {
        FBuf.append(piece);
        Scan(false);
    }
    std::string Finish() {
        Scan(true);
        for (std::size_t i = FCells.size(); i-- > 0;)
            if (FCells[i].Pending) {
                Emit("\r\n");
                Emit(FCells[i].Held);
            }
        Decode(true);
        FRuns.Finish();
        return std::move(FOut);
    }

private:
    void Scan(bool final) {
        std::size_t pos = 0;
        while (pos < FBuf.size()) {
            if (FBuf[pos] != '<') {
                const std::size_t open = FBuf.find('<', pos);
                const std::size_t end = open == std::string::npos ? FBuf.size() : open;
                Text(std::string_view(FBuf).substr(pos, end - pos));
                pos = end;
                continue;
            }
            const std::size_t close = FBuf.find('>', std::max(pos + 1, FSearched));
            if (close == std::string::npos) {
                if (!final) {
                    FSearched = FBuf.size() - pos;  // relative to the carried tag
                    break;
                }
                // No ">" follows: the rest stays text, as tag stripping leaves it.
                Text(std::string_view(FBuf).substr(pos));
                pos = FBuf.size();
                break;
            }
            FSearched = 0;
            Tag(std::string_view(FBuf).substr(pos + 1, close - pos - 1));
            pos = close + 1;
        }
        FBuf.erase(0, pos);
    }

    void Text(std::string_view text) {
        if (!FCells.empty() && FCells.back().Pending && IsBlankText(text)) {
            FCells.back().Held.append(text);
            return;
        }
        Settle("\r\n");
        Emit(text);
    }

    void Tag(std::string_view tag) {
        const bool isEnd = tag.starts_with('/');
        const bool selfClosing = tag.ends_with('/');
        std::string_view name = isEnd ? tag.substr(1) : tag;
        name = name.substr(0, name.find_first_of(" \t\r\n/"));
        if (isEnd && name == "w:tc") {
            if (!FCells.empty()) FCells.pop_back();  // a waiting paragraph end melts into the cell's tab
            Emit("\t");
        } else if (!isEnd && name == "w:tc" && !selfClosing) {
            Settle("\r\n");
            FCells.emplace_back();
        } else if (isEnd && name == "w:p") {
            Settle("\r\n");
            if (FCells.empty()) Emit("\r\n");
            else FCells.back().Pending = true;
        } else if (!isEnd && name == "w:p") {
            Settle(" / ");
        } else {
            Settle("\r\n");
            if (isEnd && name == "w:tr") Emit("\r\n");
            else if (!isEnd && selfClosing && name == "w:br") Emit("\r\n");
            else if (!isEnd && selfClosing && name == "w:tab") Emit("\t");
        }
    }

    void Settle(std::string_view with) {
        if (FCells.empty() || !FCells.back().Pending) return;
        Emit(with);
        Emit(FCells.back().Held);
        FCells.back().Pending = false;
        FCells.back().Held.clear();
    }

    void Emit(std::string_view text) {
        FRaw.append(text);
        if (FRaw.size() >= 64 * 1024) Decode(false);
    }

    // Entities are decoded in batches; one that a batch end would cut waits
    // for the next batch.
    void Decode(bool final) {
        FDecoded.clear();
        FDecoder.Feed(FRaw, FDecoded);
        if (final) FDecoder.Finish(FDecoded);
        FRuns.Append(FDecoded);
        FRaw.clear();
    }

    std::string FBuf;
    std::size_t FSearched = 0;
    std::vector<TOpenCell> FCells;
    std::string FRaw;
    TXmlTextDecoder FDecoder;
    std::string FDecoded;
    std::string FOut;
    TBreakRuns FRuns{FOut};
};

}  // namespace

std::string DocxToText(const std::filesystem::path& file) {
    TZipReader archive(file);
    const TZipEntryInfo* part = FindZipEntry(archive, "word/document.xml");
    TDocxText text(part ? part->Size : 0);
    ZipEntryTextChunks(archive, "word/document.xml", [&](std::string_view piece) { text.Feed(piece); });
    return text.Finish();
}

}  // namespace quarvel
