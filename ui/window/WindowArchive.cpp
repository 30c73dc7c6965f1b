#include "ui/window/WindowArchive.h"

#include <chrono>
#include <mutex>
#include <utility>

#include <QMetaObject>
#include <QThread>

#include "archive/ArchiveKeeper.h"
#include "ui/window/archive/ArchivePage.h"

namespace quarvel {

namespace {

// How long a finished turn waits for its append to the journal before its answer is shown anyway.
constexpr std::chrono::milliseconds kTurnWrittenWait{2000};

}  // namespace

struct TWindowArchive::TGate {
    std::mutex Mutex;
    TArchiveKeeper* Keeper = nullptr;
};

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
    FGate = std::make_shared<TGate>();
    FGate->Keeper = FKeeper.get();
}

TWindowArchive::~TWindowArchive() {
    // The page stays a moment longer: it shows no archive from here on.
    FPage.ShowKeeper(nullptr);
    {
        // A turn inside its wait ends it first; the close has ended the journal, so that is short.
        const std::lock_guard lock(FGate->Mutex);
        FGate->Keeper = nullptr;
    }
    FKeeper.reset();
}

void TWindowArchive::Start() { FKeeper->Start(); }

TWindowArchive::TTurnKeeper TWindowArchive::TurnKeeper() const {
    return [gate = FGate](TArchiveEntry& entry) {
        const std::lock_guard lock(gate->Mutex);
        if (!gate->Keeper) return;
        entry.ID = 0;
        // Stored beside the window, after the turns that wait already. A disk
        // slower than the wait delays the answer no further; the turn is
        // written as soon as it can be.
        gate->Keeper->AddWritten(entry, std::chrono::steady_clock::now() + kTurnWrittenWait);
    };
}

}  // namespace quarvel
