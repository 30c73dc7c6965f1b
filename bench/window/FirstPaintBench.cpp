// The program's own start to its first painted window, then its end: the
// figure run.sh sets beside a bare Qt window. It goes through the same entry as
// quarvel3 and links what quarvel3 links (no fakes, whose libraries the program
// never loads), with a settings folder that holds a saved connection, so the
// window opens on the chat page with its login card as on an everyday start.
//
//   first_paint_bench   (run.sh passes QUARVEL_STARTUP_STAMP and APPDATA, a
//                        folder kept across its rounds; the program prints its
//                        line on stderr)
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include "ui/window/ProgramEntry.h"

namespace {

// Ends the event loop after the first paint of any window. Installed as the
// application is built, before the program's own first-paint filter, so the
// program's filter sees the paint first and its line is queued before the end.
class TQuitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !FQueued && qobject_cast<QWidget*>(watched)) {
            FQueued = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool FQueued = false;
};

void InstallQuitAfterFirstPaint() { qApp->installEventFilter(new TQuitAfterFirstPaint(qApp)); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallQuitAfterFirstPaint)

int main(int argc, char** argv) {
    // run.sh names a folder that lives across its rounds: after the warm-up
    // run, each start finds its archive, log and settings in place, as every
    // start after the first does. Without one, a folder of this run's own.
    const char* given = std::getenv("APPDATA");
    char pattern[] = "/tmp/quarvel-first-paint-XXXXXX";
    const char* folder = given && *given ? given : mkdtemp(pattern);
    if (!folder) return 1;
    const std::filesystem::path appData(folder);
    const std::filesystem::path services = appData / "Quarvel3" / "services.ini";
    if (!std::filesystem::exists(services)) {
        std::filesystem::create_directories(services.parent_path());
        std::ofstream(services) << "[Service1]\nName=Akademie\nURL=http://127.0.0.1:9/api/v1/\n";
    }
    setenv("APPDATA", folder, 1);
    const int code = quarvel::RunQuarvel3(argc, argv);
    if (folder != given) {
        std::error_code ignored;
        std::filesystem::remove_all(appData, ignored);
    }
    return code;
}
