#pragma once
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarvel {

// Text that arrives in pieces (a ZIP entry as it inflates, a batch of output)
// for a reader that may find something unfinished at a piece's end: a UTF-8
// sequence, a character reference, the start of a tag. The reader says how many
// bytes at the end of its text it leaves unfinished; they are held and come
// first in its next text.
//
// What is held never passes maxTail bytes, whatever the pieces. Joining it to
// the next piece copies the tail and at most maxTail bytes of that piece, never
// the piece: whatever the reader leaves unfinished of that short join lies in
// the piece, so it reads the rest of the piece where it lies. A reader is thus
// handed one piece as two texts when a tail was held; one that reads the same
// however its input is cut sees no difference.
class TPieceJoiner {
public:
    explicit TPieceJoiner(std::size_t maxTail) : FMaxTail(maxTail) {}

    // Calls read(text) for the piece with the held tail in front; read returns
    // how many bytes at the end of text it leaves unfinished, which it has not
    // taken in: they come again. More than maxTail is a reader's mistake, never
    // the input's: std::length_error, and nothing is held. An empty piece
    // changes nothing.
    template <typename F>
    void Feed(std::string_view piece, F&& read);

    // What the last text left unfinished. At the entry's end it stays so; how
    // it reads then is the reader's to say.
    std::string_view Held() const { return FHeld; }
    void Clear() { FHeld.clear(); }

private:
    std::size_t Checked(std::size_t unfinished, std::size_t size) {
        if (unfinished > FMaxTail || unfinished > size) {
            FHeld.clear();
            throw std::length_error("unfinished tail beyond the joiner's bound");
        }
        return unfinished;
    }

    std::size_t FMaxTail;
    std::string FHeld;
};

template <typename F>
void TPieceJoiner::Feed(std::string_view piece, F&& read) {
    if (piece.empty()) return;
    if (!FHeld.empty()) {
        const std::size_t lead = std::min(piece.size(), FMaxTail);
        FHeld.append(piece.substr(0, lead));
        const std::size_t unfinished = Checked(read(std::string_view(FHeld)), FHeld.size());
        if (lead == piece.size()) {
            FHeld.erase(0, FHeld.size() - unfinished);
            return;
        }
        // At most maxTail bytes are unfinished and the join ends with maxTail
        // bytes of the piece: they are all the piece's own.
        FHeld.clear();
        piece.remove_prefix(lead - unfinished);
    }
    const std::size_t unfinished = Checked(read(piece), piece.size());
    FHeld.assign(piece.substr(piece.size() - unfinished));
}

}  // namespace quarvel
