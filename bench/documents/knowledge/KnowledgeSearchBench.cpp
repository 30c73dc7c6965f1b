// Knowledge search over generated Markdown chapters of about 20 KB each
// (5,000 unless given), once as one section a file and once in sections of
// about 2 KB: load time and time per query (median and worst of
// each query over seven rounds, and of all of them). Among the queries: words
// found in nearly every section ("Abschnitt", and pieces such as "ung" that
// sit inside most words), so every section matches every term and the whole
// query is a phrase long enough to count.
//   documents_knowledge_bench [files]
#include <algorithm>
#include <chrono>
#include <cstdint>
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

namespace {

const std::vector<std::string> kWords = {"Kurs", "Teilnehmer", "Rechnungslauf", "Vertrag", "Termin", "Prüfung",
                                         "Abrechnung", "Gebühr", "Dozent", "Raum", "Buchung", "Storno", "Mahnung",
                                         "Förderung", "Bildungsgutschein", "Anwesenheit", "Zertifikat", "Größe"};

// `files` chapters of about 20 KB, in sections of about `sectionBytes`.
void WriteChapters(const fs::path& folder, int files, std::size_t sectionBytes) {
    std::mt19937 rng(7);
    // Ordinary prose: a vocabulary of 2,000 made-up words with the domain words
    // mixed in at one word in 25, so a domain term occurs a few times per 2 KB.
    const std::vector<std::string> syllables = {"ge", "ver", "an", "lung", "te", "ra", "mi", "kon", "tor", "bar",
                                                "sch", "ei", "nen", "ung", "be", "zu", "ab", "lich", "keit", "ort"};
    std::vector<std::string> prose;
    for (int i = 0; i < 2000; ++i)
        prose.push_back(syllables[i % 20] + syllables[(i / 20) % 20] + syllables[(i * 7 + 3) % 20]);
    auto nextWord = [&]() -> const std::string& {
        return rng() % 25 == 0 ? kWords[rng() % kWords.size()] : prose[rng() % prose.size()];
    };
    for (int f = 0; f < files; ++f) {
        std::string text = "---\ntitel: Kapitel " + std::to_string(f) + "\nschlagworte: " + kWords[f % kWords.size()] + "\n---\n";
        std::size_t section = 0;
        while (text.size() < 20000) {
            if (text.size() / sectionBytes >= section)
                text += "\n## Abschnitt " + std::to_string(section++) + " " + kWords[rng() % kWords.size()] + "\n";
            for (int w = 0; w < 12; ++w) text += nextWord() + (w % 5 == 4 ? ".\n" : " ");
        }
        WriteFileAtomic(folder / ("kapitel-" + std::to_string(f) + ".md"), text);
    }
}

const std::vector<std::string> kQueries = {"Rechnungslauf fehlt",
                                           "Wie wird der Rechnungslauf gestartet?",
                                           "Bildungsgutschein Förderung Prüfung",
                                           "Zoom Meeting",
                                           "Storno Gebühr Mahnung Vertrag Termin Dozent Raum Buchung",
                                           "Zertifikat",
                                           "Bildungsgutschein",
                                           "Abschnitt Teilnehmer Kurs",
                                           "Teilnehmer Kurs Termin Raum Dozent Buchung",
                                           "ung ver lich keit",
                                           "Abschnitt ung ver lich keit tor ort ab an"};

// Returns the worst time of all queries in ms.
double Measure(const char* shape, int files, std::size_t sectionBytes) {
    char pattern[] = "/tmp/quarvel-wissen-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    WriteChapters(folder, files, sectionBytes);
    using Clock = std::chrono::steady_clock;
    TFachwissen wissen(folder);
    const auto t0 = Clock::now();
    const int chapters = wissen.Count();
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::size_t sections = 0;
    for (const auto& k : wissen.Kapitel()) sections += k.Abschnitte.size();
    std::printf("%s: %d chapters, %zu sections loaded in %.1f ms\n", shape, chapters, sections, loadMs);
    std::vector<double> times;
    std::uint64_t answers = 1469598103934665603ULL;  // FNV-1a of all answers, to compare builds
    for (const auto& q : kQueries) {
        std::vector<double> perQuery;
        for (int round = 0; round < 7; ++round) {
            const auto s = Clock::now();
            const std::string answer = wissen.Suche(q, 5);
            perQuery.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
            if (answer.empty()) std::abort();
            if (round == 0)
                for (unsigned char c : answer) answers = (answers ^ c) * 1099511628211ULL;
        }
        std::sort(perQuery.begin(), perQuery.end());
        std::printf("  %-60s median %6.2f ms, worst %6.2f ms\n", q.c_str(), perQuery[perQuery.size() / 2], perQuery.back());
        times.insert(times.end(), perQuery.begin(), perQuery.end());
    }
    std::sort(times.begin(), times.end());
    std::printf("  search: median %.2f ms, worst %.2f ms over %zu queries; answers %016llx\n", times[times.size() / 2],
                times.back(), times.size(), static_cast<unsigned long long>(answers));
    fs::remove_all(folder);
    return times.back();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    Measure("one section of 20 KB a file", files, 1u << 30);
    Measure("sections of 2 KB", files, 2000);
    return 0;
}
