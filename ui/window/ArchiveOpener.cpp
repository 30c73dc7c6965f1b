#include "ui/window/ArchiveOpener.h"

namespace quarvel {

TArchiveOpener::TArchiveOpener(std::filesystem::path fileName, TDone done) {
    FThread = std::thread([this, fileName = std::move(fileName), done = std::move(done)] {
        TArchiveOpening opening;
        try {
            auto archive = std::make_unique<TChatArchive>(fileName);
            archive->Open(&FCancel);
            opening.Count = archive->Count();
            // From here on the archive is used from the window's thread, where a
            // lock is waited for as usual.
            archive->Connection()->SetLockWait(nullptr);
            opening.Archive = std::move(archive);
        } catch (...) {
            opening.Failure = std::current_exception();
        }
        if (!FCancel.load()) done(std::move(opening));
    });
}

TArchiveOpener::~TArchiveOpener() {
    FCancel.store(true);
    FThread.join();
}

}  // namespace quarvel
