#include "tests/fakes/FakeWorker.h"
#include "tests/fakes/FakeWorkerMemory.h"

namespace quarvel::fakes {

// Areas of the worker that live in files of their own register their routes here,
// one call each, so that every TFakeWorker answers them.
void RegisterFakeWorkerExtensions(TFakeWorker& worker) { RegisterFakeMemoryRoutes(worker); }

}  // namespace quarvel::fakes
