#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarvel {

// Counts term occurrences in every section's search text without scanning the
// texts. A search term holds no ASCII punctuation or blank, so each occurrence
// lies inside one word (a run of letters, digits and non-ASCII characters);
// the count in a section is the sum over its words. The index keeps each
// distinct word once, with the sections it occurs in and how often.
class TFachwissenIndex {
public:
    void Clear();
    // Sections are numbered in the order they are added.
    void AddSection(std::string_view suchtext);
    std::size_t SectionCount() const { return sectionCount_; }

    // Non-overlapping occurrences of term in each section's search text.
    std::vector<int> Count(std::string_view term) const;

private:
    struct TPosting {
        std::uint32_t Section;
        std::uint32_t Frequency;
    };
    std::string vocabulary_;               // the words, each followed by "\n"
    std::vector<std::uint32_t> wordStart_;  // offset of each word in vocabulary_
    std::vector<std::vector<TPosting>> postings_;
    std::size_t sectionCount_ = 0;
    std::unordered_map<std::string, std::uint32_t> ids_;  // word → its number
};

}  // namespace quarvel
