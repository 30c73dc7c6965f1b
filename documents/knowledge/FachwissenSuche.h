#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "documents/knowledge/FachwissenIndex.h"
#include "documents/knowledge/FachwissenKapitel.h"

namespace quarvel {

// Scores the sections of the knowledge base for one query from indexes of their
// search texts, their titles and their chapters' titles with keywords, so a
// query costs what its terms find, not what the folder holds. The scores are
// those of a scan: per term its occurrences in the section (at most 5), 8 more
// when the section title holds it, 2 more when the chapter text holds it; the
// sum times the number of terms found; 200 more for a section that holds the
// whole phrase. The phrase is compared only where the index finds its rarest
// word, so no search text is read from end to end.
class TFachwissenSuche {
public:
    // It points into the chapters it indexed, which stay where they are when
    // their list is moved, not when it is copied.
    TFachwissenSuche() = default;
    TFachwissenSuche(const TFachwissenSuche&) = delete;
    TFachwissenSuche& operator=(const TFachwissenSuche&) = delete;
    TFachwissenSuche(TFachwissenSuche&&) = default;
    TFachwissenSuche& operator=(TFachwissenSuche&&) = default;

    // Indexes the chapters in their final order; sections are numbered along
    // them. The chapters must stay unchanged while the index is used.
    void Aufbauen(const std::vector<TFachwissenKapitel>& kapitel);

    // The sections of `kapitel` (the chapters given to Aufbauen) scoring above 0,
    // in chapter and section order. An empty phrase gives no phrase bonus.
    std::vector<TFachwissenTreffer> Treffer(const std::vector<TFachwissenKapitel>& kapitel,
                                            const std::vector<std::string>& terms, std::string_view phrase);

private:
    struct TOrt {
        std::uint32_t Kapitel, Abschnitt;
    };
    void ResetWork(std::size_t chapters);
    std::vector<TFachwissenTreffer> Score(const std::vector<TFachwissenKapitel>& kapitel,
                                          const std::vector<std::string>& terms, std::string_view phrase);
    // Adds the phrase bonus to each section that holds all terms and the phrase.
    void MarkPhrase(std::string_view phrase, std::size_t termCount);

    TFachwissenIndex FTexte;    // one text per section: its search text
    TFachwissenIndex FTitel;    // one text per section: its normalised title
    TFachwissenIndex FKapitel;  // one text per chapter: its normalised title and keywords
    std::vector<TOrt> FOrte;    // section number → chapter and place in it
    std::vector<std::string_view> FSuchtexte;  // section number → its search text in the chapters

    // Work space of a query, all zero between queries.
    std::vector<std::uint32_t> FTextZahl, FTitelZahl, FKapitelZahl;
    std::vector<std::uint32_t> FTextBeruehrt, FTitelBeruehrt, FKapitelBeruehrt;
    std::vector<int> FPunkte;
    std::vector<std::uint8_t> FGefunden;  // terms found in the section
    std::vector<std::uint8_t> FPhrase;    // the section holds the phrase
};

}  // namespace quarvel
