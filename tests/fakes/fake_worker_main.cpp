// The fake diZoruVezize worker as a program of its own, so the desktop program
// can be pointed at it by hand: prints the URL and the login, serves until killed.
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/fakes/FakeMeetingProviders.h"
#include "tests/fakes/FakeProgram.h"
#include "tests/fakes/FakeWorker.h"
#include "tests/fakes/FakeWorkerMemory.h"

using namespace quarvel::fakes;

int main(int argc, char** argv) {
    const int port = std::atoi(OptionValue(argc, argv, "--port").c_str());
    // "--worker-version 9.9" makes the program offer its update.
    const std::string workerVersion = OptionValue(argc, argv, "--worker-version");
    // "--memory-unavailable <reason>": the worker keeps no memory, so the
    // program keeps its notes in archiv.db.
    const std::string memoryUnavailable = OptionValue(argc, argv, "--memory-unavailable");
    return ServeUntilStopped([&](const std::function<void()>& waitForStop) {
        TFakeWorker worker(port);
        if (!workerVersion.empty()) worker.WithData([&](TFakeWorkerData& d) { d.Version["worker"] = workerVersion; });
        if (!memoryUnavailable.empty())
            worker.WithData([&](TFakeWorkerData& d) { SetFakeMemoryAvailable(d, false, memoryUnavailable); });
        std::cout << worker.BaseUrl() << std::endl;
        std::cerr << "Fake-Worker läuft. Anmeldung: " << TFakeWorker::kUser << " / " << TFakeWorker::kPassword << std::endl;
        // Microsoft and Zoom stand-ins for the meeting tools: the program finds
        // them through these variables; their sign-in pages redirect at once.
        TFakeMeetingProviders providers;
        std::cerr << "Anbieter für Besprechungen (für quarvel3 setzen):\n";
        for (const char* name : {"QUARVEL_MICROSOFT_LOGIN_BASE_URL", "QUARVEL_GRAPH_BASE_URL", "QUARVEL_ZOOM_OAUTH_BASE_URL",
                                 "QUARVEL_ZOOM_API_BASE_URL"})
            std::cerr << "  export " << name << "=" << providers.BaseUrl() << "\n";
        std::cerr << std::flush;
        waitForStop();
    });
}
