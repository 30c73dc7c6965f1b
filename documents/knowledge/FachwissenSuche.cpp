#include "documents/knowledge/FachwissenSuche.h"

#include <algorithm>
#include <cstdint>

namespace quarvel {

namespace {

constexpr std::uint32_t kZaehlGrenze = 5;  // occurrences of one term in one section that count
constexpr int kTitelPunkte = 8;
constexpr int kKapitelPunkte = 2;
constexpr int kPhrasenPunkte = 200;

bool IsWordByte(char c) { return TFachwissenIndex::IsWordByte(static_cast<unsigned char>(c)); }

}  // namespace

void TFachwissenSuche::Aufbauen(const std::vector<TFachwissenKapitel>& kapitel) {
    *this = TFachwissenSuche();
    for (std::uint32_t k = 0; k < kapitel.size(); ++k) {
        FKapitel.Add(kapitel[k].NormKapitel);
        for (std::uint32_t a = 0; a < kapitel[k].Abschnitte.size(); ++a) {
            FTexte.Add(kapitel[k].Abschnitte[a].Suchtext);
            FTitel.Add(kapitel[k].Abschnitte[a].NormTitel);
            FOrte.push_back({k, a});
            FSuchtexte.push_back(kapitel[k].Abschnitte[a].Suchtext);
        }
    }
    ResetWork(kapitel.size());
}

void TFachwissenSuche::ResetWork(std::size_t chapters) {
    const std::size_t sections = FOrte.size();
    FTextZahl.assign(sections, 0);
    FTitelZahl.assign(sections, 0);
    FPhrase.assign(sections, 0);
    FPunkte.assign(sections, 0);
    FGefunden.assign(sections, 0);
    FKapitelZahl.assign(chapters, 0);
    FTextBeruehrt.clear();
    FTitelBeruehrt.clear();
    FKapitelBeruehrt.clear();
}

void TFachwissenSuche::MarkPhrase(std::string_view phrase, std::size_t termCount) {
    // The phrase is looked for only where its rarest word stands: each word of
    // it sits in a word of the text as a whole word (separators on both sides
    // in the phrase), at a word's end (first in the phrase, followed by a
    // separator), at its start (last, after a separator), or anywhere (the
    // phrase is one word).
    using TFit = TFachwissenIndex::TFit;
    std::string_view anchor;
    std::size_t anchorAt = 0;
    TFit anchorFit = TFit::Inside;
    std::size_t fewest = SIZE_MAX;
    std::size_t i = 0;
    while (i < phrase.size()) {
        while (i < phrase.size() && !IsWordByte(phrase[i])) ++i;
        const std::size_t start = i;
        while (i < phrase.size() && IsWordByte(phrase[i])) ++i;
        if (i == start) break;
        const bool before = start > 0, after = i < phrase.size();
        const TFit fit = before && after ? TFit::Whole : after ? TFit::End : before ? TFit::Start : TFit::Inside;
        const std::string_view word = phrase.substr(start, i - start);
        if (const std::size_t places = FTexte.Places(word, fit); places < fewest) {
            fewest = places;
            anchor = word;
            anchorAt = start;
            anchorFit = fit;
        }
    }
    if (fewest == 0 || anchor.empty()) return;
    // Where the phrase would begin, gathered from the index first and then
    // compared with a look ahead, so the reads of far apart places in the
    // texts overlap instead of waiting in turn. The phrase holds every term,
    // so only a section that holds all of them can hold it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> starts;
    FTexte.ForEachPlace(
        anchor, anchorFit, [&](std::uint32_t s) { return FGefunden[s] == termCount; },
        [&](std::uint32_t s, std::uint32_t offset) {
            if (offset >= anchorAt && offset - anchorAt + phrase.size() <= FSuchtexte[s].size())
                starts.emplace_back(s, offset - static_cast<std::uint32_t>(anchorAt));
            return false;
        });
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        if (k + kAhead < starts.size()) __builtin_prefetch(FSuchtexte[starts[k + kAhead].first].data() + starts[k + kAhead].second);
        const auto [s, start] = starts[k];
        if (FPhrase[s] != 0 || FSuchtexte[s].substr(start, phrase.size()) != phrase) continue;
        FPhrase[s] = 1;
        FPunkte[s] += kPhrasenPunkte;
    }
}

std::vector<TFachwissenTreffer> TFachwissenSuche::Treffer(const std::vector<TFachwissenKapitel>& kapitel,
                                                          const std::vector<std::string>& terms, std::string_view phrase) {
    try {
        return Score(kapitel, terms, phrase);
    } catch (...) {
        ResetWork(FKapitelZahl.size());  // all zero for the next query
        throw;
    }
}

std::vector<TFachwissenTreffer> TFachwissenSuche::Score(const std::vector<TFachwissenKapitel>& kapitel,
                                                        const std::vector<std::string>& terms, std::string_view phrase) {
    std::vector<std::uint32_t> scored;
    for (const std::string& term : terms) {
        FTexte.Count(term, FTextZahl, FTextBeruehrt);
        if (FTextBeruehrt.empty()) continue;
        // The title is part of the search text, so only a section that holds
        // the term can hold it in its title.
        FTitel.Count(term, FTitelZahl, FTitelBeruehrt);
        FKapitel.Count(term, FKapitelZahl, FKapitelBeruehrt);
        for (const std::uint32_t s : FTextBeruehrt) {
            int points = static_cast<int>(std::min(FTextZahl[s], kZaehlGrenze));
            if (FTitelZahl[s] > 0) points += kTitelPunkte;
            if (FKapitelZahl[FOrte[s].Kapitel] > 0) points += kKapitelPunkte;
            if (FGefunden[s]++ == 0) scored.push_back(s);
            FPunkte[s] += points;
            FTextZahl[s] = 0;
        }
        for (const std::uint32_t s : FTitelBeruehrt) FTitelZahl[s] = 0;
        for (const std::uint32_t k : FKapitelBeruehrt) FKapitelZahl[k] = 0;
        FTextBeruehrt.clear();
        FTitelBeruehrt.clear();
        FKapitelBeruehrt.clear();
    }
    for (const std::uint32_t s : scored) FPunkte[s] *= FGefunden[s];

    if (!phrase.empty()) MarkPhrase(phrase, terms.size());

    std::sort(scored.begin(), scored.end());
    std::vector<TFachwissenTreffer> hits;
    hits.reserve(scored.size());
    for (const std::uint32_t s : scored) {
        const TFachwissenKapitel& k = kapitel[FOrte[s].Kapitel];
        hits.push_back({&k, &k.Abschnitte[FOrte[s].Abschnitt], FPunkte[s]});
        FPunkte[s] = 0;
        FGefunden[s] = 0;
        FPhrase[s] = 0;
    }
    return hits;
}

}  // namespace quarvel
