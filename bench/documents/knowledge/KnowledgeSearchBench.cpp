// Knowledge search over 500 generated Markdown chapters of about 20 KB each:
// load time and time per query (median and worst of the query set).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/TextFile.h"
#include "documents/knowledge/Fachwissen.h"

using namespace quarvel;
namespace fs = std::filesystem;

int main() {
    char pattern[] = "/tmp/quarvel-wissen-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const std::vector<std::string> words = {"Kurs", "Teilnehmer", "Rechnungslauf", "Vertrag", "Termin", "Prüfung",
                                            "Abrechnung", "Gebühr", "Dozent", "Raum", "Buchung", "Storno", "Mahnung",
                                            "Förderung", "Bildungsgutschein", "Anwesenheit", "Zertifikat", "Größe"};
    std::mt19937 rng(7);
    // Ordinary prose: a vocabulary of 2,000 made-up words with the domain words
    // mixed in at one word in 25, so a domain term occurs a few times per section.
    const std::vector<std::string> syllables = {"ge", "ver", "an", "lung", "te", "ra", "mi", "kon", "tor", "bar",
                                                "sch", "ei", "nen", "ung", "be", "zu", "ab", "lich", "keit", "ort"};
    std::vector<std::string> prose;
    for (int i = 0; i < 2000; ++i)
        prose.push_back(syllables[i % 20] + syllables[(i / 20) % 20] + syllables[(i * 7 + 3) % 20]);
    auto nextWord = [&]() -> const std::string& {
        return rng() % 25 == 0 ? words[rng() % words.size()] : prose[rng() % prose.size()];
    };
    for (int f = 0; f < 500; ++f) {
        std::string text = "---\ntitel: Kapitel " + std::to_string(f) + "\nschlagworte: " + words[f % words.size()] + "\n---\n";
        int section = 0;
        while (text.size() < 20000) {
            if (text.size() / 2000 >= static_cast<std::size_t>(section)) {
                text += "## Abschnitt " + std::to_string(section++) + " " + words[rng() % words.size()] + "\n";
            }
            for (int w = 0; w < 12; ++w) text += nextWord() + (w % 5 == 4 ? ".\n" : " ");
        }
        WriteFileAtomic(folder / ("kapitel-" + std::to_string(f) + ".md"), text);
    }
    using Clock = std::chrono::steady_clock;
    TFachwissen wissen(folder);
    const auto t0 = Clock::now();
    const int chapters = wissen.Count();
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const std::vector<std::string> queries = {"Rechnungslauf fehlt", "Wie wird der Rechnungslauf gestartet?",
                                              "Bildungsgutschein Förderung Prüfung", "Zoom Meeting",
                                              "Storno Gebühr Mahnung Vertrag Termin Dozent Raum Buchung",
                                              "Zertifikat"};
    std::vector<double> times;
    for (const auto& q : queries) {
        std::vector<double> perQuery;
        for (int round = 0; round < 7; ++round) {
            const auto s = Clock::now();
            const std::string answer = wissen.Suche(q, 5);
            perQuery.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
            if (answer.empty()) std::abort();
        }
        std::sort(perQuery.begin(), perQuery.end());
        std::printf("  %-60s median %.2f ms\n", q.c_str(), perQuery[perQuery.size() / 2]);
        times.insert(times.end(), perQuery.begin(), perQuery.end());
    }
    std::sort(times.begin(), times.end());
    std::printf("knowledge base: %d chapters loaded in %.1f ms\n", chapters, loadMs);
    std::printf("search: median %.2f ms, worst %.2f ms over %zu queries\n", times[times.size() / 2], times.back(), times.size());
    fs::remove_all(folder);
    return 0;
}
