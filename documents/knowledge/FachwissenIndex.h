#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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
    // The texts that hold word as a whole word, in order.
    std::span<const TPosting> WholeWord(std::string_view word) const;

private:
    std::string_view Word(std::uint32_t id) const;
    std::uint32_t Find(std::string_view word, std::uint64_t hash) const;  // kNoWord when absent
    void Grow();

    static constexpr std::uint32_t kNoWord = UINT32_MAX;
    std::string vocabulary_;                // the words, each followed by "\n"
    std::vector<std::uint32_t> wordStart_;  // offset of each word in vocabulary_
    std::vector<std::vector<TPosting>> postings_;
    std::vector<std::uint32_t> slots_;  // 0: free, else word id + 1; a power of two, at least twice the words
    std::size_t textCount_ = 0;
};

}  // namespace quarvel
