/*
 * Keeps each distinct word of the added texts once, in a vocabulary string where each word is
 * followed by '\n', found through an open-addressing hash table. Each word carries its postings,
 * its varint-coded start offsets and its total count. Add fills all of these per word in step.
 * Count and Fitting scan the vocabulary string instead of the texts, mapping each hit to its word
 * by binary search over the word starts; Places and ForEachPlace build on Fitting.
 */
#include "documents/knowledge/FachwissenIndex.h"

#include <algorithm>

#include "common/JsonKeyHash.h"
#include "documents/knowledge/FachwissenText.h"

namespace quarvel {

void TFachwissenIndex::Clear() { *this = TFachwissenIndex(); }

std::string_view TFachwissenIndex::Word(std::uint32_t id) const {
    const std::uint32_t start = wordStart_[id];
    // The word ends just before its own '\n' (the next word's start minus one), and the last word
    // ends before the final '\n': with "ab\ncd\n" and starts {0, 3}, word 1 spans bytes 3 to 5,
    // giving "cd".
    const std::uint32_t end = id + 1 < wordStart_.size() ? wordStart_[id + 1] - 1 : static_cast<std::uint32_t>(vocabulary_.size() - 1);
    return std::string_view(vocabulary_).substr(start, end - start);
}

std::uint32_t TFachwissenIndex::Find(std::string_view word, std::uint64_t hash) const {
    if (slots_.empty()) return kNoWord;
    const std::size_t mask = slots_.size() - 1;
    // Linear probing from the hash; at least half the slots stay free, so an absent word always
    // reaches an empty slot and the loop ends.
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        if (slots_[s] == 0) return kNoWord;
        if (Word(slots_[s] - 1) == word) return slots_[s] - 1;
    }
}

void TFachwissenIndex::Grow() {
    // Doubles the table (at least 64 slots) and reinserts every word already present; the caller
    // then places the new word itself.
    std::vector<std::uint32_t> table(std::max<std::size_t>(64, slots_.size() * 2), 0);
    const std::size_t mask = table.size() - 1;
    for (std::uint32_t id = 0; id < wordStart_.size(); ++id) {
        std::size_t s = JsonKeyHash(Word(id)) & mask;
        while (table[s] != 0) s = (s + 1) & mask;
        table[s] = id + 1;
    }
    slots_ = std::move(table);
}

void TFachwissenIndex::Add(std::string_view text) {
    const auto number = static_cast<std::uint32_t>(textCount_++);
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !IsWordByte(static_cast<unsigned char>(text[i]))) ++i;
        const std::size_t start = i;
        while (i < text.size() && IsWordByte(static_cast<unsigned char>(text[i]))) ++i;
        if (i == start) break;
        const std::string_view word = text.substr(start, i - start);
        const std::uint64_t hash = JsonKeyHash(word);
        std::uint32_t id = Find(word, hash);
        if (id == kNoWord) {
            // Keeps twice as many slots as words once this one is in: with 31 words in 64 slots
            // the 32nd still fits, while adding the 33rd first grows the table to 128.
            if ((wordStart_.size() + 1) * 2 > slots_.size()) Grow();
            id = static_cast<std::uint32_t>(wordStart_.size());
            wordStart_.push_back(static_cast<std::uint32_t>(vocabulary_.size()));
            vocabulary_ += word;
            vocabulary_ += '\n';
            postings_.emplace_back();
            places_.emplace_back();
            lastStart_.push_back(0);
            occurrences_.push_back(0);
            const std::size_t mask = slots_.size() - 1;
            std::size_t s = hash & mask;
            while (slots_[s] != 0) s = (s + 1) & mask;
            slots_[s] = id + 1;
        }
        std::vector<TPosting>& list = postings_[id];
        std::uint32_t distance = static_cast<std::uint32_t>(start);
        // Postings grow in text order, so a repeat in the current text is always the last posting,
        // and its distance is taken from the word's previous start rather than the text's start.
        if (!list.empty() && list.back().Text == number) {
            ++list.back().Frequency;
            distance -= lastStart_[id];
        } else {
            list.push_back({number, 1});
        }
        lastStart_[id] = static_cast<std::uint32_t>(start);
        ++occurrences_[id];
        // 7 bits a byte, lowest first, high bit set on all but the last: 300 becomes 0xAC 0x02, as
        // ReadNumber reads it back.
        for (std::vector<std::uint8_t>& out = places_[id]; ; distance >>= 7) {
            if (distance < 0x80) {
                out.push_back(static_cast<std::uint8_t>(distance));
                break;
            }
            out.push_back(static_cast<std::uint8_t>(distance | 0x80));
        }
    }
}

void TFachwissenIndex::Count(std::string_view term, std::vector<std::uint32_t>& counts,
                             std::vector<std::uint32_t>& touched) const {
    if (term.empty()) return;
    std::size_t pos = 0;
    // A term holds no '\n', so each match lies inside one word; upper_bound on the word starts,
    // minus one, gives that word.
    while ((pos = vocabulary_.find(term, pos)) != std::string::npos) {
        const auto word = static_cast<std::uint32_t>(
            std::upper_bound(wordStart_.begin(), wordStart_.end(), static_cast<std::uint32_t>(pos)) - wordStart_.begin() - 1);
        // The word counts once, with all its occurrences; the look goes on in the next word.
        pos = word + 1 < wordStart_.size() ? wordStart_[word + 1] : vocabulary_.size();
        // A word such as "abab" adds 2 for the term "ab", times its frequency, for each text it
        // occurs in.
        const auto inWord = static_cast<std::uint32_t>(ZaehleVorkommen(term, Word(word), 1 << 20));
        for (const TPosting& p : postings_[word]) {
            if (counts[p.Text] == 0) touched.push_back(p.Text);
            counts[p.Text] += inWord * p.Frequency;
        }
    }
}

std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> TFachwissenIndex::Fitting(std::string_view piece,
                                                                                         TFit fit) const {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> words;
    if (piece.empty()) return words;
    if (fit == TFit::Whole) {
        if (const std::uint32_t id = Find(piece, JsonKeyHash(piece)); id != kNoWord) words.push_back({id, {0}});
        return words;
    }
    // Advancing by one byte rather than past the match keeps overlapping matches, each with its
    // own offset.
    for (std::size_t pos = 0; (pos = vocabulary_.find(piece, pos)) != std::string::npos; ++pos) {
        const auto word = static_cast<std::uint32_t>(
            std::upper_bound(wordStart_.begin(), wordStart_.end(), static_cast<std::uint32_t>(pos)) - wordStart_.begin() - 1);
        const std::uint32_t offset = static_cast<std::uint32_t>(pos) - wordStart_[word];
        const bool fits = fit == TFit::Inside || (fit == TFit::Start && offset == 0) ||
                          (fit == TFit::End && offset + piece.size() == Word(word).size());
        if (!fits) continue;
        // Matches of one word are consecutive in the vocabulary, so grouping needs only the last
        // entry.
        if (words.empty() || words.back().first != word) words.push_back({word, {}});
        words.back().second.push_back(offset);
    }
    return words;
}

std::size_t TFachwissenIndex::Places(std::string_view piece, TFit fit) const {
    std::size_t places = 0;
    // A word occurring 10 times with the piece at 2 offsets gives 20 places.
    for (const auto& [word, offsets] : Fitting(piece, fit)) places += std::size_t{occurrences_[word]} * offsets.size();
    return places;
}

}  // namespace quarvel
