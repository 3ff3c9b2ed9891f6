/*
 * Checks when ShouldKeepFrame keeps a frame (1) or drops it (0), and what it logs on the way. The
 * measure that fits these cases is the square root of the summed squared byte differences divided
 * by the pixel count, and a frame is kept once that reaches the threshold. Each test builds a
 * reference frame, changes chosen bytes in a copy and compares the two. The fixture opens a new
 * log before each test and closes it afterwards, and logged() reads back what was written in
 * between.
 */
#include "pipeline/DifferenceMeasure.h"
#include "pipeline/RunLog.h"
#include "pipeline_stages/StageFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Frame = std::unique_ptr<FrameBitmap>;

class DifferenceMeasureTest : public ::testing::Test {
protected:
    void SetUp() override { log_ = CreateRunLog(logPath_); }
    void TearDown() override { CloseRunLog(log_); }

    // What the measure wrote, without the log's header.
    std::string logged() {
        // The log is still open when it is read, so the tests rely on each line having reached the
        // file by the time ShouldKeepFrame returns.
        const std::string text = ReadTextFile(logPath_);
        // The header ends at the first blank line. Measured lines end in \r\n, so they cannot form
        // that \n\n themselves.
        const size_t body = text.find("\n\n");
        return body == std::string::npos ? text : text.substr(body + 2);
    }

    StageFolder folder_;
    // Built from folder_, which therefore has to stay declared above it.
    std::string logPath_ = folder_.path + "run.log";
    RunLog* log_ = nullptr;
};

// The offset counts bytes, not pixels, from the start of the pixel memory, where the bottom row
// lies. Pixel n of that row starts at 3 * n.
BYTE* pixel(FrameBitmap& frame, size_t byte) {
    return frame.pixels() + byte;
}

} // namespace

TEST_F(DifferenceMeasureTest, BlackAgainstWhiteInOnePixelOfFour) {
    Frame reference(MakeFrame(4, 1, 0));
    Frame current(CopyFrame(*reference));
    std::memset(pixel(*current, 3), 255, 3);
    // Three bytes differ by 255: 3 * 65025 = 195075, divided by 4 pixels is 48768.75, and the root
    // is about 220.8. That reaches 25 but not 221.
    EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 4, 25, log_), 1);
    EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 4, 221, log_), 0);
    EXPECT_EQ(logged(), "Deviation =      220.8\r\nDeviation =      220.8\r\n");
}

TEST_F(DifferenceMeasureTest, LowThresholdsKeepEverythingUnmeasured) {
    Frame reference(MakeFrame(4, 1, 0));
    Frame current(CopyFrame(*reference));
    // Up to and including 0.25 the frame is kept without measuring, so nothing is logged even
    // though the frames are identical. At 0.26 the measure runs, gives 0.0 and drops the frame.
    for (double threshold : {0.0, 0.25, -3.0}) {
        EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 4, threshold, log_), 1);
    }
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 4, 0.26, log_), 0);
    EXPECT_EQ(logged(), "Deviation =        0.0\r\n");
}

TEST_F(DifferenceMeasureTest, IdenticalFramesAreDroppedAtOne) {
    Frame reference(MakeFrame(8, 8, 0x55));
    Frame current(CopyFrame(*reference));
    EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 64, 1, log_), 0);
    EXPECT_EQ(logged(), "Deviation =        0.0\r\n");
}

TEST_F(DifferenceMeasureTest, AMeasureEqualToTheThresholdKeeps) {
    Frame reference(MakeFrame(1, 1, 0));
    Frame current(CopyFrame(*reference));
    *pixel(*current, 2) = 10; // one red difference of 10: measure exactly 10
    // The comparison includes equality. The log may be null, as here, and then the decision is
    // made without writing a line.
    EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 1, 10, nullptr), 1);
    EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 1, 10.5, nullptr), 0);
    // The pixel count divides, not the frame's own: 4 pixels give 10 / 2.
    EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 4, 5, log_), 1);
    EXPECT_EQ(logged(), "Deviation =        5.0\r\n");
}

TEST_F(DifferenceMeasureTest, FramesThatCannotBeComparedAreKeptUnmeasured) {
    Frame reference(MakeFrame(4, 2, 0));
    Frame current(CopyFrame(*reference));

    // The two frames are identical, so any real comparison would measure 0.0 and drop at 50. A
    // result of 1 with an empty log shows that no measuring took place.
    EXPECT_EQ(ShouldKeepFrame(nullptr, current.get(), 8, 50, log_), 1);
    EXPECT_EQ(ShouldKeepFrame(reference.get(), nullptr, 8, 50, log_), 1);
    EXPECT_EQ(ShouldKeepFrame(reference.get(), current.get(), 0, 50, log_), 1); // no division

    const FrameBitmap empty;
    EXPECT_EQ(ShouldKeepFrame(reference.get(), &empty, 8, 50, log_), 1);
    EXPECT_EQ(ShouldKeepFrame(&empty, current.get(), 8, 50, log_), 1);

    Frame larger(MakeFrame(4, 3, 0));
    EXPECT_EQ(ShouldKeepFrame(reference.get(), larger.get(), 8, 50, log_), 1);
    EXPECT_EQ(logged(), "");
}

TEST_F(DifferenceMeasureTest, PaddedRowsAreWalkedAsOneRunOfBytes) {
    // 641 pixels: 1923 bytes of pixels and 1 padding byte per row.
    Frame reference(MakeFrame(641, 2, 0));
    Frame paddingDiffers(CopyFrame(*reference));
    *pixel(*paddingDiffers, 1923) = 200; // row 0's padding byte: inside the walk
    // The walk covers 641 * 2 * 3 = 3846 bytes from the start of the pixels, so row 0's padding
    // byte counts. The difference gives 200 * 200 / 1282, about 31.2, whose root of about 5.6 is
    // over the threshold of 1.
    EXPECT_EQ(ShouldKeepFrame(reference.get(), paddingDiffers.get(), 1282, 1, nullptr), 1);

    Frame tailDiffers(CopyFrame(*reference));
    *pixel(*tailDiffers, 3846) = 200; // the last two bytes stay out of the walk
    *pixel(*tailDiffers, 3847) = 200;
    EXPECT_EQ(ShouldKeepFrame(reference.get(), tailDiffers.get(), 1282, 0.5, log_), 0);
    EXPECT_EQ(logged(), "Deviation =        0.0\r\n");
}

TEST_F(DifferenceMeasureTest, ASlowDriftKeepsAFrameOnceTheDistanceFromTheLastKeptReachesIt) {
    // Each picture is 4 brighter in blue than the one before; threshold 10.
    Frame kept(MakeFrame(2, 2, 0));
    std::vector<int> decisions;
    for (int step = 1; step <= 6; ++step) {
        Frame next(MakeFrame(2, 2, 0));
        for (int p = 0; p < 4; ++p) {
            *pixel(*next, static_cast<size_t>(p) * 3) = static_cast<BYTE>(4 * step);
        }
        const int keep = ShouldKeepFrame(kept.get(), next.get(), 4, 10, nullptr);
        decisions.push_back(keep);
        if (keep) {
            // The reference moves on only when a frame is kept. If each picture were compared with
            // the one just before it, the distance would stay at 4 and the drift would go
            // unnoticed.
            kept = std::move(next);
        }
    }
    // Distances from the last kept: 4, 8, 12 (keep), 4, 8, 12 (keep).
    EXPECT_EQ(decisions, (std::vector<int>{0, 0, 1, 0, 0, 1}));
}
