/*
 * Runs a byte-level state machine whose mode, partial tag, quote and match count survive between
 * calls to Feed, so a tag, comment, CDATA section or instruction may be cut anywhere by a piece
 * boundary. Feed passes text up to each "<" to the sink and hands the following bytes to the
 * handler for the current mode. Each handler consumes bytes, returns the index where the loop
 * resumes, and sets the mode back to Text when its markup closes. Stop makes the current and every
 * later Feed return false.
 */
#include "documents/XmlPieceScanner.h"

#include <algorithm>

namespace quarvel {

namespace {

constexpr std::string_view kComment = "!--";
constexpr std::string_view kCData = "![CDATA[";

// Bytes from 0x80 up count as name starts, so a tag whose name begins with a UTF-8 character is
// scanned as a tag instead of stopping the scan.
bool StartsName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

bool TXmlPieceScanner::Feed(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size()) {
        switch (FMode) {
        case TMode::Text: {
            const std::size_t lt = piece.find('<', i);
            const std::size_t end = lt == std::string_view::npos ? piece.size() : lt;
            if (end > i) FSink.Text(piece.substr(i, end - i));
            // With no "<" the rest of the piece was all text and the mode stays Text.
            if (lt == std::string_view::npos) return true;
            FMode = TMode::Opening;
            FTag.clear();
            FTagWhole = true;
            FQuote = FLast = '\0';
            i = lt + 1;
            break;
        }
        case TMode::Opening: i = Opening(piece, i); break;
        case TMode::Tag: i = InTag(piece, i); break;
        case TMode::Comment: i = InComment(piece, i); break;
        case TMode::CData: i = InCData(piece, i); break;
        case TMode::Instruction: i = InInstruction(piece, i); break;
        // Reached only on a later Feed: a handler that stops returns the piece's size, which ends
        // the loop at once.
        case TMode::Stopped: return false;
        }
    }
    return FMode != TMode::Stopped;
}

// The first bytes after "<" say what follows: a tag, "<!--", "<![CDATA[" or "<?".
std::size_t TXmlPieceScanner::Opening(std::string_view piece, std::size_t i) {
    const char c = piece[i];
    if (FTag.empty()) {
        if (c == '?') {
            FMode = TMode::Instruction;
            FMatch = 0;
            return i + 1;
        }
        if (c == '/' || StartsName(c)) {
            FMode = TMode::Tag;
            // The byte is not consumed here; InTag keeps it, so a closing tag's text starts with
            // "/".
            return i;
        }
        if (c != '!') {
            Stop();
            return piece.size();
        }
    }
    // FTag gathers "!", "!-", "!--" and so on across pieces until it equals one opener or is a
    // prefix of neither; "!-x" stops the scan.
    FTag.push_back(c);
    if (FTag == kComment) {
        FMode = TMode::Comment;
        FMatch = 0;
    } else if (FTag == kCData) {
        FMode = TMode::CData;
        FMatch = 0;
    } else if (!kComment.starts_with(FTag) && !kCData.starts_with(FTag)) {
        Stop();  // a document type or a stray "<!": no office part has one
        return piece.size();
    }
    return i + 1;
}

std::size_t TXmlPieceScanner::InTag(std::string_view piece, std::size_t i) {
    const std::size_t begin = i;
    for (; i < piece.size(); ++i) {
        const char c = piece[i];
        if (FQuote != '\0') {
            if (c == FQuote) FQuote = '\0';
        } else if (c == '>') {
            // SelfClosing comes from FLast, not the kept text, because a cut tag no longer ends in
            // its own last byte, and FLast also survives when ">" starts a new piece.
            KeepOfTag(piece.substr(begin, i - begin));
            FSink.Tag({FTag, FTagWhole, FLast == '/'});
            FMode = TMode::Text;
            return i + 1;
        } else if (c == '"' || c == '\'') {
            FQuote = c;
        } else if (c == '<') {
            Stop();  // no tag holds a "<" outside its values
            return piece.size();
        }
    }
    KeepOfTag(piece.substr(begin));
    return i;
}

void TXmlPieceScanner::KeepOfTag(std::string_view part) {
    if (part.empty()) return;
    FLast = part.back();
    // FTag never grows past kMaxTagBytes, so room cannot wrap; once it is full, any further byte
    // marks the tag cut.
    const std::size_t room = kMaxTagBytes - FTag.size();
    if (part.size() > room) FTagWhole = false;
    FTag.append(part.substr(0, std::min(room, part.size())));
}

std::size_t TXmlPieceScanner::InComment(std::string_view piece, std::size_t i) {
    for (; i < piece.size(); ++i) {
        const char c = piece[i];
        // Any run of two or more dashes before ">" closes, so "--->" ends the comment too.
        if (c == '>' && FMatch >= 2) {
            FMode = TMode::Text;
            return i + 1;
        }
        FMatch = c == '-' ? FMatch + 1 : 0;
    }
    return i;
}

// The content goes to the sink piece by piece; a "]" or "]]" that may begin
// the section's end waits until the next byte tells.
std::size_t TXmlPieceScanner::InCData(std::string_view piece, std::size_t i) {
    FLiteral.clear();
    for (; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == ']') {
            // A third "]" in a row shows the first of them was content; FMatch stays 2 for the
            // last two.
            if (FMatch == 2) FLiteral.push_back(']');
            else ++FMatch;
            continue;
        }
        if (c == '>' && FMatch == 2) {
            if (!FLiteral.empty()) FSink.CData(FLiteral);
            FMode = TMode::Text;
            return i + 1;
        }
        // The held "]" bytes were content after all; then the run up to the next "]" is copied in
        // one step. For "a]]b]]>" the sink receives "a]]b".
        FLiteral.append(static_cast<std::size_t>(FMatch), ']');
        FMatch = 0;
        const std::size_t next = std::min(piece.find(']', i), piece.size());
        FLiteral.append(piece.substr(i, next - i));
        i = next - 1;
    }
    // Pending "]" bytes stay in FMatch rather than FLiteral, so "]]" at the end of one piece and
    // ">" at the start of the next still close the section.
    if (!FLiteral.empty()) FSink.CData(FLiteral);
    return i;
}

std::size_t TXmlPieceScanner::InInstruction(std::string_view piece, std::size_t i) {
    for (; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '>' && FMatch == 1) {
            FMode = TMode::Text;
            return i + 1;
        }
        // Only a "?" directly before ">" ends it; "<?>" does not, since Opening already consumed
        // that "?".
        FMatch = c == '?' ? 1 : 0;
    }
    return i;
}

}  // namespace quarvel
