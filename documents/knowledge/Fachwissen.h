#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "documents/knowledge/FachwissenIndex.h"

namespace quarvel {

struct TFachwissenAbschnitt {
    std::string Titel;
    std::string Text;      // trimmed, CR LF line breaks
    std::string Suchtext;  // Normalisiere(Titel + " " + Text)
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

// The knowledge base: a folder of Markdown chapters, read once on first use,
// listed, searched and read for the model in German plain text.
class TFachwissen {
public:
    explicit TFachwissen(std::filesystem::path ordner);
    static std::filesystem::path StandardOrdner();  // "Wissen" beside the executable

    const std::filesystem::path& Ordner() const { return FOrdner; }
    std::function<void(const std::string&)> OnLog;  // files that could not be read

    void Laden();
    int Count();
    std::string Inhaltsverzeichnis();
    std::string Liste();
    std::string Suche(std::string_view text, int maxTreffer);
    std::string Lies(std::string_view kapitel, std::string_view abschnitt);
    const TFachwissenKapitel* FindKapitel(std::string_view text);
    const std::vector<TFachwissenKapitel>& Kapitel() { EnsureLoaded(); return FKapitel; }

private:
    void EnsureLoaded() { if (!FGeladen) Laden(); }

    std::filesystem::path FOrdner;
    std::vector<TFachwissenKapitel> FKapitel;
    TFachwissenIndex FIndex;  // sections numbered in chapter order
    bool FGeladen = false;
};

}  // namespace quarvel
