/*
 * Loads hand-written Markdown chapter files from one folder and answers list, search and read
 * requests with German text. Laden parses each .md file into a chapter of sections, keeps only
 * chapters that have sections, sorts them by Id and rebuilds the FSuche index from them. Each
 * public query calls EnsureLoaded first. Queries then find chapters by Id or title and sections by
 * title, or rank sections through FSuche and print the best hits with an excerpt.
 */
#include "documents/knowledge/Fachwissen.h"

#include <algorithm>
#include <fmt/format.h>

#include "common/AppFolders.h"
#include "common/Exception.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "documents/knowledge/FachwissenText.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

const char* const kCrLf = "\r\n";

// Drops one trailing CR per line, so CRLF and LF files parse alike.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines = SplitText(text, '\n');
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

// A section whose text is empty after trimming is dropped, so a heading with no body never
// appears. Suchtext joins title and text for searching, and NormTitel serves the title matching in
// FindAbschnitt.
void CloseSection(TFachwissenKapitel& kapitel, std::string titel, const std::string& text) {
    std::string trimmed = Trimmed(text);
    if (trimmed.empty()) return;
    TFachwissenAbschnitt a;
    a.Suchtext = Normalisiere(titel + " " + trimmed);
    a.NormTitel = Normalisiere(titel);
    a.Titel = std::move(titel);
    a.Text = std::move(trimmed);
    kapitel.Abschnitte.push_back(std::move(a));
}

// Parses one chapter file; the chapter has no sections when the file holds none.
TFachwissenKapitel ParseChapter(const std::string& id, std::string_view content) {
    // Id and title default to the file stem. Front matter is read only when the first line is ---.
    // Its keys ignore case, and lines without a colon, with the colon first, or starting with
    // whitespace are skipped. Text before the first "## " becomes section "Einleitung", "# " lines
    // are skipped, and body lines are joined with CRLF. Example: "---", "id: A1", "---", "Intro",
    // "## Kosten", "x" gives Id A1 with sections Einleitung (Intro) and Kosten (x).
    TFachwissenKapitel kapitel;
    kapitel.Id = id;
    kapitel.Titel = id;
    const std::vector<std::string> lines = Lines(content);
    std::size_t bodyStart = 0;
    if (!lines.empty() && TrimmedView(lines[0]) == "---") {
        bodyStart = lines.size();  // without a closing line there is no body
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (TrimmedView(line) == "---") {
                bodyStart = i + 1;
                break;
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos || colon < 1 || line[0] == ' ' || line[0] == '\t') continue;
            const std::string key = UnicodeLower(Trimmed(line.substr(0, colon)));
            const std::string value = Trimmed(line.substr(colon + 1));
            if (key == "id") kapitel.Id = value;
            else if (key == "titel") kapitel.Titel = value;
            else if (key == "kurz") kapitel.Kurz = value;
            else if (key == "schlagworte") kapitel.Schlagworte = value;
            else if (key == "stand") kapitel.Stand = value;
        }
    }
    std::string titel = "Einleitung";
    std::string text;
    bool firstLine = true;
    for (std::size_t i = bodyStart; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("## ")) {
            CloseSection(kapitel, std::move(titel), text);
            titel = Trimmed(line.substr(3));
            text.clear();
            firstLine = true;
        } else if (line.starts_with("# ")) {
            continue;
        } else {
            if (!firstLine) text += kCrLf;
            text += line;
            firstLine = false;
        }
    }
    CloseSection(kapitel, std::move(titel), text);
    return kapitel;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// Makes three passes over the normalised titles: exact match, then prefix, then substring. Each
// pass returns the first section in file order. An empty normalised request matches the first
// section in the prefix pass.
const TFachwissenAbschnitt* TFachwissenKapitel::FindAbschnitt(std::string_view titel) const {
    const std::string wanted = Normalisiere(TrimmedView(titel));
    std::vector<std::string> normalised;
    for (const auto& a : Abschnitte) normalised.push_back(a.NormTitel);
    for (std::size_t i = 0; i < Abschnitte.size(); ++i)
        if (normalised[i] == wanted) return &Abschnitte[i];
    for (std::size_t i = 0; i < Abschnitte.size(); ++i)
        if (normalised[i].starts_with(wanted)) return &Abschnitte[i];
    for (std::size_t i = 0; i < Abschnitte.size(); ++i)
        if (Contains(normalised[i], wanted)) return &Abschnitte[i];
    return nullptr;
}

TFachwissen::TFachwissen(fs::path ordner) : FOrdner(std::move(ordner)) {}

fs::path TFachwissen::StandardOrdner() { return ExecutableFolder() / "Wissen"; }

void TFachwissen::Laden() {
    // FGeladen is set and the index rebuilt from the empty list before any file is read, so a
    // missing or unlistable folder leaves a loaded, empty knowledge base.
    FGeladen = true;
    FKapitel.clear();
    FSuche.Aufbauen(FKapitel);
    std::error_code ec;
    if (!fs::is_directory(FOrdner, ec)) return;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(FOrdner, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!it->is_regular_file(ec)) continue;
        // Extensions are compared without letter case.
        if (!SameTextAscii(p.extension().string(), ".md") || SameTextAscii(p.filename().string(), "README.md")) continue;
        files.push_back(p);
    }
    // Sorting the paths makes the load order independent of the directory listing; the stable sort
    // by Id below keeps that order for equal Ids.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        try {
            // Files are kept by hand outside the program: a stray byte must not
            // hide the chapter, and one broken file must not hide the others.
            const std::string content = SanitizeUtf8(ReadTextFile(file));
            TFachwissenKapitel kapitel = ParseChapter(file.stem().string(), content);
            kapitel.NormKapitel = Normalisiere(kapitel.Titel + " " + kapitel.Schlagworte);
            // Chapters without sections are left out, so every chapter in FKapitel has at least
            // one section, which Lies relies on.
            if (!kapitel.Abschnitte.empty()) FKapitel.push_back(std::move(kapitel));
        } catch (const std::exception& e) {
            if (OnLog) OnLog(fmt::format("Fachwissen: Datei „{}“ übersprungen: {}", file.filename().string(), e.what()));
        }
    }
    std::stable_sort(FKapitel.begin(), FKapitel.end(), [](const TFachwissenKapitel& a, const TFachwissenKapitel& b) {
        // Ids compare in ASCII uppercase, so "a2" and "A2" tie and keep file order.
        return AsciiUpper(a.Id) < AsciiUpper(b.Id);
    });
    FSuche.Aufbauen(FKapitel);
}

int TFachwissen::Count() {
    EnsureLoaded();
    return static_cast<int>(FKapitel.size());
}

std::string TFachwissen::Inhaltsverzeichnis() {
    EnsureLoaded();
    std::string out;
    for (const auto& k : FKapitel) {
        out += "  - " + k.Id + ": " + k.Titel;
        if (!k.Kurz.empty()) out += " - " + k.Kurz;
        out += kCrLf;
    }
    return out;
}

std::string TFachwissen::Liste() {
    EnsureLoaded();
    if (FKapitel.empty())
        return "Es ist kein Fachwissen vorhanden (Ordner " + FOrdner.string() + " fehlt oder ist leer).";
    std::string out;
    for (const auto& k : FKapitel) {
        out += "# " + k.Id + ": " + k.Titel + kCrLf;
        if (!k.Kurz.empty()) out += k.Kurz + kCrLf;
        for (const auto& a : k.Abschnitte) out += "- " + a.Titel + kCrLf;
        out += kCrLf;
    }
    return out;
}

std::string TFachwissen::Suche(std::string_view text, int maxTreffer) {
    EnsureLoaded();
    if (FKapitel.empty()) return "Es ist kein Fachwissen vorhanden.";
    const std::vector<std::string> terms = Suchbegriffe(text);
    std::string phrase = Trimmed(Normalisiere(text));
    // Quotes and exclamation marks are removed from the phrase only; the terms come from the
    // original text.
    phrase.erase(std::remove_if(phrase.begin(), phrase.end(), [](char c) { return c == '"' || c == '!'; }), phrase.end());
    phrase = Trimmed(phrase);
    if (terms.empty()) return "Bitte Suchbegriffe angeben (z.B. \"Rechnungslauf Berechnung fehlt\").";
    if (maxTreffer <= 0) maxTreffer = 5;
    // A phrase of up to 11 characters earns no bonus.
    if (Utf16Length(phrase) <= 11) phrase.clear();
    std::vector<TFachwissenTreffer> hits = FSuche.Treffer(FKapitel, terms, phrase);
    if (hits.empty())
        return "Keine Treffer für " + Quoted(text) +
               ". Andere Stichworte versuchen oder mit \"list\" die Kapitel ansehen. "
               "Steht das Thema nicht im Fachwissen, dem Anwender das offen sagen.";
    // Higher Punkte come first, and the stable sort keeps FSuche's order among equal scores. At
    // most maxTreffer hits are printed, numbered from 1.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.Punkte > b.Punkte; });
    std::string out = std::string("Treffer (mit \"read\" und kapitel/abschnitt den vollständigen Abschnitt lesen):") + kCrLf;
    const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(maxTreffer), hits.size());
    for (std::size_t i = 0; i < shown; ++i) {
        out += std::to_string(i + 1) + ". kapitel " + Quoted(hits[i].Kapitel->Id) + ", abschnitt " +
               Quoted(hits[i].Abschnitt->Titel) + kCrLf;
        out += "   " + Textausschnitt(hits[i].Abschnitt->Text, terms) + kCrLf;
    }
    return out;
}

// The Id is matched first with Unicode case folding, then the normalised title; the first chapter
// in Id order wins.
const TFachwissenKapitel* TFachwissen::FindKapitel(std::string_view text) {
    EnsureLoaded();
    const std::string_view trimmed = TrimmedView(text);
    const std::string folded = UnicodeFold(trimmed);
    for (const auto& k : FKapitel)
        if (UnicodeFold(k.Id) == folded) return &k;
    const std::string normalised = Normalisiere(trimmed);
    for (const auto& k : FKapitel)
        if (Normalisiere(k.Titel) == normalised) return &k;
    return nullptr;
}

std::string TFachwissen::Lies(std::string_view kapitelName, std::string_view abschnittName) {
    const TFachwissenKapitel* k = FindKapitel(kapitelName);
    if (!k) return "Kapitel " + Quoted(kapitelName) + " gibt es nicht. Mit \"list\" die Kapitel ansehen.";
    if (!TrimmedView(abschnittName).empty()) {
        if (const TFachwissenAbschnitt* a = k->FindAbschnitt(abschnittName))
            return "# " + k->Titel + " - " + a->Titel + kCrLf + a->Text + kCrLf;
        // An unknown section name lists all section titles of the chapter instead of failing.
        std::string out = "Abschnitt " + Quoted(abschnittName) + " gibt es im Kapitel " + Quoted(k->Id) +
                          " nicht. Vorhandene Abschnitte:" + kCrLf;
        for (const auto& a : k->Abschnitte) out += "- " + a.Titel + kCrLf;
        return out;
    }
    std::string out = "# " + k->Titel + kCrLf;
    // Without a section name, the output shows the first section, or the first two when the first
    // is "Einleitung" and a second exists. The remaining titles are only listed. Abschnitte[0]
    // always exists because Laden drops chapters without sections.
    std::size_t opening = 1;
    if (k->Abschnitte.size() >= 2 && k->Abschnitte[0].Titel == "Einleitung") opening = 2;
    for (std::size_t i = 0; i < opening; ++i)
        out += "## " + k->Abschnitte[i].Titel + kCrLf + k->Abschnitte[i].Text + kCrLf + kCrLf;
    if (k->Abschnitte.size() > opening) {
        out += std::string("Weitere Abschnitte (mit \"read\" und abschnitt lesen):") + kCrLf;
        for (std::size_t i = opening; i < k->Abschnitte.size(); ++i) out += "- " + k->Abschnitte[i].Titel + kCrLf;
    }
    return out;
}

}  // namespace quarvel
