// The fake diZoruVezize worker as a program of its own, so the desktop program
// can be pointed at it by hand: prints the URL and the login, serves until killed.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

#include "tests/fakes/FakeMeetingProviders.h"
#include "tests/fakes/FakeWorker.h"

int main(int argc, char** argv) {
    int port = 0;
    std::string workerVersion;  // "--worker-version 9.9" makes the program offer its update
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--worker-version") workerVersion = argv[i + 1];
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server threads start, so they inherit it
    try {
        quarvel::fakes::TFakeWorker worker(port);
        if (!workerVersion.empty())
            worker.WithData([&](quarvel::fakes::TFakeWorkerData& d) { d.Version["worker"] = workerVersion; });
        std::cout << worker.BaseUrl() << std::endl;
        std::cerr << "Fake-Worker läuft. Anmeldung: " << quarvel::fakes::TFakeWorker::kUser << " / "
                  << quarvel::fakes::TFakeWorker::kPassword << std::endl;
        // Microsoft and Zoom stand-ins for the meeting tools: the program finds
        // them through these variables; their sign-in pages redirect at once.
        quarvel::fakes::TFakeMeetingProviders providers;
        std::cerr << "Anbieter für Besprechungen (für quarvel3 setzen):\n";
        for (const char* name : {"QUARVEL_MICROSOFT_LOGIN_BASE_URL", "QUARVEL_GRAPH_BASE_URL", "QUARVEL_ZOOM_OAUTH_BASE_URL",
                                 "QUARVEL_ZOOM_API_BASE_URL"})
            std::cerr << "  export " << name << "=" << providers.BaseUrl() << "\n";
        std::cerr << std::flush;
        int received = 0;
        sigwait(&signals, &received);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
