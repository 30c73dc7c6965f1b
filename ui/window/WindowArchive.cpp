#include "ui/window/WindowArchive.h"

#include <utility>

#include <QMetaObject>
#include <QThread>

#include "archive/ArchiveKeeper.h"
#include "ui/window/archive/ArchivePage.h"

namespace quarvel {

TWindowArchive::TWindowArchive(const std::filesystem::path& fileName, TArchivePage& page, TLog log, int listerParts)
    : FPage(page) {
    FKeeper = std::make_unique<TArchiveKeeper>(
        fileName,
        [&page, log = std::move(log)](const std::string& line) {
            if (!log) return;
            // The close's own lines come on the page's thread, when no event is handled any more.
            if (QThread::currentThread() == page.thread()) log(line);
            else QMetaObject::invokeMethod(&page, [log, line] { log(line); }, Qt::QueuedConnection);
        },
        [&page] { page.KeeperNotice(); }, listerParts);
    FPage.ShowKeeper(FKeeper.get());
}

TWindowArchive::~TWindowArchive() {
    // The page stays a moment longer: it shows no archive from here on.
    FPage.ShowKeeper(nullptr);
    FKeeper.reset();
}

void TWindowArchive::Start() { FKeeper->Start(); }

}  // namespace quarvel
