// A processor fault on a decode-ahead worker: the worker's thread is parked, the loop gets
// the fault for that picture (and for any later one) instead of waiting for ever, the
// pictures before it are whole, and ending the decoding does not wait for the parked thread.
#include "pipeline/DecodeAhead.h"
#include "platform/faults/FaultGuard.h"
#include "support/TestCompressor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Picture {
    size_t index = 0;
    bool fault = false;
    EXCEPTION_RECORD record{};
};

// Each worker in a guard of its own, as the run sets it up.
void GuardWorker(const std::function<void()>& worker, std::function<void(Picture)> parked) {
    FaultGuardScope guard([parked](const EXCEPTION_RECORD& record) {
        Picture standIn;
        standIn.fault = true;
        standIn.record = record;
        parked(standIn);
    });
    worker();
}

// Picture `faulty` faults once the pictures before it are decoded, so they are whole for
// certain; they take a moment each. A picture after it stays in flight until the run
// stops: however far the window has widened by the fault, none of them is decoded, so
// the loop gets the fault for them, never a result.
DecodeAhead<Picture>::Work FaultingWork(size_t faulty, std::atomic<size_t>& decoded) {
    DecodeAhead<Picture>::Work work;
    work.decode = [faulty, &decoded](size_t index, std::stop_token stop,
                                     const DecodeAhead<Picture>::Reserve& reserve) {
        reserve(1);
        if (index == faulty) {
            while (decoded.load() < faulty)
                std::this_thread::sleep_for(1ms);
            StoreToForbiddenPage();
        }
        if (index > faulty) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(1ms);
            return Picture{index};
        }
        std::this_thread::sleep_for(2ms);
        ++decoded;
        return Picture{index};
    };
    work.held = [](const Picture&) { return uint64_t{1}; };
    work.guard = GuardWorker;
    return work;
}

TEST(DecodeAheadFault, TheLoopGetsTheFaultForItsPictureAndThoseBeforeItAreWhole) {
    for (const int jobs : {2, 4, 8}) {
        SCOPED_TRACE(jobs);
        constexpr size_t faulty = 5;
        std::atomic<size_t> decoded{0};
        std::stop_source run;
        auto ahead = std::make_unique<DecodeAhead<Picture>>(20, jobs, 1 << 20,
                                                            FaultingWork(faulty, decoded),
                                                            run.get_token());
        for (size_t i = 0; i < faulty; ++i) {
            Picture* picture = ahead->Wait(i);
            ASSERT_NE(picture, nullptr);
            EXPECT_FALSE(picture->fault);
            EXPECT_EQ(picture->index, i);
            ahead->Done(i);
        }
        Picture* fault = ahead->Wait(faulty);
        ASSERT_NE(fault, nullptr);
        EXPECT_TRUE(fault->fault);
        EXPECT_EQ(fault->record.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
        EXPECT_TRUE(ahead->Faulted());
        // A later picture does not wait for a worker that will never come back either.
        Picture* later = ahead->Wait(faulty + 3);
        ASSERT_NE(later, nullptr);
        EXPECT_TRUE(later->fault);
        ahead.reset(); // must not wait for the parked thread
    }
}

TEST(DecodeAheadFault, AFaultOnTheFirstPictureIsNoHang) {
    std::atomic<size_t> decoded{0};
    std::stop_source run;
    DecodeAhead<Picture> ahead(3, 4, 1 << 20, FaultingWork(0, decoded), run.get_token());
    Picture* fault = ahead.Wait(0);
    ASSERT_NE(fault, nullptr);
    EXPECT_TRUE(fault->fault);
}

TEST(DecodeAheadFault, GuardedWorkersThatNeverFaultEndAsBefore) {
    std::atomic<size_t> decoded{0};
    std::stop_source run;
    DecodeAhead<Picture>::Work work = FaultingWork(SIZE_MAX, decoded);
    DecodeAhead<Picture> ahead(10, 4, 1 << 20, std::move(work), run.get_token());
    for (size_t i = 0; i < 10; ++i) {
        Picture* picture = ahead.Wait(i);
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->fault);
        ahead.Done(i);
    }
    EXPECT_FALSE(ahead.Faulted());
}

} // namespace
