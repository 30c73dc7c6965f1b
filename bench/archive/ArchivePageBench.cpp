// The archive page over a large archive while a person types a search: the
// longest time the UI thread is busy with one event (a frame is 16 ms) and the
// time from the last keystroke to the shown list.
//
//   archive_page_bench [turns] [rounds]     (defaults 100000 and 3)
//
// Keys come every 120 ms (a quick typist); one scenario pauses half-way so
// that a listing is already running when the typing goes on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "bench/archive/ArchiveSeed.h"
#include "tests/fakes/TempFolder.h"
#include "ui/DrawingKit.h"
#include "ui/window/ArchivePage.h"

using namespace quarvel;

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times every event the UI thread handles from the top of its loop.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Only the outermost notify is timed: an event delivered while another is handled runs inside
    // the outer one's time, and the depth counter keeps it from being measured on its own as well.
    bool notify(QObject* receiver, QEvent* event) override {
        if (FDepth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --FDepth;
            return handled;
        }
        const auto start = TClock::now();
        const bool handled = QApplication::notify(receiver, event);
        --FDepth;
        // Longest keeps the worst single event since it was last set to 0, and only while
        // Measuring is on.
        if (Measuring) Longest = std::max(Longest, Ms(TClock::now() - start));
        return handled;
    }
    bool Measuring = false;
    double Longest = 0;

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
    double LatencyMs = 0;
    int Rows = 0;
};

// A local event loop keeps the UI thread handling events, so timers, listings and paints go on
// during the wait instead of being held up as by a sleep.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TResult TypeSearch(TTimedApplication& app, TArchivePage& page, const TScenario& s) {
    // Clearing the field starts an unfiltered listing; waiting for it and a further 200 ms keeps
    // that work out of the timed part.
    page.EditArchivSuche->clear();
    page.WaitListed(60000);
    Wait(200);
    page.EditArchivSuche->setFocus();
    TResult result;
    TClock::time_point lastKey;
    bool shown = false;
    TClock::time_point shownAt;
    const std::string word = s.Word;
    // Only the listing for the whole word counts, so lists shown for earlier prefixes while typing
    // are ignored.
    const auto connection = QObject::connect(&page, &TArchivePage::ArchiveListShown, &page, [&] {
        if (page.EditArchivSuche->text().toStdString() == word) {
            // What is shown is painted before the time is taken.
            page.ListBoxArchiv->viewport()->repaint();
            page.LabelCountArchiv->repaint();
            shownAt = TClock::now();
            shown = true;
        }
    });
    app.Longest = 0;
    app.Measuring = true;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // With PauseAfter 4 and "zauberwort", keys 0 to 3 come 120 ms apart, the wait before key 4
        // is 600 ms, then 120 ms again.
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
    // -1 marks a run whose final list was not shown within the guard time.
    result.LatencyMs = shown ? Ms(shownAt - lastKey) : -1;
    result.Rows = page.ListBoxArchiv->count();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Both arguments are at least 1, so every scenario has results for the sort and maximum below.
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // The offscreen platform lets the page run without a display unless the caller chose another
    // platform.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication app(argc, argv);
    RegisterEmbeddedFonts();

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
        // Times List alone with the page's row limit, a baseline for the latency seen through the
        // page.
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
    page.resize(1008, 760);
    page.show();
    // OpenArchive starts the first, unfiltered listing; waiting here keeps it out of the first
    // scenario.
    page.OpenArchive(file);
    page.WaitListed(60000);

    const TScenario scenarios[] = {
        {"seltenes Wort", "zauberwort", 0},
        {"häufiges Wort", "rechnung", 0},
        {"kein Treffer", "gibtesnicht", 0},
        {"Pause nach 4 Tasten", "zauberwort", 4},
    };
    std::printf("%-22s %-12s %5s %22s %26s\n", "Fall", "Suche", "Zeilen", "längste Blockade (ms)",
                "letzte Taste → Liste (ms)");
    double worstBlock = 0;
    double worstLatency = 0;
    for (const TScenario& s : scenarios) {
        std::vector<double> blocks;
        std::vector<double> latencies;
        int rows = 0;
        for (int r = 0; r < rounds; ++r) {
            const TResult result = TypeSearch(app, page, s);
            blocks.push_back(result.LongestBlockMs);
            latencies.push_back(result.LatencyMs);
            rows = result.Rows;
        }
        // After sorting, the middle element is the median and the last the maximum; a -1 from a
        // missed list sorts first.
        std::sort(latencies.begin(), latencies.end());
        const double maxBlock = *std::max_element(blocks.begin(), blocks.end());
        worstBlock = std::max(worstBlock, maxBlock);
        worstLatency = std::max(worstLatency, latencies.back());
        std::printf("%-22s %-12s %5d %14.1f (max) %12.0f median, %5.0f max\n", s.Name, s.Word, rows, maxBlock,
                    latencies[latencies.size() / 2], latencies.back());
    }
    // The targets are one 16 ms frame for any single event and 400 ms from the last key to the
    // shown list.
    std::printf("Ziel: Blockade < 16 ms: %s (%.1f ms); Ergebnis < 400 ms: %s (%.0f ms)\n",
                worstBlock < 16 ? "erreicht" : "verfehlt", worstBlock, worstLatency < 400 ? "erreicht" : "verfehlt",
                worstLatency);
    return 0;
}
