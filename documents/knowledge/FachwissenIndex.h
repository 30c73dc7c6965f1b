#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel {

// Counts term occurrences in a list of texts (the sections' search texts, their
// titles, the chapters' titles with keywords) without scanning the texts. A
// search term holds no ASCII punctuation or blank, so each occurrence lies
// inside one word (a run of letters, digits and non-ASCII characters); the
// count in a text is the sum over its words. The index keeps each distinct
// word once, with the texts it occurs in and how often. Words come from files
// kept outside the program, so they are found through a hash keyed per process:
// no folder can be written whose words all meet in one place of the table.
class TFachwissenIndex {
public:
    struct TPosting {
        std::uint32_t Text;
        std::uint32_t Frequency;
    };

    // The bytes of a word: letters, digits and every byte of a non-ASCII character.
    static bool IsWordByte(unsigned char c) {
        return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    }

    void Clear();
    // Texts are numbered in the order they are added.
    void Add(std::string_view text);
    std::size_t Size() const { return textCount_; }

    // Adds the non-overlapping occurrences of term in each text to counts[text]
    // (sized Size()); a text whose count was 0 is appended to touched first.
    void Count(std::string_view term, std::vector<std::uint32_t>& counts, std::vector<std::uint32_t>& touched) const;

    // How a piece of a phrase sits in a word of a text: as the whole word, at
    // its end, at its start, or anywhere in it.
    enum class TFit { Whole, End, Start, Inside };
    // The places in all texts where the piece sits so: a cheap measure of how
    // much a look at each of them would cost.
    std::size_t Places(std::string_view piece, TFit fit) const;
    // Calls visit(text, offset) for each place where the piece sits so, with
    // the offset in the text where the piece begins, in text order. Texts for
    // which wants(text) is false are passed over; once visit returns true, so
    // is the rest of that text.
    template <class Wants, class Visit>
    void ForEachPlace(std::string_view piece, TFit fit, Wants&& wants, Visit&& visit) const {
        for (const auto& [word, offsets] : Fitting(piece, fit)) {
            const std::uint8_t* place = places_[word].data();
            for (const TPosting& p : postings_[word]) {
                bool done = !wants(p.Text);
                std::uint32_t start = 0;
                for (std::uint32_t n = 0; n < p.Frequency; ++n) {
                    start += ReadNumber(place);
                    for (std::size_t k = 0; k < offsets.size() && !done; ++k) done = visit(p.Text, start + offsets[k]);
                }
            }
        }
    }

private:
    // The words in which the piece sits so, each with the offsets in it where the piece begins.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> Fitting(std::string_view piece, TFit fit) const;
    static std::uint32_t ReadNumber(const std::uint8_t*& at) {
        std::uint32_t value = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t byte = *at++;
            value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            if (byte < 0x80) return value;
        }
    }
    std::string_view Word(std::uint32_t id) const;
    std::uint32_t Find(std::string_view word, std::uint64_t hash) const;  // kNoWord when absent
    void Grow();

    static constexpr std::uint32_t kNoWord = UINT32_MAX;
    std::string vocabulary_;                // the words, each followed by "\n"
    std::vector<std::uint32_t> wordStart_;  // offset of each word in vocabulary_
    std::vector<std::vector<TPosting>> postings_;
    // Per word, where it begins in each text of its postings: per occurrence the
    // distance from the one before in the same text (the first from the text's
    // start), 7 bits a byte.
    std::vector<std::vector<std::uint8_t>> places_;
    std::vector<std::uint32_t> lastStart_;    // per word, where it began last
    std::vector<std::uint32_t> occurrences_;  // per word, in all texts
    std::vector<std::uint32_t> slots_;  // 0: free, else word id + 1; a power of two, at least twice the words
    std::size_t textCount_ = 0;
};

}  // namespace quarvel
