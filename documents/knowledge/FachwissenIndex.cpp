#include "documents/knowledge/FachwissenIndex.h"

#include <algorithm>

#include "documents/knowledge/FachwissenText.h"

namespace quarvel {

namespace {

bool IsWordByte(unsigned char c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

}  // namespace

void TFachwissenIndex::Clear() { *this = TFachwissenIndex(); }

void TFachwissenIndex::AddSection(std::string_view suchtext) {
    const auto section = static_cast<std::uint32_t>(sectionCount_++);
    std::unordered_map<std::uint32_t, std::uint32_t> frequency;
    std::size_t i = 0;
    while (i < suchtext.size()) {
        while (i < suchtext.size() && !IsWordByte(static_cast<unsigned char>(suchtext[i]))) ++i;
        const std::size_t start = i;
        while (i < suchtext.size() && IsWordByte(static_cast<unsigned char>(suchtext[i]))) ++i;
        if (i == start) break;
        std::string word(suchtext.substr(start, i - start));
        auto [it, added] = ids_.emplace(std::move(word), static_cast<std::uint32_t>(wordStart_.size()));
        if (added) {
            wordStart_.push_back(static_cast<std::uint32_t>(vocabulary_.size()));
            vocabulary_ += it->first;
            vocabulary_ += '\n';
            postings_.emplace_back();
        }
        ++frequency[it->second];
    }
    for (const auto& [word, count] : frequency) postings_[word].push_back({section, count});
}

std::vector<int> TFachwissenIndex::Count(std::string_view term) const {
    std::vector<int> counts(sectionCount_, 0);
    if (term.empty()) return counts;
    std::size_t pos = 0;
    std::uint32_t lastWord = UINT32_MAX;
    while ((pos = vocabulary_.find(term, pos)) != std::string::npos) {
        const auto word = static_cast<std::uint32_t>(
            std::upper_bound(wordStart_.begin(), wordStart_.end(), static_cast<std::uint32_t>(pos)) - wordStart_.begin() - 1);
        pos += 1;
        if (word == lastWord) continue;  // one word counted once, with all its occurrences
        lastWord = word;
        const std::uint32_t start = wordStart_[word];
        const std::size_t end = vocabulary_.find('\n', start);
        const int inWord = ZaehleVorkommen(term, std::string_view(vocabulary_).substr(start, end - start), 1 << 20);
        for (const TPosting& p : postings_[word]) counts[p.Section] += inWord * static_cast<int>(p.Frequency);
    }
    return counts;
}

}  // namespace quarvel
