// The font configuration read beside the application's construction: the start
// waits for it, but never longer than its deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "ui/window/desktop/FontConfigWarmUp.h"

using namespace quarvel;
using namespace std::chrono_literals;

TEST(FontConfigWarmUp, TheStartGoesOnOnceTheWorkIsDoneAndItIsDoneOnce) {
    std::atomic<int> runs{0};
    TFontConfigWarmUp warmUp([&runs] {
        std::this_thread::sleep_for(30ms);
        ++runs;
    });
    EXPECT_TRUE(warmUp.Finish(10s));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(warmUp.Finish(0ms));  // a second wait finds it done
    EXPECT_EQ(runs.load(), 1);
}

TEST(FontConfigWarmUp, AStuckReadingHoldsTheStartNoLongerThanTheDeadline) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> ended;
    std::future<void> workEnded = ended.get_future();
    {
        TFontConfigWarmUp warmUp([released, &ended] {
            released.wait();
            ended.set_value();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(warmUp.Finish(100ms));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, 100ms);
        EXPECT_LT(waited, 5s);
    }  // its end neither waits for the work nor stops it
    release.set_value();
    EXPECT_EQ(workEnded.wait_for(10s), std::future_status::ready);
}
