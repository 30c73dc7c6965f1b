#include "tests/fakes/FakeWorker.h"

namespace quarvel::fakes {

void RegisterFakeDomainRoutes(TFakeWorker& /*worker*/) {}

}  // namespace quarvel::fakes
