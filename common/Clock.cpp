/*
 * Supplies the real clock and sleeper behind IClock and ISleeper as function-local statics, made
 * on the first call and then shared by every caller, and turns a time point into local wall-clock
 * text.
 */
#include "common/Clock.h"

#include <algorithm>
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
    void SleepMs(int milliseconds, const std::atomic<bool>& stop) override {
        // The stop flag is a plain store from another thread: looked at in short slices.
        constexpr auto kSlice = std::chrono::milliseconds(20);
        // The end comes from the steady clock, so a change of the system time neither stretches
        // nor cuts the wait; zero or a negative count returns at the first check, without
        // sleeping.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!stop.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) return;
            // Each slice is at most 20 ms and never runs past the end: a 50 ms wait sleeps 20, 20,
            // then 10.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
        }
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
