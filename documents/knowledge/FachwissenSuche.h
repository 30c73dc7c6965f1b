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
// whole phrase. Each section's search text is read at most once per query, and
// only when the index leaves it possible that it holds the phrase.
class TFachwissenSuche {
public:
    // Indexes the chapters in their final order; sections are numbered along them.
    void Aufbauen(const std::vector<TFachwissenKapitel>& kapitel);

    // The sections of `kapitel` (the chapters given to Aufbauen) scoring above 0,
    // in chapter and section order. An empty phrase gives no phrase bonus.
    std::vector<TFachwissenTreffer> Treffer(const std::vector<TFachwissenKapitel>& kapitel,
                                            const std::vector<std::string>& terms, std::string_view phrase);

private:
    struct TOrt {
        std::uint32_t Kapitel, Abschnitt;
    };
    // The sections of `candidates` that may hold the phrase: each word of it
    // that stands between two separators is a whole word of the section.
    void KeepWholeWordsOfPhrase(std::string_view phrase, std::vector<std::uint32_t>& candidates);

    TFachwissenIndex FTexte;    // one text per section: its search text
    TFachwissenIndex FTitel;    // one text per section: its normalised title
    TFachwissenIndex FKapitel;  // one text per chapter: its normalised title and keywords
    std::vector<TOrt> FOrte;    // section number → chapter and place in it

    // Work space of a query, all zero between queries.
    std::vector<std::uint32_t> FTextZahl, FTitelZahl, FKapitelZahl, FPhrasenZahl;
    std::vector<std::uint32_t> FTextBeruehrt, FTitelBeruehrt, FKapitelBeruehrt;
    std::vector<int> FPunkte;
    std::vector<std::uint8_t> FGefunden;  // terms found in the section
};

}  // namespace quarvel
