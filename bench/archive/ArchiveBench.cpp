// Archive search while typing: List with a filter over 100,000 turns (answers
// of 1 to 4 KB), 500 rows at most, and the cost of Add after a turn.
#include <benchmark/benchmark.h>

#include <random>

#include "common/Sqlite.h"
#include "conversation/ChatArchive.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

namespace {

constexpr int kTurns = 100000;

const char* const kWords[] = {
    "Kurs",     "Teilnehmer", "Termin",   "Vertrag",  "Rechnung", "Dozent",   "Raum",      "Anmeldung",
    "Excel",    "Word",       "Seminar",  "Mai",      "Juni",     "offen",    "bezahlt",   "Gruppe",
    "Zertifikat", "Prüfung",  "Schulung", "Standort", "Kunde",    "Angebot",  "Buchung",   "Warteliste",
    "und",      "der",        "die",      "das",      "mit",      "für",      "im",        "am",
};

std::string Words(std::mt19937& rng, std::size_t bytes) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string out;
    out.reserve(bytes + 16);
    while (out.size() < bytes) {
        out += kWords[pick(rng)];
        out += (rng() % 12 == 0) ? "\n" : " ";
    }
    return out;
}

TArchiveEntry MakeTurn(std::mt19937& rng, int i) {
    TArchiveEntry e;
    e.Zeit = std::chrono::system_clock::now();
    e.GespraechID = "g-" + std::to_string(i / 5);
    e.Frage = Words(rng, 40 + rng() % 120);
    e.Antwort = Words(rng, 1024 + rng() % 3072);
    if (i % 10000 == 4321) e.Antwort += " Zauberwort";  // ten rare hits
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

struct TArchiveFixture {
    fakes::TTempFolder tmp;
    TChatArchive archive{tmp.Path() / "archiv.db"};
    TArchiveFixture() {
        archive.Open();
        std::mt19937 rng(42);
        TSqliteTransaction transaction(*archive.Connection());  // generation only
        for (int i = 0; i < kTurns; ++i) archive.Add(MakeTurn(rng, i));
        transaction.Commit();
    }
};

TArchiveFixture& Fixture() {
    static TArchiveFixture fixture;
    return fixture;
}

void BM_ListFilter(benchmark::State& state, const char* filter) {
    TChatArchive& archive = Fixture().archive;
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = archive.List(filter, 500).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_ListFilter, no_filter, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFilter, common_word, "rechnung")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFilter, rare_word, "zauberwort")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFilter, file_name, "liste_9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFilter, no_hit, "gibtesnicht")->Unit(benchmark::kMillisecond);

// Not what the program does: the figure for a trigram index (FTS5) as a
// pre-filter, with the LIKE test kept for the exact meaning of the filter.
void EnsureTrigramIndex(TSqliteDatabase& db) {
    static bool built = false;
    if (built) return;
    db.Execute(
        "CREATE VIRTUAL TABLE IF NOT EXISTS archiv_suche USING fts5(frage, antwort, dateien, content='archiv', "
        "content_rowid='id', tokenize='trigram');"
        "INSERT INTO archiv_suche(archiv_suche) VALUES ('rebuild')");
    built = true;
}

void BM_ListTrigram(benchmark::State& state, const char* filter) {
    TSqliteDatabase& db = *Fixture().archive.Connection();
    EnsureTrigramIndex(db);
    std::size_t rows = 0;
    const std::string like = std::string("%") + filter + "%";
    const std::string match = std::string("\"") + filter + "\"";
    for (auto _ : state) {
        TSqliteStatement q = db.Prepare(
            "SELECT a.* FROM archiv_suche s JOIN archiv a ON a.id = s.rowid WHERE archiv_suche MATCH :m AND "
            "(a.frage LIKE :f OR a.antwort LIKE :f OR a.dateien LIKE :f) ORDER BY s.rowid DESC LIMIT 500");
        q.Bind(":m", match).Bind(":f", like);
        rows = 0;
        while (q.Step()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_ListTrigram, common_word, "rechnung")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListTrigram, rare_word, "zauberwort")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListTrigram, no_hit, "gibtesnicht")->Unit(benchmark::kMillisecond);

void BM_Add(benchmark::State& state) {
    TChatArchive& archive = Fixture().archive;
    std::mt19937 rng(7);
    int i = kTurns;
    for (auto _ : state) benchmark::DoNotOptimize(archive.Add(MakeTurn(rng, i++)));
}
BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond)->Iterations(200);

// Add when the trigram index above is kept up to date by a trigger.
void BM_AddIndexed(benchmark::State& state) {
    TChatArchive& archive = Fixture().archive;
    EnsureTrigramIndex(*archive.Connection());
    archive.Connection()->Execute(
        "CREATE TRIGGER IF NOT EXISTS archiv_suche_neu AFTER INSERT ON archiv BEGIN "
        "INSERT INTO archiv_suche(rowid, frage, antwort, dateien) VALUES (new.id, new.frage, new.antwort, "
        "new.dateien); END");
    std::mt19937 rng(8);
    int i = 2 * kTurns;
    for (auto _ : state) benchmark::DoNotOptimize(archive.Add(MakeTurn(rng, i++)));
}
BENCHMARK(BM_AddIndexed)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
