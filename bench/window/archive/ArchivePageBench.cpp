// The archive page over a large archive while a person types a search: the
// longest time the UI thread is busy with one event (a frame is 16 ms) and the
// time from the last keystroke to the shown list; then a person going through
// the rows with the keyboard, each row's detail shown as it is reached.
//
//   window_archive_page_bench [turns] [rounds]     (defaults 100000 and 3)
//
// Keys come every 120 ms (a quick typist); one scenario pauses half-way so
// that a listing is already running when the typing goes on. The longest
// event is given as the time on the clock and as the window thread's own CPU
// time (which other processes on a shared machine do not lengthen), with the
// event that took it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaEnum>
#include <QTest>
#include <QTimer>

#include <fmt/format.h>

#include "tests/window/ArchiveWait.h"
#include "bench/archive/ArchiveSeed.h"
#include "tests/fakes/TempFolder.h"
#include "ui/DrawingKit.h"
#include "ui/window/WindowArchive.h"
#include "ui/window/archive/ArchivePage.h"

using namespace quarvel;

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of this thread: other processes on a shared machine do not count.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Times every event the UI thread handles from the top of its loop.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (FDepth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --FDepth;
            return handled;
        }
        const auto start = TClock::now();
        const double cpuStart = CpuMs();
        // Read before the event is handled: a deferred delete frees it.
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char('/') +
                             QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type()));
        const bool handled = QApplication::notify(receiver, event);
        --FDepth;
        if (Measuring) {
            const double wall = Ms(TClock::now() - start);
            const double cpu = CpuMs() - cpuStart;
            if (wall > Longest) {
                Longest = wall;
                LongestWhat = what;
            }
            if (cpu > LongestCpu) {
                LongestCpu = cpu;
                LongestCpuWhat = what;
            }
        }
        return handled;
    }
    void Reset() {
        Longest = LongestCpu = 0;
        LongestWhat.clear();
        LongestCpuWhat.clear();
    }
    bool Measuring = false;
    double Longest = 0;
    double LongestCpu = 0;
    QString LongestWhat;
    QString LongestCpuWhat;

private:
    int FDepth = 0;
};

struct TScenario {
    const char* Name;
    const char* Word;
    int PauseAfter;  // keys before a 600 ms pause; 0 for none
};

struct TResult {
    double LongestBlockMs = 0;
    double LongestCpuMs = 0;
    QString What;  // the event of the longest CPU time
    double LatencyMs = 0;
    int Rows = 0;
};

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TResult TypeSearch(TTimedApplication& app, TArchivePage& page, const TScenario& s) {
    page.EditArchivSuche->clear();
    quarvel::testing::WaitArchiveListed(page, 60000);
    Wait(200);
    page.EditArchivSuche->setFocus();
    TResult result;
    TClock::time_point lastKey;
    bool shown = false;
    TClock::time_point shownAt;
    const std::string word = s.Word;
    const auto connection = QObject::connect(&page, &TArchivePage::ArchiveListShown, &page, [&] {
        if (page.EditArchivSuche->text().toStdString() == word) {
            // What is shown is painted before the time is taken.
            page.ListBoxArchiv->viewport()->repaint();
            page.LabelCountArchiv->repaint();
            shownAt = TClock::now();
            shown = true;
        }
    });
    app.Reset();
    app.Measuring = true;
    for (std::size_t i = 0; i < word.size(); ++i) {
        Wait(s.PauseAfter > 0 && static_cast<int>(i) == s.PauseAfter ? 600 : 120);
        QTest::keyClick(page.EditArchivSuche, word[i]);
        lastKey = TClock::now();
    }
    QElapsedTimer guard;
    guard.start();
    while (!shown && guard.elapsed() < 60000) app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    Wait(50);  // the paint that follows the answer counts as a block too
    app.Measuring = false;
    QObject::disconnect(connection);
    result.LongestBlockMs = app.Longest;
    result.LongestCpuMs = app.LongestCpu;
    result.What = app.LongestCpuWhat;
    result.LatencyMs = shown ? Ms(shownAt - lastKey) : -1;
    result.Rows = page.ListBoxArchiv->count();
    return result;
}

// The unfiltered list, its first row chosen, then Down every 120 ms through
// `steps` rows, End, Home: each row reached shows its detail.
TResult BrowseRows(TTimedApplication& app, TArchivePage& page, int steps) {
    page.EditArchivSuche->clear();
    quarvel::testing::WaitArchiveListed(page, 60000);
    page.ListBoxArchiv->setFocus();
    page.ListBoxArchiv->setCurrentRow(0);
    Wait(200);
    app.Reset();
    app.Measuring = true;
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(page.ListBoxArchiv, Qt::Key_Down);
        Wait(120);
    }
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home}) {
        QTest::keyClick(page.ListBoxArchiv, key);
        Wait(120);
    }
    Wait(200);  // a detail that comes beside the window is shown within this
    app.Measuring = false;
    TResult result;
    result.LongestBlockMs = app.Longest;
    result.LongestCpuMs = app.LongestCpu;
    result.What = app.LongestCpuWhat;
    result.Rows = page.ListBoxArchiv->count();
    page.ListBoxArchiv->setCurrentRow(-1);
    page.EditArchivSuche->setFocus();
    return result;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication app(argc, argv);
    UseEmbeddedFonts();

    fakes::TTempFolder tmp;
    const auto file = tmp.Path() / "archiv.db";
    {
        const auto start = TClock::now();
        TChatArchive archive(file);
        archive.Open();
        bench::SeedArchive(archive, turns);
        std::printf("Archiv mit %d Runden angelegt in %.0f ms (%.0f MB)\n", turns, Ms(TClock::now() - start),
                    std::filesystem::file_size(file) / 1e6);
    }
    {
        TChatArchive archive(file);
        archive.Open();
        for (const char* word : {"zauberwort", "rechnung", "gibtesnicht"}) {
            const auto start = TClock::now();
            const auto rows = archive.List(word, TArchivePage::kMaxRows).size();
            std::printf("Abfrage allein (ohne Abbildung): %-12s %4zu Zeilen %7.1f ms\n", word, rows,
                        Ms(TClock::now() - start));
        }
    }

    TArchiveContext context;
    context.IsActivePage = [] { return true; };
    TArchivePage page(context);
    page.EnsureBuilt();
    page.resize(1008, 760);
    page.show();
    TWindowArchive archive(file, page, {});
    archive.Start();
    quarvel::testing::WaitArchiveListed(page, 60000);

    const TScenario scenarios[] = {
        {"seltenes Wort", "zauberwort", 0},
        {"häufiges Wort", "rechnung", 0},
        {"kein Treffer", "gibtesnicht", 0},
        {"Pause nach 4 Tasten", "zauberwort", 4},
    };
    std::printf("%-22s %-12s %5s %26s %24s %26s  %s\n", "Fall", "Suche", "Zeilen", "längste Blockade (ms)",
                "davon CPU (ms)", "letzte Taste → Liste (ms)", "längstes Ereignis (CPU)");
    double worstBlock = 0;
    double worstCpu = 0;
    double worstLatency = 0;
    auto report = [&](const char* name, const char* word, const std::vector<TResult>& results) {
        std::vector<double> blocks;
        std::vector<double> cpus;
        std::vector<double> latencies;
        const TResult* longest = &results.front();
        for (const TResult& r : results) {
            blocks.push_back(r.LongestBlockMs);
            cpus.push_back(r.LongestCpuMs);
            latencies.push_back(r.LatencyMs);
            if (r.LongestCpuMs > longest->LongestCpuMs) longest = &r;
        }
        const double maxBlock = *std::max_element(blocks.begin(), blocks.end());
        const double maxCpu = *std::max_element(cpus.begin(), cpus.end());
        worstBlock = std::max(worstBlock, maxBlock);
        worstCpu = std::max(worstCpu, maxCpu);
        const double maxLatency = *std::max_element(latencies.begin(), latencies.end());
        worstLatency = std::max(worstLatency, maxLatency);
        const std::string latency =
            maxLatency < 0 ? std::string("-") : fmt::format("{:.0f} median, {:5.0f} max", Median(latencies), maxLatency);
        std::printf("%-22s %-12s %5d %6.1f median, %6.1f max %6.1f median, %6.1f max %26s  %s\n", name, word,
                    results.back().Rows, Median(blocks), maxBlock, Median(cpus), maxCpu, latency.c_str(),
                    longest->What.toStdString().c_str());
    };
    for (const TScenario& s : scenarios) {
        std::vector<TResult> results;
        for (int r = 0; r < rounds; ++r) results.push_back(TypeSearch(app, page, s));
        report(s.Name, s.Word, results);
    }
    {
        std::vector<TResult> results;
        for (int r = 0; r < rounds; ++r) results.push_back(BrowseRows(app, page, 15));
        for (TResult& r : results) r.LatencyMs = -1;
        report("Zeilen durchgehen", "", results);
    }
    std::printf("Ziel: Blockade < 16 ms: %s (%.1f ms, CPU %.1f ms); Ergebnis < 400 ms: %s (%.0f ms)\n",
                worstBlock < 16 ? "erreicht" : "verfehlt", worstBlock, worstCpu,
                worstLatency < 400 ? "erreicht" : "verfehlt", worstLatency);
    return 0;
}
