// The window's thread while another program holds archiv.db locked and another
// holds the settings folder's lock (a copy stalled inside a rewrite): turns end
// and are handed to the archive, then the program closes. Reports the longest
// time the window's thread was kept from its events per turn, and how long the
// close took (its deadline is 3 s).
//
//   window_archive_lock_bench [turns] [lock]     (defaults 5 and EXCLUSIVE; or IMMEDIATE)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "tests/fakes/FolderLockHolder.h"
#include "tests/window/ArchiveWait.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "tests/fakes/TempFolder.h"
#include "ui/window/WindowArchive.h"
#include "ui/window/archive/ArchivePage.h"

using namespace quarvel;

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Handles events for ms and returns the longest gap between two of them.
double LongestGap(int ms) {
    double longest = 0;
    auto last = TClock::now();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = TClock::now();
        longest = std::max(longest, Ms(now - last));
        last = now;
    });
    tick.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* kind = argc > 2 ? argv[2] : "EXCLUSIVE";
    fakes::TTempFolder tmp;
    const std::filesystem::path file = tmp.Path() / "archiv.db";
    {
        TChatArchive archive(file);
        archive.Open();
    }
    TArchiveContext context;
    context.IsActivePage = [] { return true; };
    TArchivePage page(context);
    page.EnsureBuilt();
    TWindowArchive archive(file, page, {});
    archive.Start();
    quarvel::testing::WaitArchiveListed(page, 20000);

    fakes::TSqliteLockHolder lock(file, kind);
    fakes::TFolderLockHolder folderLock(tmp.Path());
    if (!lock.Held() || !folderLock.Held()) {
        std::fprintf(stderr, "Die Sperre kam nicht zustande.\n");
        return 1;
    }
    double worstTurn = 0;
    std::vector<std::thread> turnThreads;  // a turn keeps its row on its own thread, as in the window
    for (int i = 0; i < turns; ++i) {
        TArchiveEntry e;
        e.Frage = "Frage " + std::to_string(i + 1);
        e.Antwort = "Antwort";
        const auto start = TClock::now();
        page.StampArchiveEntry(e);
        turnThreads.emplace_back([keep = archive.TurnKeeper(), e]() mutable { keep(e); });
        const double call = Ms(TClock::now() - start);
        // The turn's end and what follows it on the window's thread, for as long as SQLite's busy time.
        worstTurn = std::max({worstTurn, call, LongestGap(turns > 1 ? 1200 : 5500)});
    }
    for (std::thread& t : turnThreads) t.join();
    const auto closeStart = TClock::now();
    const std::size_t kept = archive.Keeper().Flush(closeStart + std::chrono::milliseconds(3000));
    const double close = Ms(TClock::now() - closeStart);
    std::printf("window_archive_lock_bench: %d Züge unter BEGIN %s, der Ordner gesperrt\n", turns, kind);
    std::printf("  längste Blockade des Fensterfadens je Zug: %.1f ms (Ziel < 50 ms)\n", worstTurn);
    std::printf("  Schließen: %.0f ms (Ziel < 3200 ms), %zu %s für den nächsten Start aufbewahrt\n", close, kept,
                kept == 1 ? "Eintrag" : "Einträge");
    return 0;
}
