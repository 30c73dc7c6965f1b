#include "common/Clock.h"

#include <ctime>
#include <fmt/format.h>
#include <thread>

namespace quarvel {

namespace {
class TSystemClock final : public IClock {
public:
    TDateTime Now() const override { return std::chrono::system_clock::now(); }
};
class TThreadSleeper final : public ISleeper {
public:
    void SleepMs(int milliseconds) override {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};
}  // namespace

IClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}

ISleeper& ThreadSleeper() {
    static TThreadSleeper sleeper;
    return sleeper;
}

std::string FormatLocalDateTime(TDateTime when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

}  // namespace quarvel
