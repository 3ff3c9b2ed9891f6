/*
 * Exercises an event whose successful wait uses up its signal, with timed waits on one thread and
 * with a second thread that sets it.
 */
#include "platform/sync/Event.h"

#include <gtest/gtest.h>
#include <thread>

TEST(AutoResetEvent, SignalIsConsumedByOneWait) {
    AutoResetEvent event;
    EXPECT_FALSE(event.Wait(1));
    event.Set();
    EXPECT_TRUE(event.Wait(1));
    EXPECT_FALSE(event.Wait(1)) << "auto-reset: the first wait consumed the signal";
}

TEST(AutoResetEvent, ResetWithdrawsAnUnconsumedSignal) {
    AutoResetEvent event;
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Wait(1));
}

TEST(AutoResetEvent, WaitWakesWhenAnotherThreadSets) {
    AutoResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    // The 5000 is only an upper limit: a woken wait returns early.
    EXPECT_TRUE(event.Wait(5000));
    setter.join();
}
