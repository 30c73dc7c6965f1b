#pragma once
// A large archive for the archive benchmarks: turns with answers of 1 to 4 KB
// of German course-administration words; every 10,000th answer holds the rare
// word "Zauberwort", every 7th turn names an exported file.
#include <chrono>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

#include "common/Sqlite.h"
#include "archive/ChatArchive.h"

namespace quarvel::bench {

inline std::string ArchiveWords(std::mt19937& rng, std::size_t bytes) {
    static const char* const kWords[] = {
        "Kurs",       "Teilnehmer", "Termin",   "Vertrag",  "Rechnung", "Dozent",  "Raum",    "Anmeldung",
        "Excel",      "Word",       "Seminar",  "Mai",      "Juni",     "offen",   "bezahlt", "Gruppe",
        "Zertifikat", "Prüfung",    "Schulung", "Standort", "Kunde",    "Angebot", "Buchung", "Warteliste",
        "und",        "der",        "die",      "das",      "mit",      "für",     "im",      "am",
    };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string out;
    out.reserve(bytes + 16);
    while (out.size() < bytes) {
        out += kWords[pick(rng)];
        out += (rng() % 12 == 0) ? "\n" : " ";
    }
    return out;
}

inline TArchiveEntry ArchiveTurn(std::mt19937& rng, int i) {
    TArchiveEntry e;
    e.Zeit = std::chrono::system_clock::now();
    e.GespraechID = "g-" + std::to_string(i / 5);
    e.Frage = ArchiveWords(rng, 40 + rng() % 120);
    e.Antwort = ArchiveWords(rng, 1024 + rng() % 3072);
    if (i % 10000 == 4321) e.Antwort += " Zauberwort";  // ten rare hits in 100,000 turns
    e.Datenbank = "Demo";
    e.Benutzer = "admin";
    e.Modell = "Claude Sonnet 4.5";
    e.Werkzeuge = "search_objects,export_table";
    if (i % 7 == 0) e.Dateien = "/home/u/Dokumente/Quarvel3/Liste_" + std::to_string(i) + ".xlsx";
    e.DauerMs = 2000 + static_cast<int>(rng() % 20000);
    e.TokenIn = 4000;
    e.TokenOut = 600;
    return e;
}

// Adds `turns` turns to an open archive in one transaction (generation only).
inline void SeedArchive(TChatArchive& archive, int turns, unsigned seed = 42) {
    std::mt19937 rng(seed);
    TSqliteTransaction transaction(*archive.Connection());
    for (int i = 0; i < turns; ++i) archive.Add(ArchiveTurn(rng, i));
    transaction.Commit();
}

}  // namespace quarvel::bench
