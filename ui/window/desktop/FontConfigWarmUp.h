#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace quarvel {

// Reads the system's font configuration on a thread of its own while the
// application is being built. The first text the window lays out needs it, and
// read on the window's thread it was a tenth of the start: fontconfig parses
// its configuration files and maps its caches, which needs no Qt and so can run
// beside the connection to the display. Where Qt reads fonts some other way,
// nothing is done.
class TFontConfigWarmUp {
public:
    TFontConfigWarmUp();
    // For tests: the work to do instead of fontconfig's set-up.
    explicit TFontConfigWarmUp(std::function<void()> work);
    TFontConfigWarmUp(const TFontConfigWarmUp&) = delete;
    TFontConfigWarmUp& operator=(const TFontConfigWarmUp&) = delete;

    // Waits for the work, at most `deadline`; true when it is done. After the
    // deadline the thread is left to finish alone: fontconfig sets itself up
    // once whoever comes first, so Qt's own call is then merely slower.
    bool Finish(std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

private:
    struct TState;
    std::shared_ptr<TState> FState;
};

}  // namespace quarvel
