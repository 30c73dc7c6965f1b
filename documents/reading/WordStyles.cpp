#include "documents/reading/WordStyles.h"

#include <vector>

#include "documents/XmlPieceScanner.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

// The styles part in pieces: of each style its id, the style it is based on
// and a w:vanish in its run properties; the same in the document's run defaults.
class TStylesReader final : public TXmlPieceScanner::TSink {
public:
    static constexpr std::size_t kMaxDepth = 64;

    explicit TStylesReader(TWordStyles& styles) : FStyles(styles) {}

    void Text(std::string_view) override {}
    void CData(std::string_view) override {}

    void Tag(const TXmlPieceScanner::TTag& tag) override {
        if (tag.Text.starts_with('/')) {
            End();
            return;
        }
        FPrefixes.Declare(tag.Text);
        std::size_t n = 0;
        while (n < tag.Text.size() && tag.Text[n] != ' ' && tag.Text[n] != '/' && tag.Text[n] != '\t' &&
               tag.Text[n] != '\r' && tag.Text[n] != '\n')
            ++n;
        std::string buffer;
        Start(FPrefixes.Canonical(tag.Text.substr(0, n), buffer), tag.Text);
        if (tag.SelfClosing) End();
    }

private:
    // The name of the element n levels above the new one (0: its parent).
    std::string_view Up(std::size_t n) const {
        return FDepth > n && FDepth - 1 - n < FNames.size() ? std::string_view(FNames[FDepth - 1 - n]) : std::string_view();
    }

    void Start(std::string_view name, std::string_view tag) {
        if (name == "w:style" && Up(0) == "w:styles") {
            FInStyle = WordAttribute(tag, "styleId", &FPrefixes, FId) && FId.size() <= TWordStyles::kMaxIdBytes;
            FStyle = {};
        } else if (FInStyle && name == "w:basedOn" && Up(0) == "w:style") {
            WordAttribute(tag, "val", &FPrefixes, FStyle.BasedOn);
        } else if (name == "w:vanish" && Up(0) == "w:rPr") {
            if (FInStyle && Up(1) == "w:style") FStyle.Vanish = VanishOf(tag, FPrefixes);
            else if (Up(1) == "w:rPrDefault" && Up(2) == "w:docDefaults") FStyles.SetDefaults(VanishOf(tag, FPrefixes));
        }
        if (FDepth < kMaxDepth) {
            FNames.resize(FDepth + 1);
            FNames[FDepth].assign(name);
        }
        ++FDepth;
    }

    void End() {
        if (FDepth == 0) return;
        --FDepth;
        if (FInStyle && Up(0) == "w:styles" && FDepth < FNames.size() && FNames[FDepth] == "w:style") {
            FStyles.Add(std::move(FId), std::move(FStyle));
            FInStyle = false;
        }
    }

    TWordStyles& FStyles;
    TWordPrefixes FPrefixes;
    std::vector<std::string> FNames;  // of the open elements, as far as kMaxDepth
    std::size_t FDepth = 0;
    bool FInStyle = false;
    std::string FId;
    TWordStyles::TStyle FStyle;
};

}  // namespace

std::uint64_t TWordStyles::Read(TZipReader& archive, std::uint64_t maxBytes) {
    TStylesReader reader(*this);
    TXmlPieceScanner scanner(reader);
    struct TEnough {};
    std::uint64_t read = 0;
    try {
        ZipEntryTextChunks(archive, "word/styles.xml", [&](std::string_view piece) {
            // Nothing after that can be kept, and markup read costs what it
            // costs however little it yields.
            if (Full() || read >= maxBytes) throw TEnough();
            read += piece.size();
            scanner.Feed(piece);
        });
    } catch (const TEnough&) {
    }
    Resolve();
    return read;
}

void TWordStyles::Add(std::string id, TStyle style) {
    if (Full()) return;
    FStyles.emplace(std::move(id), TEntry{std::move(style)});  // the first of an id counts
}

void TWordStyles::Resolve() {
    // Each walk ends at a style that says either way, at one resolved before,
    // at the chain's end or where it meets itself (a loop in which none says
    // anything); every style it passed then has that answer. So each style is
    // passed once, however the chains run.
    std::vector<TEntry*> path;
    for (auto& [id, first] : FStyles) {
        path.clear();
        TVanish answer = TVanish::Unset;
        for (TEntry* entry = &first;;) {
            if (entry->State == TState::Resolved) {
                answer = entry->Resolved;
                break;
            }
            if (entry->State == TState::Walking) break;
            entry->State = TState::Walking;
            path.push_back(entry);
            if (entry->Style.Vanish != TVanish::Unset) {
                answer = entry->Style.Vanish;
                break;
            }
            if (entry->Style.BasedOn.empty()) break;
            ++FSteps;
            const auto next = FStyles.find(entry->Style.BasedOn);
            if (next == FStyles.end()) break;
            entry = &next->second;
        }
        for (TEntry* entry : path) {
            entry->Resolved = answer;
            entry->State = TState::Resolved;
        }
    }
}

TVanish TWordStyles::Style(std::string_view id) const {
    if (id.size() > kMaxIdBytes) return TVanish::Unset;  // no style kept has such an id
    const auto it = FStyles.find(id);
    return it == FStyles.end() ? TVanish::Unset : it->second.Resolved;
}

}  // namespace quarvel
