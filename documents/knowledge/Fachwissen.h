#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "documents/knowledge/FachwissenKapitel.h"
#include "documents/knowledge/FachwissenSuche.h"

namespace quarvel {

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
    TFachwissenSuche FSuche;  // the indexes of the chapters as loaded
    bool FGeladen = false;
};

}  // namespace quarvel
