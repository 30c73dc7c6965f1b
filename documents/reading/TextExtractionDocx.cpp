#include <algorithm>

#include "common/Utf8.h"
#include "documents/XmlPieceScanner.h"
#include "documents/XmlTextDecoder.h"
#include "documents/reading/TextExtraction.h"
#include "documents/reading/WordElements.h"
#include "documents/reading/WordStyles.h"
#include "documents/reading/WordSymbols.h"

namespace quarvel {

namespace {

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

// Tracked deletions: what they hold is not shown, but a field character in
// them still begins, separates or ends its field, as the document's fields run
// through deleted runs as through any other.
bool IsDeletion(std::string_view name) { return name == "w:del" || name == "w:moveFrom"; }

// Elements whose content no reader of the document sees: deleted and
// moved-away text, field codes (a link's address, say), a paragraph's tab stops,
// the formatting that a tracked change replaced and the reading set above
// ruby text (Word shows it small above the base; in a line of text it would
// stand glued to it).
bool IsUnseenElement(std::string_view name) {
    return IsDeletion(name) || name == "w:delText" || name == "w:delInstrText" || name == "w:instrText" ||
           name == "w:tabs" || name == "w:rPrChange" || name == "w:pPrChange" || name == "w:rt";
}

// A soft hyphen shows only where Word breaks the line there: no text.
void EraseSoftHyphens(std::string& text) {
    constexpr std::string_view kSoftHyphen = "\xC2\xAD";
    std::size_t to = text.find(kSoftHyphen);
    if (to == std::string::npos) return;
    for (std::size_t from = to; from < text.size();) {
        if (text.compare(from, kSoftHyphen.size(), kSoftHyphen) == 0) {
            from += kSoftHyphen.size();
            continue;
        }
        text[to++] = text[from++];
    }
    text.resize(to);
}

// The prefixes of the namespaces that Word understands in the Requires of an
// alternate content's choice; a choice that requires any other is skipped, as
// Word skips it.
bool WordUnderstands(std::string_view prefix, const TWordPrefixes& prefixes) {
    static constexpr std::string_view kUnderstood[] = {
        "wps", "wpg", "wpc", "wpi", "wp14", "wp", "w14", "w15", "w16", "w16se", "w16cid", "w16cex", "w16sdtdh",
        "w16du", "w10", "a", "a14", "pic", "m", "v", "o", "r", "wne", "cx", "cx1", "cx2", "cx3", "cx4", "cx5",
        "cx6", "cx7", "cx8", "aink", "am3d", "mc"};
    return prefixes.IsWordPrefix(prefix) ||
           std::find(std::begin(kUnderstood), std::end(kUnderstood), prefix) != std::end(kUnderstood);
}

bool RequiresUnderstood(std::string_view required, const TWordPrefixes& prefixes) {
    bool any = false;
    for (std::size_t p = 0; p < required.size();) {
        const std::size_t end = std::min(required.find(' ', p), required.size());
        if (end > p) {
            if (!WordUnderstands(required.substr(p, end - p), prefixes)) return false;
            any = true;
        }
        p = end + 1;
    }
    return any;
}

std::uint32_t HexCode(std::string_view hex) {
    if (hex.empty() || hex.size() > 6) return 0;
    std::uint32_t code = 0;
    for (const char c : hex) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return 0;
        code = code * 16 + static_cast<std::uint32_t>(d);
    }
    return code;
}

// The text of document.xml as Word shows it, fed in pieces. Text comes only
// from the elements that carry it (w:t, tabs, breaks, no-break hyphens,
// symbols); what lies between them (layout values of drawings, say) is
// markup. Left out: runs formatted as hidden (by their own properties, their
// character style, their paragraph's style or the document's defaults), deleted and moved-away text, field
// codes, every choice of alternate content but the one Word takes. Paragraphs
// become lines; a paragraph whose mark is hidden runs on into the next, as
// Word shows it. A cell's paragraphs are joined by " / " and each cell ends with
// a tab, so a table row stays on one line; a text box stands on lines of its
// own after the text before its anchor (in a cell, set apart by " / ").
// Entities are decoded after the markup is gone.
//
// Markup an XML reader refuses ends the reading, and so does an element or tag
// that the part's end leaves open: the text read so far stays, marked cut.
// What it holds is bounded: the open elements (at most kMaxDepth, each a
// name's start and a few flags), a tag's first bytes, a batch of text.
class TDocxText final : private TXmlPieceScanner::TSink {
public:
    static constexpr std::size_t kMaxDepth = 1024;

    TDocxText(std::uint64_t partSize, std::size_t maxOutputBytes, const TWordStyles& styles)
        : FMax(maxOutputBytes), FStyles(styles) {
        // Reserved address space that is not written costs no memory, and the
        // text is never copied to grow.
        FOut.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(partSize, FMax + kBatch)));
    }

    // Feeds a piece; false once the rest needs no reading (the text is full,
    // or the markup broke off).
    bool TryFeed(std::string_view piece) {
        if (FDone) return false;
        try {
            if (!FScanner.Feed(piece)) Stop();
        } catch (const TFull&) {
            FDone = true;
        }
        return !FDone;
    }

    // The text so far, about.
    std::uint64_t Bytes() const { return FOut.size() + FRaw.size(); }

    // The rest of the part is not read: the text so far is cut.
    void StopShort() {
        FCut = true;
        FDone = true;
    }

    // The text; `cut` tells whether it stopped at its bound or before the part's
    // end.
    std::string Finish(bool& cut) {
        if (!FFull) {
            try {
                if (!FDone && (FScanner.MarkupLeftOpen() || !FFrames.empty() || FFieldCodeFrom != 0)) FCut = true;
                if (FJoin) Emit("\r\n", TLast::Line);
                Decode(true);
                FRuns.Finish();
                Bound();
            } catch (const TFull&) {
            }
        }
        cut = FCut;
        return std::move(FOut);
    }

private:
    static constexpr std::size_t kBatch = 64 * 1024;

    // What the text ends with so far: a text box goes on a line of its own
    // (in a cell: after " / ") unless one starts there anyway.
    enum class TLast { Nothing, Text, Line, Cell };

    // The markup breaks off here: what was read stays, the rest is not read.
    [[noreturn]] void Stop() {
        FCut = true;
        FDone = true;
        throw TFull();
    }

    bool Quiet() const { return FUnseen > 0 || FHiddenRuns > 0; }
    bool TextShows() const { return !Quiet() && FFieldCodeFrom == 0; }
    TWordElement TopKind() const { return FFrames.empty() ? TWordElement::Other : FFrames.back().Kind; }
    TWordFrame* FromTop(std::size_t n) { return FFrames.size() > n ? &FFrames[FFrames.size() - 1 - n] : nullptr; }

    // The parent that a new element has as Word sees it (alternate content
    // resolved), and that element's own parent in turn.
    std::uint16_t OpenParent() const {
        if (FFrames.empty()) return TWordFrame::kNoParent;
        const TWordFrame& top = FFrames.back();
        const bool compatibility = top.Kind == TWordElement::Alternate || top.Kind == TWordElement::Choice;
        return compatibility ? top.Parent : static_cast<std::uint16_t>(FFrames.size() - 1);
    }
    TWordFrame* Frame(std::uint16_t index) { return index == TWordFrame::kNoParent ? nullptr : &FFrames[index]; }
    TWordElement KindAt(std::uint16_t index) const {
        return index == TWordFrame::kNoParent ? TWordElement::Other : FFrames[index].Kind;
    }

    void Text(std::string_view raw) override {
        if (TopKind() == TWordElement::Text && TextShows()) Shown(raw);
    }

    void CData(std::string_view literal) override {
        if (TopKind() != TWordElement::Text || !TextShows()) return;
        // The batch is decoded later: an "&" of the section must stay one.
        for (std::size_t p = 0; p < literal.size();) {
            const std::size_t amp = std::min(literal.find('&', p), literal.size());
            Shown(literal.substr(p, amp - p));
            if (amp < literal.size()) Shown("&amp;");
            p = amp + 1;
        }
    }

    void Tag(const TXmlPieceScanner::TTag& tag) override {
        if (tag.Text.starts_with('/')) {
            End(tag.Text.substr(1, NameLength(tag.Text.substr(1))));
            return;
        }
        if (!FPrefixes.Declare(tag.Text)) Stop();
        const std::string_view name = tag.Text.substr(0, NameLength(tag.Text));
        Start(name, tag.Text);
        if (tag.SelfClosing) End(name);
    }

    static std::size_t NameLength(std::string_view tag) {
        std::size_t n = 0;
        while (n < tag.size() && tag[n] != ' ' && tag[n] != '/' && tag[n] != '\t' && tag[n] != '\r' && tag[n] != '\n') ++n;
        return n;
    }

    TWordElement KindOf(std::string_view name) const {
        const TWordElement parent = KindAt(OpenParent());
        if (name == "w:p") return TWordElement::Paragraph;
        if (name == "w:r") return TWordElement::Run;
        if (name == "m:r") return TWordElement::MathRun;
        if ((name == "w:t" && parent == TWordElement::Run) || (name == "m:t" && parent == TWordElement::MathRun))
            return TWordElement::Text;
        if (name == "w:rPr") return TWordElement::RunProps;
        if (name == "w:pPr") return TWordElement::ParaProps;
        if (name == "w:tc") return TWordElement::Cell;
        if (name == "w:tbl") return TWordElement::Table;
        if (name == "w:tr") return TWordElement::Row;
        if (name == "w:txbxContent") return TWordElement::TextBox;
        if (name == "mc:AlternateContent") return TWordElement::Alternate;
        if (name == "mc:Choice" || name == "mc:Fallback") return TWordElement::Choice;
        return TWordElement::Other;
    }

    void Start(std::string_view rawName, std::string_view tag) {
        // Deeper than any document Word writes: read no further.
        if (rawName.empty() || FFrames.size() >= kMaxDepth) Stop();
        std::string buffer;
        const std::string_view name = FPrefixes.Canonical(rawName, buffer);
        TWordFrame frame;
        frame.SetName(rawName);
        frame.Kind = KindOf(name);
        frame.Parent = OpenParent();
        const TWordFrame* parent = Frame(frame.Parent);
        frame.Paragraph = frame.Kind == TWordElement::Paragraph ? static_cast<std::uint16_t>(FFrames.size())
                          : parent                               ? parent->Paragraph
                                                                 : TWordFrame::kNoParent;
        frame.Unseen = IsUnseenElement(name) || !Chosen(name, tag);
        frame.Deletion = IsDeletion(name);
        if (FUnseen == 0) Properties(name, tag);
        else if (FUnseen == FDeletions && name == "w:fldChar") FieldCharacter(tag);
        if (!Quiet()) Opened(frame.Kind, name, tag);
        FFrames.push_back(frame);
        if (frame.Unseen) ++FUnseen;
        if (frame.Deletion) ++FDeletions;
        if (frame.Kind == TWordElement::Run || frame.Kind == TWordElement::MathRun) SetHidden(FFrames.back());
    }

    void End(std::string_view rawName) {
        if (FFrames.empty() || !FFrames.back().HasName(rawName)) Stop();
        const TWordFrame frame = FFrames.back();
        FFrames.pop_back();
        if (frame.Unseen) --FUnseen;
        if (frame.Deletion) --FDeletions;
        if (frame.Hidden) --FHiddenRuns;
        if (!Quiet()) Closed(frame);
    }

    // Of alternate content Word shows the first choice whose namespaces it
    // understands, else the fallback; never more than one.
    bool Chosen(std::string_view name, std::string_view tag) {
        const bool choice = name == "mc:Choice";
        if (!choice && name != "mc:Fallback") return true;
        TWordFrame* block = FromTop(0);
        if (!block || block->Kind != TWordElement::Alternate || block->ChoiceTaken) return false;
        if (choice) {
            std::string required;
            if (!WordAttribute(tag, "Requires", nullptr, required) || !RequiresUnderstood(required, FPrefixes))
                return false;
        }
        block->ChoiceTaken = true;
        return true;
    }

    // Hidden formatting and field characters, which tell what shows, not what
    // is shown.
    void Properties(std::string_view name, std::string_view tag) {
        TWordFrame* props = Frame(OpenParent());
        TWordFrame* owner = props ? Frame(props->Parent) : nullptr;
        const bool ofRun = owner && props->Kind == TWordElement::RunProps &&
                           (owner->Kind == TWordElement::Run || owner->Kind == TWordElement::MathRun);
        TWordFrame* paragraph = owner && owner->Kind == TWordElement::ParaProps ? Frame(owner->Parent) : nullptr;
        if (paragraph && paragraph->Kind != TWordElement::Paragraph) paragraph = nullptr;
        if (name == "w:vanish" || name == "w:specVanish") {
            if (ofRun) {
                owner->Vanish = VanishOf(tag, FPrefixes);
                SetHidden(*owner);
            } else if (paragraph && props->Kind == TWordElement::RunProps) {
                paragraph->Vanish = VanishOf(tag, FPrefixes);  // of its mark
            }
        } else if (name == "w:rStyle" && ofRun) {
            owner->StyleVanish = StyleOf(tag);
            SetHidden(*owner);
        } else if (name == "w:pStyle" && props && props->Kind == TWordElement::ParaProps) {
            if (TWordFrame* p = Frame(props->Parent); p && p->Kind == TWordElement::Paragraph) p->StyleVanish = StyleOf(tag);
        } else if (name == "w:fldChar") {
            FieldCharacter(tag);
        }
    }

    // What the style that a w:rStyle or w:pStyle names says of hiding.
    TVanish StyleOf(std::string_view tag) {
        FStyleId.clear();
        WordAttribute(tag, "val", &FPrefixes, FStyleId);
        return FStyles.Style(FStyleId);
    }

    void FieldCharacter(std::string_view tag) {
        if (KindAt(OpenParent()) != TWordElement::Run) return;
        std::string type;
        WordAttribute(tag, "fldCharType", &FPrefixes, type);
        Field(type);
    }

    // A run is hidden by its own formatting, else by its character style, else
    // by its paragraph's style, else by the document's defaults.
    void SetHidden(TWordFrame& run) {
        TVanish vanish = run.Vanish != TVanish::Unset ? run.Vanish : run.StyleVanish;
        if (const TWordFrame* paragraph = Frame(run.Paragraph); vanish == TVanish::Unset && paragraph)
            vanish = paragraph->StyleVanish;
        if (vanish == TVanish::Unset) vanish = FStyles.Defaults();
        const bool hidden = vanish == TVanish::On;
        if (hidden != run.Hidden) FHiddenRuns += hidden ? 1 : -1;
        run.Hidden = hidden;
    }

    // A paragraph's mark the same way, without a character style.
    bool MarkHidden(const TWordFrame& paragraph) const {
        TVanish vanish = paragraph.Vanish != TVanish::Unset ? paragraph.Vanish : paragraph.StyleVanish;
        if (vanish == TVanish::Unset) vanish = FStyles.Defaults();
        return vanish == TVanish::On;
    }

    // Fields nest; between a field's begin and its separator stands its code,
    // after it the result that Word shows. FFieldCodeFrom is the outermost
    // field whose code is being read (0: none), so nesting costs no memory.
    void Field(std::string_view type) {
        if (type == "begin") {
            ++FFieldDepth;
            if (FFieldCodeFrom == 0) FFieldCodeFrom = FFieldDepth;
        } else if (type == "separate") {
            if (FFieldCodeFrom == FFieldDepth) FFieldCodeFrom = 0;
        } else if (type == "end" && FFieldDepth > 0) {
            if (FFieldCodeFrom == FFieldDepth) FFieldCodeFrom = 0;
            --FFieldDepth;
        }
    }

    void Opened(TWordElement kind, std::string_view name, std::string_view tag) {
        switch (kind) {
        case TWordElement::Paragraph:
            FJoin = false;  // a paragraph whose mark is hidden runs on into this one
            Settle(" / ");
            return;
        case TWordElement::Cell:
            BreakJoin();
            Settle("\r\n");
            ++FCellDepth;
            return;
        case TWordElement::Table:
            BreakJoin();
            Settle("\r\n");
            return;
        case TWordElement::TextBox:
            BreakJoin();
            if (FCellDepth > 0) {
                if (FCell.Pending) Settle(" / ");
                else if (FLast == TLast::Text) Emit(" / ", TLast::Cell);
            } else if (FLast != TLast::Line && FLast != TLast::Nothing) {
                Emit("\r\n", TLast::Line);
            }
            return;
        default:
            break;
        }
        if (KindAt(OpenParent()) != TWordElement::Run || FFieldCodeFrom != 0) return;
        if (name == "w:tab" || name == "w:ptab") {
            Shown("\t");
        } else if (name == "w:br" || name == "w:cr") {
            Shown("\r\n", TLast::Line);
        } else if (name == "w:noBreakHyphen") {
            Shown("-");
        } else if (name == "w:sym") {
            std::string font, code;
            WordAttribute(tag, "font", &FPrefixes, font);
            WordAttribute(tag, "char", &FPrefixes, code);
            if (const char32_t c = WordSymbolCharacter(font, HexCode(code)); c != 0) {
                std::string utf8;
                AppendUtf8(utf8, c);
                Shown(utf8);
            }
        }
    }

    void Closed(const TWordFrame& frame) {
        switch (frame.Kind) {
        case TWordElement::Cell:
            // A waiting paragraph end melts into the cell's tab.
            if (FCellDepth > 0) --FCellDepth;
            FCell = {};
            Emit("\t", TLast::Cell);
            break;
        case TWordElement::Paragraph:
            Settle(" / ");
            if (FCellDepth > 0) {
                FCell.Pending = true;
                FCell.RunsOn = MarkHidden(frame);
            } else if (MarkHidden(frame)) {
                FJoin = true;
            } else {
                Emit("\r\n", TLast::Line);
            }
            break;
        case TWordElement::Row:
            Emit("\r\n", TLast::Line);
            break;
        default:
            break;
        }
    }

    // Text that shows: a paragraph end waiting in a cell becomes " / " first.
    void Shown(std::string_view text, TLast last = TLast::Text) {
        Settle(" / ");
        Emit(text, last);
    }

    // A paragraph whose mark is hidden runs on into the next paragraph, not
    // into a table or a text box.
    void BreakJoin() {
        if (!FJoin) return;
        FJoin = false;
        Emit("\r\n", TLast::Line);
    }

    // Only the innermost open cell can have a paragraph end waiting: opening a
    // cell settles the one around it.
    void Settle(std::string_view with) {
        if (FCellDepth == 0 || !FCell.Pending) return;
        FCell.Pending = false;
        if (FCell.RunsOn && with == " / ") return;
        Emit(with, with == " / " ? TLast::Cell : TLast::Line);
    }

    void Emit(std::string_view text, TLast last) {
        FLast = last;
        FRaw.append(text);
        if (FRaw.size() >= kBatch) Decode(false);
    }

    // Entities are decoded in batches; one that a batch end would cut waits
    // for the next batch.
    void Decode(bool final) {
        FDecoded.clear();
        FDecoder.Feed(FRaw, FDecoded);
        if (final) FDecoder.Finish(FDecoded);
        EraseSoftHyphens(FDecoded);
        FRuns.Append(FDecoded);
        FRaw.clear();
        Bound();
    }

    // Past its bound the text is cut (on a sequence boundary) and reading ends.
    void Bound() {
        if (FOut.size() <= FMax) return;
        FOut.resize(Utf8ByteCut(FOut, FMax).size());
        FCut = FFull = true;
        throw TFull();
    }

    // One open table cell: a paragraph end inside it waits to learn whether
    // another paragraph of the same cell follows (then " / ", or nothing when
    // its mark is hidden) or not (nothing: the cell's tab follows).
    struct TOpenCell {
        bool Pending = false;
        bool RunsOn = false;
    };

    std::size_t FMax;
    const TWordStyles& FStyles;
    std::string FStyleId;  // of the style tag being read, its buffer kept
    bool FCut = false;
    bool FFull = false;
    bool FDone = false;
    TXmlPieceScanner FScanner{*this};
    TWordPrefixes FPrefixes;
    std::vector<TWordFrame> FFrames;
    std::size_t FUnseen = 0;
    std::size_t FDeletions = 0;  // open deletions, each of them unseen
    std::size_t FHiddenRuns = 0;
    std::uint64_t FFieldDepth = 0;
    std::uint64_t FFieldCodeFrom = 0;
    std::size_t FCellDepth = 0;
    TOpenCell FCell;
    bool FJoin = false;
    TLast FLast = TLast::Nothing;
    std::string FRaw;
    TXmlTextDecoder FDecoder;
    std::string FDecoded;
    std::string FOut;
    TBreakRuns FRuns{FOut};
};
}  // namespace

std::string DocxToText(const std::filesystem::path& file, bool& cut, std::size_t maxOutputBytes,
                       const TZipLimits& limits) {
    TZipReader archive(file, limits);
    const TZipEntryInfo* part = FindZipEntry(archive, "word/document.xml");
    // Markup costs what it costs whether it yields text or not: it is read as
    // far as kMarkupPerTextByte bytes for each byte of the text's bound and of
    // the text read, so a document whose markup yields little (runs of one
    // letter with long style names, say) costs what an ordinary document of as
    // much text costs, not what its archive may unpack.
    const auto times = [](std::uint64_t k, std::uint64_t bytes, std::uint64_t more = 0) {
        bytes = more > UINT64_MAX - bytes ? UINT64_MAX : bytes + more;
        return bytes > UINT64_MAX / k ? UINT64_MAX : k * bytes;
    };
    TWordStyles styles;
    std::uint64_t markupRead = part ? styles.Read(archive, times(kStyleMarkupPerTextByte, maxOutputBytes)) : 0;
    TDocxText text(part ? part->Size : 0, maxOutputBytes, styles);
    if (part) {
        // The part is read as far as the text's bound or the markup's, however
        // long it is: what is kept is bounded by the text's. Where the archive
        // may unpack no more (a deletion or a hidden run that never ends holds
        // the rest, say), the text read so far stays, marked cut: the reading
        // stops a read short of the total, which would refuse the whole
        // document.
        constexpr std::uint64_t kLastRead = 1u << 20;
        bool first = true;  // read whatever the styles took
        try {
            ZipEntryTextChunks(archive, part->Name, [&](std::string_view piece) {
                if (!first && markupRead > times(kMarkupPerTextByte, maxOutputBytes, text.Bytes())) {
                    text.StopShort();
                    throw TFull();
                }
                first = false;
                markupRead += piece.size();
                if (!text.TryFeed(piece)) throw TFull();
                if (archive.TotalBytesRead() + kLastRead > limits.MaxTotalBytes) {
                    text.StopShort();
                    throw TFull();
                }
            }, limits.MaxTotalBytes);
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
