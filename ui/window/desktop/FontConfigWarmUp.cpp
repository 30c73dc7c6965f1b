#include "ui/window/desktop/FontConfigWarmUp.h"

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace quarvel {

struct TFontConfigWarmUp::TState {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
};

namespace {

// Qt's GUI library brings fontconfig in at the program's start; looked up among
// the loaded libraries, so that a Qt built without it costs nothing.
void InitialiseFontConfig() {
    using TFcInit = int (*)();
    if (auto init = reinterpret_cast<TFcInit>(dlsym(RTLD_DEFAULT, "FcInit"))) init();
}

}  // namespace

TFontConfigWarmUp::TFontConfigWarmUp() : TFontConfigWarmUp(InitialiseFontConfig) {}

TFontConfigWarmUp::TFontConfigWarmUp(std::function<void()> work) : FState(std::make_shared<TState>()) {
    // Detached, so that a wait past the deadline never becomes a join; the
    // state outlives whichever of the two ends last.
    try {
        std::thread([state = FState, work = std::move(work)] {
            work();
            const std::lock_guard lock(state->Mutex);
            state->Finished = true;
            state->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: Qt reads the configuration itself, as always.
        FState->Finished = true;
    }
}

bool TFontConfigWarmUp::Finish(std::chrono::milliseconds deadline) {
    std::unique_lock lock(FState->Mutex);
    return FState->Done.wait_for(lock, deadline, [this] { return FState->Finished; });
}

}  // namespace quarvel
