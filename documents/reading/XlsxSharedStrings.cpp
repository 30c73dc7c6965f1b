#include "documents/reading/XlsxSharedStrings.h"

#include <algorithm>

#include "common/Utf8.h"
#include "documents/PieceJoiner.h"
#include "documents/XmlTagScan.h"
#include "documents/XmlTextDecoder.h"
#include "documents/reading/CellTextFolder.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

// Thrown once every needed string is read: the rest of the part is not.
struct TAllRead {};

// How much after a "<" tells what it begins: "</si>", "<rPh" and the byte
// after it; "</rPh>" one more.
constexpr std::size_t kTagStartBytes = 5;
constexpr std::size_t kLongestTagStart = 6;

// Not enough of the piece is left to tell what the "<" at `at` begins.
bool UndecidedAt(std::string_view s, std::size_t at, std::size_t bytes = kTagStartBytes) {
    return at + bytes > s.size();
}

}  // namespace

// The part in pieces, as a state machine over "<si ...>", the runs inside and
// "</si>"; it never holds more than a few bytes of the part: the text of a
// kept string goes straight into that string. A phonetic reading ("<rPh>",
// which Japanese input sets above the text, with runs of its own) is passed
// over: it is no text of the cell.
class TSharedStrings::TScanner {
public:
    TScanner(TSharedStrings& owner, std::size_t maxStringBytes) : FOwner(owner), FMax(maxStringBytes) {}

    void Feed(std::string_view piece) {
        FJoiner.Feed(piece, [&](std::string_view text) {
            FUnfinished = 0;
            std::size_t pos = 0;
            while (pos < text.size()) pos = Step(text, pos);
            return FUnfinished;
        });
    }

private:
    enum TState { sSeekString, sStringTag, sSeekRun, sRunTag, sRunText, sReadingTag, sReading };

    // Handles what starts at `pos`; returns where to go on (the piece's size
    // when the rest waits for the next piece or is done with).
    std::size_t Step(std::string_view s, std::size_t pos) {
        switch (FState) {
        case sSeekString: {
            const std::size_t at = FindBytes(s, "<si", pos);
            if (at == std::string_view::npos) {
                // Keep an end that may begin "<si" in the next piece.
                if (s.size() >= pos + 2 && s.ends_with("<s")) FUnfinished = 2;
                else if (s.size() >= pos + 1 && s.ends_with('<')) FUnfinished = 1;
                return s.size();
            }
            if (at + 3 >= s.size()) return Unfinished(s, at);
            if (IsXmlWordByte(s[at + 3])) return at + 1;
            FState = sStringTag;
            return at + 3;
        }
        case sStringTag: {
            const std::size_t gt = s.find('>', pos);
            if (gt == std::string_view::npos) return s.size();
            BeginString();
            FState = sSeekRun;
            return gt + 1;
        }
        case sSeekRun: {
            const std::size_t lt = LastOfRun(s, s.find('<', pos));
            if (lt == std::string_view::npos) return s.size();
            if (UndecidedAt(s, lt)) return Unfinished(s, lt);
            if (s.compare(lt, 5, "</si>") == 0) {
                EndString();
                return lt + 5;
            }
            if (s[lt + 1] == 't' && !IsXmlWordByte(s[lt + 2])) {
                FState = sRunTag;
                return lt + 2;
            }
            if (s.compare(lt, 4, "<rPh") == 0 && !IsXmlWordByte(s[lt + 4])) {
                FState = sReadingTag;
                FReadingTagLast = '\0';
                return lt + 4;
            }
            return lt + 1;
        }
        case sReadingTag: {
            // A reading that closes in its own tag ("<rPh/>") holds nothing.
            const std::size_t gt = s.find('>', pos);
            if (gt == std::string_view::npos) {
                if (s.size() > pos) FReadingTagLast = s.back();
                return s.size();
            }
            const char last = gt > pos ? s[gt - 1] : FReadingTagLast;
            FState = last == '/' ? sSeekRun : sReading;
            return gt + 1;
        }
        case sReading: {
            const std::size_t lt = FindBytes(s, "</", pos);
            if (lt == std::string_view::npos) return Unfinished(s, s.size() > pos && s.back() == '<' ? s.size() - 1 : s.size());
            if (UndecidedAt(s, lt)) return Unfinished(s, lt);
            if (s.compare(lt, 5, "</si>") == 0) {
                EndString();  // the string ends before its reading does
                return lt + 5;
            }
            if (UndecidedAt(s, lt, kLongestTagStart)) return Unfinished(s, lt);
            if (s.compare(lt, 6, "</rPh>") == 0) {
                FState = sSeekRun;
                return lt + 6;
            }
            return lt + 2;
        }
        case sRunTag: {
            std::size_t at = s.find_first_of("<>", pos);
            if (at == std::string_view::npos) return s.size();
            if (s[at] == '<') at = LastOfRun(s, at);
            if (s[at] == '>') {
                BeginRun();
                FState = sRunText;
                return at + 1;
            }
            if (UndecidedAt(s, at)) return Unfinished(s, at);
            if (s.compare(at, 5, "</si>") == 0) {
                EndString();  // the run never opened within the string
                return at + 5;
            }
            return at + 1;
        }
        case sRunText: {
            // Only "</" can end the run: every other "<" is its text.
            std::size_t lt = FindBytes(s, "</", pos);
            if (lt == std::string_view::npos) {
                // Keep a last "<" that may begin "</" in the next piece.
                lt = s.size() > pos && s.back() == '<' ? s.size() - 1 : s.size();
                RunText(s.substr(pos, lt - pos));
                return Unfinished(s, lt);
            }
            RunText(s.substr(pos, lt - pos));
            if (UndecidedAt(s, lt)) return Unfinished(s, lt);
            if (s.compare(lt, 4, "</t>") == 0) {
                EndRun();
                FState = sSeekRun;
                return lt + 4;
            }
            if (s.compare(lt, 5, "</si>") == 0) {
                DiscardRun();  // the string ends before the run does: the run is no run
                EndString();
                return lt + 5;
            }
            RunText("</");
            return lt + 2;
        }
        }
        return s.size();
    }

    // What begins at `at` waits for the next piece.
    std::size_t Unfinished(std::string_view s, std::size_t at) {
        FUnfinished = s.size() - at;
        return s.size();
    }

    // The last "<" of the run of them that begins at `lt` (npos stays npos):
    // only that one can begin a tag.
    static std::size_t LastOfRun(std::string_view s, std::size_t lt) {
        if (lt == std::string_view::npos || lt + 1 >= s.size() || s[lt + 1] != '<') return lt;
        const std::size_t other = s.find_first_not_of('<', lt + 1);
        return (other == std::string_view::npos ? s.size() : other) - 1;
    }

    void BeginString() {
        const auto& needed = FOwner.FNeeded;
        FKeep = FNext < needed.size() && needed[FNext].first == FIndex;
        FText.clear();
        FFolder.Restore(false);
        FFull = false;
    }

    void EndString() {
        if (FKeep) {
            if (!FFull) FFolder.Finish(FText);
            Cap();
            FOwner.Keep(FNext, FText);
            if (++FNext == FOwner.FNeeded.size()) throw TAllRead();
        }
        ++FIndex;
        FState = sSeekString;
    }

    void BeginRun() {
        FRunStart = FText.size();
        FRunHolding = FFolder.Holding();
        FRunFull = FFull;
    }

    void RunText(std::string_view raw) {
        if (!FKeep || FFull || raw.empty()) return;
        FDecoded.clear();
        FDecoder.Feed(raw, FDecoded);
        FFolder.Append(FText, FDecoded);
        Cap();
    }

    void EndRun() {
        if (!FKeep || FFull) {
            FDecoder.Discard();
            return;
        }
        FDecoded.clear();
        FDecoder.Finish(FDecoded);
        FFolder.Append(FText, FDecoded);
        Cap();
    }

    void DiscardRun() {
        FDecoder.Discard();
        if (!FKeep) return;
        FText.resize(FRunStart);
        FFolder.Restore(FRunHolding);
        FFull = FRunFull;
    }

    // A string longer than any text can show is cut (on a sequence boundary).
    void Cap() {
        if (FText.size() <= FMax) return;
        FText.resize(Utf8ByteCut(FText, FMax).size());
        FFull = true;
    }

    TSharedStrings& FOwner;
    std::size_t FMax;
    TState FState = sSeekString;
    // What waits for the next piece is at most a tag's start that its first
    // bytes do not yet tell.
    TPieceJoiner FJoiner{kLongestTagStart - 1};
    std::size_t FUnfinished = 0;
    std::uint64_t FIndex = 0;  // of the string being read
    std::size_t FNext = 0;     // the next needed entry
    bool FKeep = false;
    bool FFull = false;
    std::string FText;
    std::string FDecoded;
    TXmlTextDecoder FDecoder;
    TCellTextFolder FFolder;
    std::size_t FRunStart = 0;
    bool FRunHolding = false;
    bool FRunFull = false;
    char FReadingTagLast = '\0';  // the reading's start tag's last byte so far
};

void TSharedStrings::Need(std::uint32_t index) {
    FNeeded.emplace_back(index, static_cast<std::uint32_t>(FNeeded.size()));
}

void TSharedStrings::Read(TZipReader& archive, const TZipEntryInfo* part, std::size_t maxStringBytes,
                          std::size_t keepBytes) {
    // One entry per index, ranked by its first use.
    std::sort(FNeeded.begin(), FNeeded.end());
    FNeeded.erase(std::unique(FNeeded.begin(), FNeeded.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  FNeeded.end());
    FNeeded.shrink_to_fit();
    FSlots.assign(FNeeded.size(), TSlot{});
    FKeepBytes = keepBytes;
    if (!part || FNeeded.empty()) return;
    TScanner scanner(*this, maxStringBytes);
    try {
        // The part is read as far as the last needed string, however long it
        // is: what it may cost is bounded by the archive's total, and what is
        // kept by keepBytes.
        ZipEntryTextChunks(archive, part->Name, [&](std::string_view piece) { scanner.Feed(piece); },
                           TZipLimits{}.MaxTotalBytes);
    } catch (const TAllRead&) {
        // Every needed string is there.
    }
}

void TSharedStrings::Keep(std::size_t slot, const std::string& text) {
    // An empty string is kept as well and costs a byte, as its cell costs one in the text.
    const std::size_t cost = text.size() + 1;
    TSlot& s = FSlots[slot];
    s.State = TFound::LetGo;
    if (cost > FKeepBytes) return;
    s.Offset = static_cast<std::uint32_t>(FArena.size());
    s.Length = static_cast<std::uint32_t>(text.size());
    s.State = TFound::Text;
    FArena += text;
    FKeptBytes += cost;
    FKept.emplace_back(FNeeded[slot].second, static_cast<std::uint32_t>(slot));
    std::push_heap(FKept.begin(), FKept.end());
    while (FKeptBytes > FKeepBytes) LetGoLatest();
}

void TSharedStrings::LetGoLatest() {
    std::pop_heap(FKept.begin(), FKept.end());
    TSlot& s = FSlots[FKept.back().second];
    FKept.pop_back();
    s.State = TFound::LetGo;
    FKeptBytes -= s.Length + 1;
    // The arena keeps the bytes until half of it is left over.
    if (FArena.size() > 2 * FKeptBytes + (1u << 20)) Compact();
}

void TSharedStrings::Compact() {
    std::string arena;
    arena.reserve(FKeptBytes);
    for (const auto& [rank, slot] : FKept) {
        TSlot& s = FSlots[slot];
        const std::uint32_t offset = static_cast<std::uint32_t>(arena.size());
        arena.append(FArena, s.Offset, s.Length);
        s.Offset = offset;
    }
    FArena = std::move(arena);
}

TSharedStrings::TFound TSharedStrings::Find(std::uint32_t index, std::string_view& text) const {
    const auto it = std::lower_bound(FNeeded.begin(), FNeeded.end(), std::make_pair(index, std::uint32_t{0}));
    if (it == FNeeded.end() || it->first != index) return TFound::NoSuchString;
    const TSlot& s = FSlots[static_cast<std::size_t>(it - FNeeded.begin())];
    if (s.State == TFound::Text) text = std::string_view(FArena).substr(s.Offset, s.Length);
    return s.State;
}

}  // namespace quarvel
