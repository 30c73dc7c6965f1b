#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel {

// Splits XML that arrives in pieces into text, CDATA and tags, in one pass over
// the bytes. A tag ends at the first ">" outside quotes (an attribute value may
// hold one); comments and processing instructions are passed over. Markup an
// XML reader refuses to go on from (a "<" that starts no tag, a declaration of
// a document type) stops the scan: nothing after it reaches the sink.
//
// What it holds is bounded: of a tag it keeps the first kMaxTagBytes, which
// hold every attribute an office reader looks at (a document element with its
// namespace declarations fits many times over); a longer tag arrives cut.
class TXmlPieceScanner {
public:
    static constexpr std::size_t kMaxTagBytes = 16 * 1024;

    struct TTag {
        std::string_view Text;  // between "<" and ">" (or its first kMaxTagBytes)
        bool Whole = true;      // false when the tag was longer than what is kept
        bool SelfClosing = false;
    };

    class TSink {
    public:
        virtual ~TSink() = default;
        // Character data as it stands, with its references not yet decoded.
        virtual void Text(std::string_view raw) = 0;
        // The content of a CDATA section: literal, no reference in it.
        virtual void CData(std::string_view literal) = 0;
        virtual void Tag(const TTag& tag) = 0;
    };

    explicit TXmlPieceScanner(TSink& sink) : FSink(sink) {}

    // False once the markup stopped the scan (also for every later piece).
    bool Feed(std::string_view piece);
    bool Stopped() const { return FMode == TMode::Stopped; }
    // At the input's end: whether a tag, comment, CDATA section or
    // processing instruction was left open there.
    bool MarkupLeftOpen() const { return FMode != TMode::Text && FMode != TMode::Stopped; }

private:
    enum class TMode { Text, Opening, Tag, Comment, CData, Instruction, Stopped };

    std::size_t Opening(std::string_view piece, std::size_t i);
    std::size_t InTag(std::string_view piece, std::size_t i);
    std::size_t InComment(std::string_view piece, std::size_t i);
    std::size_t InCData(std::string_view piece, std::size_t i);
    std::size_t InInstruction(std::string_view piece, std::size_t i);
    void KeepOfTag(std::string_view part);
    void Stop() { FMode = TMode::Stopped; }

    TSink& FSink;
    TMode FMode = TMode::Text;
    std::string FTag;
    bool FTagWhole = true;
    char FQuote = '\0';
    char FLast = '\0';  // the tag's last byte so far, kept or not
    int FMatch = 0;     // how much of a closing "-->", "]]>" or "?>" was seen
    std::string FLiteral;
};

}  // namespace quarvel
