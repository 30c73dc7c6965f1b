#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

struct TFachwissenAbschnitt {
    std::string Titel;
    std::string Text;       // trimmed, CR LF line breaks
    std::string Suchtext;   // Normalisiere(Titel + " " + Text)
    std::string NormTitel;  // Normalisiere(Titel), for every search
};

struct TFachwissenKapitel {
    std::vector<TFachwissenAbschnitt> Abschnitte;
    std::string Id, Titel, Kurz, Schlagworte, Stand;
    std::string NormKapitel;  // Normalisiere(Titel + " " + Schlagworte)
    const TFachwissenAbschnitt* FindAbschnitt(std::string_view titel) const;
};

struct TFachwissenTreffer {
    const TFachwissenKapitel* Kapitel = nullptr;
    const TFachwissenAbschnitt* Abschnitt = nullptr;
    int Punkte = 0;
};

}  // namespace quarvel
