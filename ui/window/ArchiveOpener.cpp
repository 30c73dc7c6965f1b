#include "ui/window/ArchiveOpener.h"

namespace quarvel {

TArchiveOpener::TArchiveOpener(std::filesystem::path fileName, TDone done)
    : FThread([fileName = std::move(fileName), done = std::move(done)](const std::atomic<bool>& cancelWait) {
          TArchiveOpening opening;
          try {
              auto archive = std::make_unique<TChatArchive>(fileName);
              archive->Open(&cancelWait);
              opening.Count = archive->Count();
              // From here on the archive is used from the window's thread, where a
              // lock is waited for as usual.
              archive->Connection()->SetLockWait(nullptr);
              opening.Archive = std::move(archive);
          } catch (...) {
              opening.Failure = std::current_exception();
          }
          if (!cancelWait.load()) done(std::move(opening));
      }) {}

}  // namespace quarvel
