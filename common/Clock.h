#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace quarvel {

using TDateTime = std::chrono::system_clock::time_point;

// Time stamps come from a clock that tests replace, so outputs with dates can be
// compared; retry waits go through a sleeper that tests replace, so they don't sleep.
class IClock {
public:
    virtual ~IClock() = default;
    virtual TDateTime Now() const = 0;
};

class ISleeper {
public:
    virtual ~ISleeper() = default;
    // Waits the given time, or less when `stop` becomes true meanwhile: a cancelled
    // turn must not sit out a retry wait.
    virtual void SleepMs(int milliseconds, const std::atomic<bool>& stop) = 0;
};

IClock& SystemClock();
ISleeper& ThreadSleeper();

// "yyyy-mm-dd hh:nn:ss" in local time.
std::string FormatLocalDateTime(TDateTime when);

}  // namespace quarvel
