// Archive search while typing: List with a filter over 100,000 turns (answers
// of 1 to 4 KB), 500 rows at most, and the cost of Add after a turn.
#include <benchmark/benchmark.h>

#include <random>

#include "common/Sqlite.h"
#include "archive/ChatArchive.h"
#include "bench/archive/ArchiveSeed.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

namespace {

constexpr int kTurns = 100000;

// Member order makes tmp exist before archive is built from its path; the folder goes away with
// the fixture.
struct TArchiveFixture {
    fakes::TTempFolder tmp;
    TChatArchive archive{tmp.Path() / "archiv.db"};
    TArchiveFixture() {
        archive.Open();
        bench::SeedArchive(archive, kTurns);
    }
};

TArchiveFixture& Fixture() {
    // A function-local static seeds the archive once, on first use, so all benchmarks share it and
    // rows added by BM_Add stay for the ones that follow.
    static TArchiveFixture fixture;
    return fixture;
}

void BM_ListFilter(benchmark::State& state, const char* filter) {
    TChatArchive& archive = Fixture().archive;
    std::size_t rows = 0;
    // Every iteration returns the same rows, so the count of the last one is reported.
    for (auto _ : state) {
        rows = archive.List(filter, 500).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
// The empty filter gives the cost without any LIKE test.
BENCHMARK_CAPTURE(BM_ListFilter, no_filter, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFilter, common_word, "rechnung")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFilter, rare_word, "zauberwort")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFilter, file_name, "liste_9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFilter, no_hit, "gibtesnicht")->Unit(benchmark::kMillisecond);

// Not what the program does: the figure for a trigram index (FTS5) as a
// pre-filter, with the LIKE test kept for the exact meaning of the filter.
void EnsureTrigramIndex(TSqliteDatabase& db) {
    // The flag keeps the rebuild to once per process, since both trigram benchmarks and
    // BM_AddIndexed call this on the shared connection.
    static bool built = false;
    if (built) return;
    // "rebuild" fills the external-content index from the rows already in archiv; without it MATCH
    // would find none of the seeded turns.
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
    // Quoting makes the filter one FTS5 phrase, so its letters are searched as trigrams and not
    // read as query syntax.
    const std::string match = std::string("\"") + filter + "\"";
    for (auto _ : state) {
        // Preparing inside the loop counts in every iteration, as List also prepares its query on
        // each call.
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
    // i continues after the seeded turns, so new turns get new conversation ids and file names.
    int i = kTurns;
    for (auto _ : state) benchmark::DoNotOptimize(archive.Add(bench::ArchiveTurn(rng, i++)));
}
BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond)->Iterations(200);

// Add when the trigram index above is kept up to date by a trigger.
void BM_AddIndexed(benchmark::State& state) {
    TChatArchive& archive = Fixture().archive;
    EnsureTrigramIndex(*archive.Connection());
    // The trigger stays on the shared archive after this benchmark, so any later Add also writes
    // the index.
    archive.Connection()->Execute(
        "CREATE TRIGGER IF NOT EXISTS archiv_suche_neu AFTER INSERT ON archiv BEGIN "
        "INSERT INTO archiv_suche(rowid, frage, antwort, dateien) VALUES (new.id, new.frage, new.antwort, "
        "new.dateien); END");
    std::mt19937 rng(8);
    // Starting at twice kTurns keeps these turns apart from BM_Add's.
    int i = 2 * kTurns;
    for (auto _ : state) benchmark::DoNotOptimize(archive.Add(bench::ArchiveTurn(rng, i++)));
}
BENCHMARK(BM_AddIndexed)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
