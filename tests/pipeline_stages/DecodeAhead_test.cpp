#include "pipeline/DecodeAhead.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Picture {
    size_t index = 0;
    bool stopped = false;
};

// Counts the decodes running at once.
struct Activity {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};

    void begin() {
        ++started;
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void end() {
        --running;
        ++ended;
    }
};

DecodeAhead<Picture>::Work Work(Activity& activity, uint64_t bytesEach,
                                std::function<void(size_t, std::stop_token)> body = {}) {
    return {[&activity, body, bytesEach](size_t index, std::stop_token stop,
                                         const DecodeAhead<Picture>::Reserve& reserve) {
                if (!reserve(bytesEach)) {
                    return Picture{index, true};
                }
                activity.begin();
                if (body) {
                    body(index, stop);
                }
                activity.end();
                return Picture{index, stop.stop_requested()};
            },
            [bytesEach](const Picture&) { return bytesEach; },
            {},
            {}};
}

class DecodeAheadJobs : public ::testing::TestWithParam<int> {};

TEST_P(DecodeAheadJobs, ResultsComeInPictureOrderWhateverOrderTheyFinishIn) {
    Activity activity;
    std::mt19937 random(GetParam());
    std::vector<int> delays(60);
    for (int& delay : delays) {
        delay = static_cast<int>(random() % 3);
    }
    std::stop_source run;
    DecodeAhead<Picture> ahead(delays.size(), GetParam(), 1 << 20,
                               Work(activity, 1,
                                    [&](size_t index, std::stop_token) {
                                        std::this_thread::sleep_for(
                                            std::chrono::milliseconds(delays[index]));
                                    }),
                               run.get_token());
    for (size_t i = 0; i < delays.size(); ++i) {
        Picture* picture = ahead.Wait(i);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->index, i);
        ahead.Done(i);
    }
    EXPECT_EQ(activity.started.load(), 60);
    if (GetParam() == 1) {
        EXPECT_EQ(activity.most.load(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, DecodeAheadJobs, ::testing::Values(1, 2, 8));

TEST(DecodeAhead, SeveralPicturesDecodeAtOnce) {
    // Pictures 0 and 1 each finish only once two pictures have been decoding at once: with
    // one picture at a time that would never happen (the wait is bounded so a fault cannot
    // hang the suite). Both wait, since either may be the first to start: a picture that
    // started and ended before the other began would leave nothing to overlap with.
    Activity activity;
    std::stop_source run;
    DecodeAhead<Picture> ahead(4, 4, 1 << 20,
                               Work(activity, 1,
                                    [&](size_t index, std::stop_token) {
                                        if (index < 2) {
                                            WaitFor([&] { return activity.most.load() >= 2; });
                                        }
                                    }),
                               run.get_token());
    ASSERT_NE(ahead.Wait(0), nullptr);
    EXPECT_GE(activity.started.load(), 2);
    EXPECT_GE(activity.most.load(), 2);
}

TEST(DecodeAhead, TheBudgetBoundsWhatIsInFlightAndHeld) {
    Activity activity;
    std::stop_source run;
    DecodeAhead<Picture> ahead(40, 8, 30,
                               Work(activity, 10,
                                    [](size_t, std::stop_token) {
                                        std::this_thread::sleep_for(1ms);
                                    }),
                               run.get_token());
    for (size_t i = 0; i < 40; ++i) {
        ASSERT_NE(ahead.Wait(i), nullptr);
        std::this_thread::sleep_for(1ms); // a slow loop: the workers run into the budget
        ahead.Done(i);
    }
    EXPECT_LE(ahead.PeakReservedBytes(), 30u);
    EXPECT_LE(activity.most.load(), 3);
}

// Workers start as the loop needs them. A loop that never finds its picture unfinished
// (held up elsewhere, as by its encoder) keeps one worker and one picture in flight; a
// loop that keeps waiting gets more, up to the jobs, and never more pictures in flight
// than one per worker, the one it holds counted.
TEST(DecodeAhead, WorkersStartOnlyWhileTheLoopWaitsForThem) {
    {
        Activity activity;
        std::stop_source run;
        DecodeAhead<Picture> ahead(30, 8, 1 << 20, Work(activity, 10), run.get_token());
        for (size_t i = 0; i < 30; ++i) {
            ASSERT_TRUE(WaitFor([&] { return ahead.Finished(i); }));
            ASSERT_NE(ahead.Wait(i), nullptr);
            ahead.Done(i);
        }
        EXPECT_EQ(ahead.Workers(), 1u);
        EXPECT_LE(ahead.PeakReservedBytes(), 10u);
    }
    {
        Activity activity;
        std::stop_source run;
        DecodeAhead<Picture> ahead(40, 8, 1 << 20,
                                   Work(activity, 10,
                                        [](size_t, std::stop_token) {
                                            std::this_thread::sleep_for(2ms);
                                        }),
                                   run.get_token());
        for (size_t i = 0; i < 40; ++i) {
            ASSERT_NE(ahead.Wait(i), nullptr);
            ahead.Done(i);
        }
        EXPECT_GT(ahead.Workers(), 1u);
        EXPECT_LE(ahead.Workers(), 8u);
        EXPECT_LE(ahead.PeakReservedBytes(), ahead.Workers() * 10);
    }
}

// The window widens while the loop waits and narrows again once the loop, held up, keeps
// finding pictures decoded ahead of it.
TEST(DecodeAhead, TheWindowNarrowsWhenPicturesWaitForTheLoop) {
    Activity activity;
    std::stop_source run;
    constexpr size_t Slow = 30;
    constexpr size_t Count = Slow + 100;
    DecodeAhead<Picture> ahead(Count, 8, 1 << 20,
                               Work(activity, 1,
                                    [](size_t index, std::stop_token) {
                                        if (index < Slow) {
                                            std::this_thread::sleep_for(2ms);
                                        }
                                    }),
                               run.get_token());
    for (size_t i = 0; i < Slow; ++i) {
        ASSERT_NE(ahead.Wait(i), nullptr);
        ahead.Done(i);
    }
    EXPECT_GT(ahead.Window(), 1u);
    for (size_t i = Slow; i < Count; ++i) {
        // Everything the window allows is decoded before the loop looks.
        const size_t claimable = std::min(Count, i + ahead.Window());
        ASSERT_TRUE(WaitFor([&] {
            for (size_t next = i; next < claimable; ++next) {
                if (!ahead.Finished(next))
                    return false;
            }
            return true;
        }));
        ASSERT_NE(ahead.Wait(i), nullptr);
        ahead.Done(i);
    }
    EXPECT_EQ(ahead.Window(), 1u);
}

// The cores the rest of the run keeps busy (its encoder threads) are not the window's: a
// loop that keeps waiting gets no more pictures decoding than the jobs they leave, a
// window already wider narrows at once when they grow into it, and it widens again once
// they let go.
TEST(DecodeAhead, TheWindowLeavesTheCoresOthersKeepBusy) {
    Activity activity;
    std::stop_source run;
    constexpr int Jobs = 8;
    std::atomic<size_t> othersBusy{5};
    // Slow pictures: every wait of the loop lasts long enough to widen the window.
    DecodeAhead<Picture>::Work work = Work(activity, 1, [](size_t, std::stop_token) {
        std::this_thread::sleep_for(30ms);
    });
    work.othersBusy = [&othersBusy] { return othersBusy.load(); };
    constexpr size_t Count = 30;
    DecodeAhead<Picture> ahead(Count, Jobs, 1 << 20, std::move(work), run.get_token());
    size_t widest = 0;
    size_t i = 0;
    for (; i < 12; ++i) {
        ASSERT_NE(ahead.Wait(i), nullptr);
        widest = std::max(widest, ahead.Window());
        ahead.Done(i);
    }
    EXPECT_EQ(widest, 3u);
    // Others taking every core leave the loop's own picture: one at a time.
    othersBusy = Jobs;
    for (; i < 18; ++i) {
        ASSERT_NE(ahead.Wait(i), nullptr);
        EXPECT_EQ(ahead.Window(), 1u);
        ahead.Done(i);
    }
    // Let go of, the cores are the window's again.
    othersBusy = 0;
    widest = 0;
    for (; i < Count; ++i) {
        ASSERT_NE(ahead.Wait(i), nullptr);
        widest = std::max(widest, ahead.Window());
        ahead.Done(i);
    }
    EXPECT_GT(widest, 3u);
    EXPECT_LE(widest, static_cast<size_t>(Jobs));
    EXPECT_EQ(activity.started.load(), static_cast<int>(Count));
}

// A picture that holds less once decoded than was reserved for it keeps its reservation
// until the loop is done with it: decoded pictures waiting for the loop do not make room
// for more than the budget allows.
TEST(DecodeAhead, DecodedPicturesKeepTheirReservationUntilDone) {
    Activity activity;
    std::stop_source run;
    constexpr size_t Slow = 30;
    constexpr size_t Count = Slow + 40;
    DecodeAhead<Picture>::Work work = Work(activity, 10, [](size_t index, std::stop_token) {
        if (index < Slow) {
            std::this_thread::sleep_for(3ms);
        }
    });
    work.held = [](const Picture&) { return uint64_t{5}; };
    DecodeAhead<Picture> ahead(Count, 8, 30, std::move(work), run.get_token());
    // Decoding is slow at first, so the window widens; then the loop is the slow one.
    int mostInFlight = 0;
    for (size_t i = 0; i < Count; ++i) {
        ASSERT_NE(ahead.Wait(i), nullptr);
        if (i >= Slow) {
            std::this_thread::sleep_for(1ms);
            mostInFlight = std::max(mostInFlight, activity.started.load() - static_cast<int>(i));
        }
        ahead.Done(i);
    }
    EXPECT_LE(mostInFlight, 3) << "three reservations of 10 fit the budget of 30";
}

TEST(DecodeAhead, APictureLargerThanTheBudgetStillDecodesAlone) {
    Activity activity;
    std::stop_source run;
    DecodeAhead<Picture> ahead(5, 8, 10, Work(activity, 100), run.get_token());
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_NE(ahead.Wait(i), nullptr);
        ahead.Done(i);
    }
    EXPECT_EQ(activity.most.load(), 1);
}

TEST(DecodeAhead, LaterResultsCanBeLookedAtBeforeEarlierOnesAreDone) {
    for (int jobs : {1, 4}) {
        Activity activity;
        std::stop_source run;
        DecodeAhead<Picture> ahead(6, jobs, 1 << 20, Work(activity, 1), run.get_token());
        Picture* third = ahead.Wait(3);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->index, 3u);
        for (size_t i = 0; i < 6; ++i) {
            ASSERT_NE(ahead.Wait(i), nullptr) << jobs;
            EXPECT_EQ(ahead.Wait(i)->index, i);
            ahead.Done(i);
        }
        EXPECT_EQ(activity.started.load(), 6) << "each picture decoded once";
    }
}

TEST(DecodeAhead, AStopEndsTheWorkInFlightAndNothingNewStarts) {
    for (int jobs : {1, 8}) {
        Activity activity;
        std::stop_source run;
        std::atomic<int> sawStop{0};
        {
            // Pictures from 2 on decode until they are told to stop.
            DecodeAhead<Picture> ahead(100, jobs, 1 << 20,
                                       Work(activity, 1,
                                            [&](size_t index, std::stop_token stop) {
                                                while (index >= 2 && !stop.stop_requested()) {
                                                    std::this_thread::sleep_for(1ms);
                                                }
                                                sawStop += stop.stop_requested() ? 1 : 0;
                                            }),
                                       run.get_token());
            ASSERT_NE(ahead.Wait(0), nullptr);
            ahead.Done(0);
            ASSERT_NE(ahead.Wait(1), nullptr);
            ahead.Done(1);
            // The stop comes once every worker is busy on a picture: workers start while
            // the loop waits for one that does not finish.
            bool allBusy = jobs == 1;
            std::thread stopper([&] {
                if (jobs > 1) {
                    allBusy = WaitFor([&] { return activity.started.load() >= jobs; });
                }
                std::this_thread::sleep_for(20ms);
                run.request_stop();
            });
            // Nothing, or the picture that the decoder gave up on when it saw the stop.
            const Picture* abandoned = ahead.Wait(2);
            EXPECT_TRUE(abandoned == nullptr || abandoned->stopped) << jobs;
            stopper.join();
            EXPECT_TRUE(allBusy) << jobs << " decodes in flight at the stop";
            EXPECT_EQ(ahead.Wait(50), nullptr);
        } // waits for the workers
        EXPECT_EQ(activity.running.load(), 0);
        EXPECT_LE(activity.started.load(), 2 + jobs) << "no picture started after the stop";
        EXPECT_EQ(sawStop.load(), activity.started.load() - 2);
    }
}

} // namespace
