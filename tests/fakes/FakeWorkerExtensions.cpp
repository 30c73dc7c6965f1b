#include "tests/fakes/FakeWorker.h"

namespace quarvel::fakes {

// Areas of the worker that live in files of their own register their routes here,
// one call each, so that every TFakeWorker answers them.
void RegisterFakeWorkerExtensions(TFakeWorker& /*worker*/) {}

}  // namespace quarvel::fakes
