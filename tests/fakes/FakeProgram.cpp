/*
 * Shares option parsing and the wait for shutdown among the fake programs. The stop wait blocks in
 * sigwait until SIGINT or SIGTERM arrives.
 */
#include "tests/fakes/FakeProgram.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <pthread.h>

namespace quarvel::fakes {

std::string OptionValue(int argc, char** argv, const std::string& name) {
    // The first match wins, and a name given as the last argument, with no value after it, is
    // ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i]) return argv[i + 1];
    return {};
}

int ServeUntilStopped(const std::function<void(const std::function<void()>& waitForStop)>& serve) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server threads start, so they inherit it
    try {
        serve([&signals] {
            int received = 0;
            // The signals are blocked, so they arrive here instead of ending the process, and the
            // first one returns.
            sigwait(&signals, &received);
        });
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace quarvel::fakes
