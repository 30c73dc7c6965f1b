#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "documents/ZipReader.h"
#include "documents/reading/WordElements.h"

namespace quarvel {

// Which styles of a Word document hide their text (w:vanish in a style's run
// properties, or in one it is based on), and whether the document's defaults
// do. Of a style chain the nearest style that says either way decides.
//
// Read in pieces from word/styles.xml; what it keeps is bounded: at most
// kMaxStyles styles with ids of at most kMaxIdBytes (no document Word writes
// comes near); styles beyond are not kept.
class TWordStyles {
public:
    static constexpr std::size_t kMaxStyles = 20000;
    static constexpr std::size_t kMaxIdBytes = 255;

    void Read(TZipReader& archive);

    TVanish Defaults() const { return FDefaults; }
    // Of the style with that id, its chain resolved; Unset for an unknown id.
    TVanish Style(std::string_view id) const;

    // What the reading found; for the reader of the part.
    struct TStyle {
        std::string BasedOn;
        TVanish Vanish = TVanish::Unset;
    };
    void Add(std::string id, TStyle style);
    void SetDefaults(TVanish vanish) { FDefaults = vanish; }

private:
    std::map<std::string, TStyle, std::less<>> FStyles;
    TVanish FDefaults = TVanish::Unset;
};

}  // namespace quarvel
