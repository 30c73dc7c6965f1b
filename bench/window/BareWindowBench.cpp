// The yardstick of the start-up figures: a bare Qt window of the main window's
// size, timed the same way from the process start to its first paint, so that
// run.sh can say how much more the real window costs on the same machine and
// platform.
//
//   bare_window_bench   (run.sh passes QUARVEL_STARTUP_STAMP)
#include <cstdio>
#include <string>

#include <QApplication>
#include <QWidget>

#include "bench/BenchMemory.h"
#include "ui/window/desktop/FirstPaint.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quarvel3"));
    window.resize(1240, 840);
    quarvel::OnFirstPaint(&window, [] {
        std::printf("erstes Fenster nach %.1f ms (Prozessor %.1f ms), %ld KiB resident\n",
                    quarvel::MillisecondsSinceStartupStamp(), quarvel::ProcessCpuMilliseconds(), quarvel::bench::StatusKb("VmRSS:"));
        std::fflush(stdout);
        QApplication::quit();
    });
    window.show();
    return QApplication::exec();
}
