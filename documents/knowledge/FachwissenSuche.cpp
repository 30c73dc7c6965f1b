#include "documents/knowledge/FachwissenSuche.h"

#include <algorithm>
#include <functional>

namespace quarvel {

namespace {

constexpr std::uint32_t kZaehlGrenze = 5;  // occurrences of one term in one section that count
constexpr int kTitelPunkte = 8;
constexpr int kKapitelPunkte = 2;
constexpr int kPhrasenPunkte = 200;

bool IsWordByte(char c) { return TFachwissenIndex::IsWordByte(static_cast<unsigned char>(c)); }

// The runs of word bytes in the phrase, each with whether a separator stands on both sides.
struct TPhrasenWort {
    std::string_view Wort;
    bool Ganz;
};

std::vector<TPhrasenWort> PhrasenWoerter(std::string_view phrase) {
    std::vector<TPhrasenWort> words;
    std::size_t i = 0;
    while (i < phrase.size()) {
        while (i < phrase.size() && !IsWordByte(phrase[i])) ++i;
        const std::size_t start = i;
        while (i < phrase.size() && IsWordByte(phrase[i])) ++i;
        if (i > start) words.push_back({phrase.substr(start, i - start), start > 0 && i < phrase.size()});
    }
    return words;
}

}  // namespace

void TFachwissenSuche::Aufbauen(const std::vector<TFachwissenKapitel>& kapitel) {
    *this = TFachwissenSuche();
    for (std::uint32_t k = 0; k < kapitel.size(); ++k) {
        FKapitel.Add(kapitel[k].NormKapitel);
        for (std::uint32_t a = 0; a < kapitel[k].Abschnitte.size(); ++a) {
            FTexte.Add(kapitel[k].Abschnitte[a].Suchtext);
            FTitel.Add(kapitel[k].Abschnitte[a].NormTitel);
            FOrte.push_back({k, a});
        }
    }
    const std::size_t sections = FOrte.size();
    FTextZahl.assign(sections, 0);
    FTitelZahl.assign(sections, 0);
    FPhrasenZahl.assign(sections, 0);
    FPunkte.assign(sections, 0);
    FGefunden.assign(sections, 0);
    FKapitelZahl.assign(kapitel.size(), 0);
}

void TFachwissenSuche::KeepWholeWordsOfPhrase(std::string_view phrase, std::vector<std::uint32_t>& candidates) {
    std::vector<std::string_view> whole;
    for (const TPhrasenWort& w : PhrasenWoerter(phrase))
        if (w.Ganz && std::find(whole.begin(), whole.end(), w.Wort) == whole.end()) whole.push_back(w.Wort);
    if (whole.empty()) return;
    for (std::string_view word : whole)
        for (const auto& p : FTexte.WholeWord(word)) ++FPhrasenZahl[p.Text];
    std::erase_if(candidates, [&](std::uint32_t s) { return FPhrasenZahl[s] != whole.size(); });
    for (std::string_view word : whole)
        for (const auto& p : FTexte.WholeWord(word)) FPhrasenZahl[p.Text] = 0;
}

std::vector<TFachwissenTreffer> TFachwissenSuche::Treffer(const std::vector<TFachwissenKapitel>& kapitel,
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

    if (!phrase.empty()) {
        // The phrase holds every term, so only a section that holds all of them can hold it.
        std::vector<std::uint32_t> candidates;
        for (const std::uint32_t s : scored)
            if (FGefunden[s] == terms.size()) candidates.push_back(s);
        KeepWholeWordsOfPhrase(phrase, candidates);
        const std::vector<TPhrasenWort> words = PhrasenWoerter(phrase);
        // A phrase of one word that is a term: every section holding the term holds it.
        const bool isTerm = words.size() == 1 && words[0].Wort.size() == phrase.size() &&
                            std::find(terms.begin(), terms.end(), phrase) != terms.end();
        const std::boyer_moore_horspool_searcher searcher(phrase.begin(), phrase.end());
        for (const std::uint32_t s : candidates) {
            const std::string_view text = kapitel[FOrte[s].Kapitel].Abschnitte[FOrte[s].Abschnitt].Suchtext;
            if (isTerm || std::search(text.begin(), text.end(), searcher) != text.end()) FPunkte[s] += kPhrasenPunkte;
        }
    }

    std::sort(scored.begin(), scored.end());
    std::vector<TFachwissenTreffer> hits;
    hits.reserve(scored.size());
    for (const std::uint32_t s : scored) {
        const TFachwissenKapitel& k = kapitel[FOrte[s].Kapitel];
        hits.push_back({&k, &k.Abschnitte[FOrte[s].Abschnitt], FPunkte[s]});
        FPunkte[s] = 0;
        FGefunden[s] = 0;
    }
    return hits;
}

}  // namespace quarvel
