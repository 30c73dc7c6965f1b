#include <algorithm>

#include "common/Utf8.h"
#include "documents/XmlTextDecoder.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

bool IsBlankText(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
    return true;
}

// Elements whose content no reader of the document sees: deleted and moved-away
// text, field codes (a link's address, say), the copy that an alternative
// content block keeps for older programs, and a paragraph's tab stops.
bool IsUnseenElement(std::string_view name) {
    return name == "w:del" || name == "w:delText" || name == "w:delInstrText" || name == "w:instrText" ||
           name == "w:moveFrom" || name == "mc:Fallback" || name == "w:tabs";
}

// The length of the element name at the start of a tag's text.
std::size_t NameLength(std::string_view tag) {
    std::size_t n = 0;
    while (n < tag.size() && tag[n] != ' ' && tag[n] != '/' && tag[n] != '\t' && tag[n] != '\r' && tag[n] != '\n') ++n;
    return n;
}

// Thrown when the text reaches its bound: the rest of the part is not read.
struct TFull {};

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

// The text of document.xml, fed in pieces. A tag scanner rather than
// replacement patterns: patterns cannot tell which cell a paragraph end belongs
// to, and a cell of two paragraphs would break its row over two lines.
// Paragraphs become lines, breaks line breaks, tab elements tabs; a cell's
// paragraphs are joined by " / " and each cell ends with a tab, so a table row
// stays on one line. Entities are decoded after the tags are gone.
//
// What it holds is bounded by the text it may give: a tag that has not ended
// yet is kept only as far as its text could be shown, should it never end.
class TDocxText {
public:
    TDocxText(std::uint64_t partSize, std::size_t maxOutputBytes) : FMax(maxOutputBytes) {
        // Reserved address space that is not written costs no memory, and the
        // text is never copied to grow.
        FOut.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(partSize, FMax + kBatch)));
    }

    void Feed(std::string_view piece) {
        std::size_t pos = 0;
        if (FInTag) {
            const std::size_t gt = piece.find('>');
            if (gt == std::string_view::npos) {
                KeepOfTag(piece);
                return;
            }
            KeepOfTag(piece.substr(0, gt));
            FInTag = false;
            Tag(FTag, FTagLast == '/');
            pos = gt + 1;
        }
        while (pos < piece.size()) {
            const std::size_t lt = piece.find('<', pos);
            if (lt == std::string_view::npos) {
                Text(piece.substr(pos));
                return;
            }
            if (lt > pos) Text(piece.substr(pos, lt - pos));
            const std::size_t gt = piece.find('>', lt + 1);
            if (gt == std::string_view::npos) {
                FInTag = true;
                FTag.clear();
                FTagLast = '\0';
                FTagOverflow = false;
                KeepOfTag(piece.substr(lt + 1));
                return;
            }
            const std::string_view tag = piece.substr(lt + 1, gt - lt - 1);
            Tag(tag, tag.ends_with('/'));
            pos = gt + 1;
        }
    }

    // The text; `cut` tells whether it stopped at its bound.
    std::string Finish(bool& cut) {
        if (!FCut) {
            try {
                if (FInTag) {
                    // No ">" follows: the rest stays text, as tag stripping leaves it.
                    Text("<");
                    Text(FTag);
                }
                if (FCellDepth > 0 && FCell.Pending) {
                    Emit("\r\n");
                    Emit(FCell.Held);
                }
                Decode(true);
                FRuns.Finish();
                Bound();
                // What such a tag held beyond what the text can show was left out.
                if (FInTag && FTagOverflow) FCut = true;
            } catch (const TFull&) {
            }
        }
        cut = FCut;
        return std::move(FOut);
    }

    // Feeds a piece; false once the text is full and the rest needs no reading.
    bool TryFeed(std::string_view piece) {
        if (FCut) return false;
        try {
            Feed(piece);
        } catch (const TFull&) {
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kBatch = 64 * 1024;

    // A tag that has not ended: what its text could show is kept, the rest
    // only counted; its name and whether it closes itself are all that counts
    // should it end after all.
    void KeepOfTag(std::string_view part) {
        if (part.empty()) return;
        FTagLast = part.back();
        const std::size_t room = FMax + kMaxCharRefBytes + 8;
        const std::size_t keep = std::min(part.size(), room > FTag.size() ? room - FTag.size() : 0);
        FTag.append(part.substr(0, keep));
        if (keep < part.size()) FTagOverflow = true;
    }

    void Text(std::string_view text) {
        if (FUnseenDepth > 0 || text.empty()) return;
        if (FCellDepth > 0 && FCell.Pending && IsBlankText(text)) {
            // Blanks beyond what the text can show cannot be shown either.
            FCell.Held.append(text.substr(0, FMax + 1 > FCell.Held.size() ? FMax + 1 - FCell.Held.size() : 0));
            return;
        }
        Settle("\r\n");
        Emit(text);
    }

    void Tag(std::string_view tag, bool selfClosing) {
        const bool isEnd = tag.starts_with('/');
        std::string_view name = isEnd ? tag.substr(1) : tag;
        name = name.substr(0, NameLength(name));
        if (FUnseenDepth > 0) {
            // Inside an unseen element only its own name counts, for its end.
            if (name == FUnseenName) {
                if (isEnd) --FUnseenDepth;
                else if (!selfClosing) ++FUnseenDepth;
            }
            return;
        }
        if (!isEnd && !selfClosing && IsUnseenElement(name)) {
            FUnseenName = name;
            FUnseenDepth = 1;
            return;
        }
        if (isEnd && name == "w:tc") {
            // A waiting paragraph end melts into the cell's tab.
            if (FCellDepth > 0) --FCellDepth;
            FCell = {};
            Emit("\t");
        } else if (!isEnd && name == "w:tc" && !selfClosing) {
            Settle("\r\n");
            ++FCellDepth;
        } else if (isEnd && name == "w:p") {
            Settle("\r\n");
            if (FCellDepth == 0) Emit("\r\n");
            else FCell.Pending = true;
        } else if (!isEnd && name == "w:p") {
            Settle(" / ");
        } else {
            Settle("\r\n");
            // A break or tab reads the same whether it closes itself or has an end tag.
            if (isEnd && name == "w:tr") Emit("\r\n");
            else if (!isEnd && (name == "w:br" || name == "w:cr")) Emit("\r\n");
            else if (!isEnd && name == "w:tab") Emit("\t");
        }
    }

    // Only the innermost open cell can have a paragraph end waiting: opening a
    // cell settles the one around it.
    void Settle(std::string_view with) {
        if (FCellDepth == 0 || !FCell.Pending) return;
        FCell.Pending = false;
        Emit(with);
        Emit(FCell.Held);
        FCell.Held.clear();
    }

    void Emit(std::string_view text) {
        FRaw.append(text);
        if (FRaw.size() >= kBatch) Decode(false);
    }

    // Entities are decoded in batches; one that a batch end would cut waits
    // for the next batch.
    void Decode(bool final) {
        FDecoded.clear();
        FDecoder.Feed(FRaw, FDecoded);
        if (final) FDecoder.Finish(FDecoded);
        FRuns.Append(FDecoded);
        FRaw.clear();
        Bound();
    }

    // Past its bound the text is cut (on a sequence boundary) and reading ends.
    void Bound() {
        if (FOut.size() <= FMax) return;
        FOut.resize(Utf8ByteCut(FOut, FMax).size());
        FCut = true;
        throw TFull();
    }

    // One open table cell: a paragraph end inside it waits to learn whether
    // another paragraph of the same cell follows (then " / ") or not (then a
    // line break, or nothing when the cell ends there). Blanks between are held
    // meanwhile.
    struct TOpenCell {
        bool Pending = false;
        std::string Held;
    };

    std::size_t FMax;
    bool FCut = false;
    bool FInTag = false;
    std::string FTag;  // of a tag that has not ended, without its "<"
    char FTagLast = '\0';
    bool FTagOverflow = false;
    std::string FUnseenName;
    std::size_t FUnseenDepth = 0;
    std::size_t FCellDepth = 0;
    TOpenCell FCell;
    std::string FRaw;
    TXmlTextDecoder FDecoder;
    std::string FDecoded;
    std::string FOut;
    TBreakRuns FRuns{FOut};
};

}  // namespace

std::string DocxToText(const std::filesystem::path& file, bool& cut, std::size_t maxOutputBytes) {
    TZipReader archive(file);
    const TZipEntryInfo* part = FindZipEntry(archive, "word/document.xml");
    TDocxText text(part ? part->Size : 0, maxOutputBytes);
    if (part) {
        // The part is read as far as the text's bound, however long it is: what
        // it may cost is bounded by the archive's total, what is kept by the bound.
        try {
            ZipEntryTextChunks(archive, part->Name, [&](std::string_view piece) {
                if (!text.TryFeed(piece)) throw TFull();
            }, TZipLimits{}.MaxTotalBytes);
        } catch (const TFull&) {
        }
    }
    return text.Finish(cut);
}

std::string DocxToText(const std::filesystem::path& file) {
    bool cut = false;
    return DocxToText(file, cut);
}

}  // namespace quarvel
