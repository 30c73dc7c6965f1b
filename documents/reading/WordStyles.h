#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/KeyedHash.h"
#include "documents/ZipReader.h"
#include "documents/reading/WordElements.h"

namespace quarvel {

// Which styles of a Word document hide their text (w:vanish in a style's run
// properties, or in one it is based on), and whether the document's defaults
// do. Of a style chain the nearest style that says either way decides; a loop
// in which none says anything says nothing. Each style's chain is walked once
// when the part is read, so a run's style costs one look-up however long the
// chains are.
//
// Read in pieces from word/styles.xml; what it keeps is bounded: at most
// kMaxStyles styles with ids of at most kMaxIdBytes (no document Word writes
// comes near); styles beyond are not kept, and once that many are kept the
// rest of the part is not read.
class TWordStyles {
public:
    static constexpr std::size_t kMaxStyles = 20000;
    static constexpr std::size_t kMaxIdBytes = 255;

    // Reads at most about maxBytes of the part (a piece more); returns the bytes
    // read.
    std::uint64_t Read(TZipReader& archive, std::uint64_t maxBytes = UINT64_MAX);

    TVanish Defaults() const { return FDefaults; }
    // Of the style with that id, its chain resolved; Unset for an unknown id.
    TVanish Style(std::string_view id) const;

    // What the reading found; for the reader of the part, which resolves the
    // chains once it has added every style.
    struct TStyle {
        std::string BasedOn;
        TVanish Vanish = TVanish::Unset;
    };
    void Add(std::string id, TStyle style);
    bool Full() const { return FStyles.size() >= kMaxStyles; }
    void SetDefaults(TVanish vanish) { FDefaults = vanish; }
    void Resolve();

    // The steps taken from a style to the one it is based on, all told; what
    // the styles cost is counted by it.
    std::size_t BasedOnSteps() const { return FSteps; }

private:
    enum class TState : std::uint8_t { Open, Walking, Resolved };
    struct TEntry {
        TStyle Style;
        TVanish Resolved = TVanish::Unset;
        TState State = TState::Open;
    };
    // The ids are the document's: hashed with a key of this process, so a
    // look-up costs one id's bytes however alike the ids are.
    TKeyedMap<TEntry> FStyles;
    TVanish FDefaults = TVanish::Unset;
    std::size_t FSteps = 0;
};

}  // namespace quarvel
