#pragma once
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
    virtual void SleepMs(int milliseconds) = 0;
};

IClock& SystemClock();
ISleeper& ThreadSleeper();

// "yyyy-mm-dd hh:nn:ss" in local time.
std::string FormatLocalDateTime(TDateTime when);

}  // namespace quarvel
