#pragma once
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarvel {

// Rewrites a text front to back inside its own buffer: each step keeps, drops
// or replaces what lies between the read position and a later one. A
// replacement is never longer than what it replaces, so the write position
// stays behind the read position and the part still to be read is never
// touched; a page of 50 MiB needs no second buffer of its size per step.
// A step may search the text freely from the read position on.
class TInPlaceRewriter {
public:
    explicit TInPlaceRewriter(std::string& text) : FText(text) {}

    std::string_view Text() const { return FText; }
    std::size_t ReadPos() const { return FRead; }
    // What is written so far.
    std::string_view Written() const { return std::string_view(FText).substr(0, FWrite); }

    // Keeps everything up to `to`.
    void KeepTo(std::size_t to) {
        if (to <= FRead) return;
        if (FWrite != FRead) std::memmove(FText.data() + FWrite, FText.data() + FRead, to - FRead);
        FWrite += to - FRead;
        FRead = to;
    }
    // Drops everything up to `to`.
    void DropTo(std::size_t to) {
        if (to > FRead) FRead = to;
    }
    // Puts `replacement` in the place of everything up to `to`.
    void ReplaceTo(std::size_t to, std::string_view replacement) {
        if (to < FRead || FWrite + replacement.size() > to)
            throw std::logic_error("TInPlaceRewriter: replacement longer than the text it replaces");
        replacement.copy(FText.data() + FWrite, replacement.size());
        FWrite += replacement.size();
        FRead = to;
    }
    // Keeps the rest and ends the text where the writing ended.
    void Finish() {
        KeepTo(FText.size());
        FText.resize(FWrite);
    }

private:
    std::string& FText;
    std::size_t FRead = 0;
    std::size_t FWrite = 0;
};

}  // namespace quarvel
