/*
 * Runs the work on its own thread with a cancel flag, which the destructor raises before joining.
 */
#include "common/LockWaitThread.h"

namespace quarvel {

TLockWaitThread::TLockWaitThread(TWork work)
    : FThread([this, work = std::move(work)] {
          work(FCancel);
          FFinished.store(true);
      }) {}

TLockWaitThread::~TLockWaitThread() {
    FCancel.store(true);
    FThread.join();
}

}  // namespace quarvel
