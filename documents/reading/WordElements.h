#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// What an element of a Word document's body is to its text.
enum class TWordElement : std::uint8_t {
    Other,
    Paragraph,    // w:p
    Run,          // w:r
    MathRun,      // m:r
    Text,         // w:t in a run, m:t in a math run
    RunProps,     // w:rPr: of a run, of a paragraph's mark, or of something else
    ParaProps,    // w:pPr
    Cell,         // w:tc
    Table,        // w:tbl
    Row,          // w:tr
    TextBox,      // w:txbxContent
    Alternate,    // mc:AlternateContent
    Choice,       // mc:Choice, mc:Fallback
};

// Whether formatting says "hidden", "not hidden" or nothing.
enum class TVanish : std::int8_t { Unset = -1, Off = 0, On = 1 };

// One open element: its name (the first kKeptName bytes and its length, enough
// to match its end tag), what its content is to the text, and its parent as Word
// sees it once alternate content is resolved: the nearest open element that is
// no alternate content block or choice.
struct TWordFrame {
    static constexpr std::size_t kKeptName = 44;
    static constexpr std::uint16_t kNoParent = UINT16_MAX;

    std::array<char, kKeptName> Name{};
    std::uint16_t NameLength = 0;  // capped; a longer name is matched by its start
    TWordElement Kind = TWordElement::Other;
    std::uint16_t Parent = kNoParent;
    std::uint16_t Paragraph = kNoParent;  // the paragraph it lies in (a paragraph: itself)
    // Of a run: what its own properties and its character style say of hiding
    // it; of a paragraph: what its mark's properties and its style say.
    TVanish Vanish = TVanish::Unset;
    TVanish StyleVanish = TVanish::Unset;
    bool Unseen = false;       // no reader sees its content
    bool Deletion = false;     // a tracked deletion (unseen too)
    bool Hidden = false;       // a run formatted as hidden
    bool ChoiceTaken = false;  // an alternate content block whose content was chosen

    void SetName(std::string_view name) {
        NameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), UINT16_MAX));
        std::copy_n(name.begin(), std::min(name.size(), kKeptName), Name.begin());
    }
    bool HasName(std::string_view name) const {
        return std::min<std::size_t>(name.size(), UINT16_MAX) == NameLength &&
               std::equal(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min(name.size(), kKeptName)),
                          Name.begin());
    }
};

// The prefixes that name WordprocessingML's namespace in a document: "w" and
// any other the document declares for it. At most a handful; a document that
// declares more is read no further.
class TWordPrefixes {
public:
    static constexpr std::size_t kMax = 16;

    // Takes the declarations of a start tag; false when there are too many.
    bool Declare(std::string_view tag);
    // The name with a prefix of WordprocessingML's namespace written as "w:".
    std::string_view Canonical(std::string_view name, std::string& buffer) const;
    bool IsWordPrefix(std::string_view prefix) const {
        return std::find(FPrefixes.begin(), FPrefixes.end(), prefix) != FPrefixes.end();
    }

private:
    std::vector<std::string> FPrefixes{"w"};
};

// What a w:vanish tag says: its w:val absent or anything but "0", "false" and
// "off" is on (a value Word would not take counts as on, so that nothing it
// might hide is sent).
TVanish VanishOf(std::string_view tag, const TWordPrefixes& prefixes);

// The value of the attribute named `local` whose prefix names WordprocessingML's
// namespace (or, with `prefixes` null, that has no prefix), decoded; false when
// the tag has none.
bool WordAttribute(std::string_view tag, std::string_view local, const TWordPrefixes* prefixes, std::string& value);

}  // namespace quarvel
