// The analysis on frames made here: which frames each threshold keeps, and what it measures.
#include "pipeline/Analysis.h"

#include "pipeline/DifferenceMeasure.h"
#include "pipeline_stages/StageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Frame = std::shared_ptr<const FrameBitmap>;

// A frame of one grey value: two such frames differ by |a - b| * sqrt(3).
Frame Grey(int value, LONG width = 4, LONG height = 2) {
    return Frame(MakeFrame(width, height, static_cast<BYTE>(value)));
}

// A grey step of d moves three colour channels by d each, and the root of 3 * d * d is d *
// sqrt(3).
const double Root3 = std::sqrt(3.0);

std::vector<PictureVerdict> Verdicts(const DifferenceAnalysis& analysis) {
    std::vector<PictureVerdict> verdicts;
    for (const PictureDifference& picture : analysis.pictures) {
        verdicts.push_back(picture.verdict);
    }
    return verdicts;
}

// The run's own rule, frame by frame, as the conversion applies it.
int32_t RunCount(const std::vector<Frame>& frames, int threshold) {
    Frame reference;
    int32_t written = 0;
    for (const Frame& frame : frames) {
        // The reference is null until a frame is kept, so the first frame is judged with nothing
        // to compare it to.
        if (ShouldKeepFrame(reference.get(), frame.get(), FramePixelCount(frame->header()),
                            threshold, nullptr)) {
            // Moves on only with a kept frame. Were it to follow every frame, a slow drift would
            // never add up to the threshold.
            reference = frame;
            ++written;
        }
    }
    return written;
}

// Each step is 5.2, below the threshold of 10, but two steps make 10.4. So every second picture is
// kept, counted from the first.
TEST(DifferenceAnalyzer, ASlowDriftIsKeptWheneverItHasMovedFarEnoughFromTheLastKeptFrame) {
    DifferenceAnalyzer analyzer(10);
    for (int step = 0; step < 8; ++step) {
        analyzer.AddFrame("p" + std::to_string(step), Grey(step * 3)); // 3 * sqrt(3) = 5.2 a step
    }
    const DifferenceAnalysis analysis = analyzer.Finish();
    using V = PictureVerdict;
    EXPECT_EQ(Verdicts(analysis), (std::vector<V>{V::Kept, V::LeftOut, V::Kept, V::LeftOut, V::Kept,
                                                  V::LeftOut, V::Kept, V::LeftOut}));
    // The first picture has nothing before it, so both measures are empty and must not be
    // dereferenced; the loop below starts at 1.
    EXPECT_FALSE(analysis.pictures[0].toPrevious);
    EXPECT_FALSE(analysis.pictures[0].toLastKept);
    for (size_t i = 1; i < analysis.pictures.size(); ++i) {
        EXPECT_NEAR(*analysis.pictures[i].toPrevious, 3 * Root3, 1e-9);
        // Odd pictures are one step from the last kept one (5.2), even ones two steps (10.4).
        EXPECT_NEAR(*analysis.pictures[i].toLastKept, (i % 2 ? 3 : 6) * Root3, 1e-9);
    }
    EXPECT_EQ(analysis.framesKept, 4);
    EXPECT_EQ(analysis.leftOut, 4);
    ASSERT_NE(FollowedThreshold(analysis, 10), nullptr);
    // Each followed threshold has its own last kept frame. What 15 keeps is therefore no subset of
    // what 10 keeps: picture 3 is in the one and not in the other.
    EXPECT_EQ(FollowedThreshold(analysis, 10)->kept, (std::vector<uint32_t>{0, 2, 4, 6}));
    EXPECT_EQ(FollowedThreshold(analysis, 15)->kept, (std::vector<uint32_t>{0, 3, 6}));
    ASSERT_EQ(analysis.counts.size(), 10u);
    EXPECT_EQ(analysis.counts[0].threshold, 5);
    // At 5 a single step of 5.2 is enough, so all eight stay.
    EXPECT_EQ(analysis.counts[0].framesKept, 8);
    EXPECT_EQ(analysis.counts[1].threshold, 10);
    EXPECT_EQ(analysis.counts[1].framesKept, 4);
    EXPECT_EQ(analysis.counts[2].framesKept, 3); // 15: every third step, 15.6 apart
    EXPECT_EQ(analysis.counts[9].framesKept, 1); // 50: never far enough
}

// Compares the analyzer, which follows many thresholds in one pass, with the plain rule run once
// per threshold over the same frames.
TEST(DifferenceAnalyzer, EveryFollowedThresholdCountsWhatARunWithItWrites) {
    // A fixed seed gives the same walk on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<Frame> frames;
    int value = 128;
    for (int i = 0; i < 60; ++i) {
        // Steps of -10 to 10, held within a byte's range. The cast comes before the subtraction,
        // which would otherwise wrap around in unsigned arithmetic.
        value = std::clamp(value + static_cast<int>(random() % 21) - 10, 0, 255);
        frames.push_back(Grey(value));
    }
    DifferenceAnalyzer analyzer(25);
    for (const Frame& frame : frames) {
        analyzer.AddFrame("p", frame);
    }
    const DifferenceAnalysis analysis = analyzer.Finish();
    for (int threshold = 0; threshold <= TrackedThresholdLimit; ++threshold) {
        ASSERT_TRUE(FramesKeptAt(analysis, threshold)) << threshold;
        EXPECT_EQ(*FramesKeptAt(analysis, threshold), RunCount(frames, threshold)) << threshold;
    }
    for (const ThresholdCount& count : analysis.counts) {
        EXPECT_EQ(count.framesKept, RunCount(frames, count.threshold)) << count.threshold;
    }
    // The chosen threshold has its own total, checked separately from the followed counts.
    EXPECT_EQ(analysis.framesKept, RunCount(frames, 25));
    // Past the followed ones only a threshold analysed as the chosen one is counted.
    EXPECT_FALSE(FramesKeptAt(analysis, 300));
    DifferenceAnalyzer high(300);
    for (const Frame& frame : frames) {
        high.AddFrame("p", frame);
    }
    // 300 needs a grey distance of 174. The first value lies within 10 of 128, so no later one is
    // more than 138 away and the first frame alone is kept.
    EXPECT_EQ(FramesKeptAt(high.Finish(), 300), 1);
}

// Failed and other-sized pictures get a verdict but never become the reference, neither for the
// previous picture nor for the last kept one.
TEST(DifferenceAnalyzer, FailedAndOtherSizedPicturesAreLeftAsideAsTheRunLeavesThem) {
    DifferenceAnalyzer analyzer(5);
    analyzer.AddFailed("broken.jpg"); // before any frame: the next one is the reference
    analyzer.AddFrame("a.jpg", Grey(10));
    analyzer.AddFrame("wide.jpg", Grey(200, 8, 2));
    analyzer.AddFrame("b.jpg", Grey(20)); // measured against a.jpg, not wide.jpg
    // A null frame counts as failed, just like a call of AddFailed.
    analyzer.AddFrame("gone.jpg", nullptr);
    analyzer.AddFrame("c.jpg", Grey(21));
    const DifferenceAnalysis analysis = analyzer.Finish();
    using V = PictureVerdict;
    EXPECT_EQ(Verdicts(analysis),
              (std::vector<V>{V::Failed, V::Kept, V::OtherSize, V::Kept, V::Failed, V::LeftOut}));
    EXPECT_NEAR(*analysis.pictures[3].toPrevious, 10 * Root3, 1e-9);
    EXPECT_FALSE(analysis.pictures[2].toPrevious);
    // c.jpg is measured against b.jpg, across the failed picture between them: 21 - 20 gives 1.7,
    // below 5, so it is left out.
    EXPECT_NEAR(*analysis.pictures[5].toPrevious, Root3, 1e-9);
    EXPECT_EQ(analysis.failed, 2);
    EXPECT_EQ(analysis.otherSize, 1);
    EXPECT_EQ(analysis.framesKept, 2);
    EXPECT_EQ(analysis.leftOut, 1);
}

TEST(DifferenceAnalyzer, ZeroKeepsEveryFrameYetStillMeasuresEachAgainstTheOneBefore) {
    DifferenceAnalyzer analyzer(0);
    analyzer.AddFrame("a", Grey(0));
    analyzer.AddFrame("b", Grey(0));
    // One grey step measures 1.73, so at threshold 1 this frame stays while b, at 0, goes.
    analyzer.AddFrame("c", Grey(1));
    const DifferenceAnalysis analysis = analyzer.Finish();
    EXPECT_EQ(analysis.framesKept, 3);
    EXPECT_EQ(*analysis.pictures[1].toPrevious, 0.0);
    EXPECT_FALSE(analysis.pictures[1].toLastKept); // the run does not measure at 0
    EXPECT_EQ(FramesKeptAt(analysis, 1), 2);       // 1 drops the identical one
}

TEST(DifferenceAnalyzer, NothingDecodedKeepsNothingAtAnyThreshold) {
    DifferenceAnalyzer analyzer(10);
    analyzer.AddFailed("a");
    const DifferenceAnalysis analysis = analyzer.Finish();
    EXPECT_EQ(analysis.framesKept, 0);
    for (const ThresholdCount& count : analysis.counts) {
        EXPECT_EQ(count.framesKept, 0);
    }
    // The count is there and is 0, unlike the empty result for a threshold that was not followed.
    EXPECT_EQ(FramesKeptAt(analysis, 20), 0);
}

// Runs the same forty pictures with eight jobs and with one and expects equal results, then stops
// a run from inside its progress callback.
TEST(AnalyzePictures, DecodesAheadButTakesThePicturesInOrderAndStopsWhenAsked) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back(std::to_string(i));
    }
    // The decoder makes picture i grey (i * 7) % 256; the slow ones come back last.
    const FrameDecoder decode = [](const std::string& path, std::stop_token,
                                   const std::function<bool(uint64_t)>&) -> Frame {
        // The path is the folder and the name joined, so "/f/7" gives 7. No file is opened, and
        // the folder need not exist.
        const int i = std::stoi(path.substr(path.rfind('/') + 1));
        // Every fifth picture is slow, so with eight jobs later ones can be ready before it and
        // the order has to be restored.
        if (i % 5 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return i == 13 ? nullptr : Grey((i * 7) % 256);
    };
    std::vector<std::string> seen;
    // Each call must report exactly one more picture than the last. The list has no lock, so the
    // calls have to come one at a time.
    const AnalysisProgress progress = [&](size_t done, size_t total, const std::string& name) {
        EXPECT_EQ(total, names.size());
        EXPECT_EQ(done, seen.size() + 1);
        seen.push_back(name);
    };
    const DifferenceAnalysis parallel = AnalyzePictures("/f/", names, 20, decode, 8, progress, {});
    EXPECT_EQ(seen, names);
    // The reference result: one job, no progress callback and an empty stop token, which never
    // asks to stop.
    const DifferenceAnalysis single = AnalyzePictures("/f/", names, 20, decode, 1, nullptr, {});
    ASSERT_EQ(parallel.pictures.size(), single.pictures.size());
    for (size_t i = 0; i < single.pictures.size(); ++i) {
        EXPECT_EQ(parallel.pictures[i].name, single.pictures[i].name);
        EXPECT_EQ(parallel.pictures[i].verdict, single.pictures[i].verdict);
        // Compared exactly, not nearly: the same frames against the same references give the same
        // number, and two empty values are equal as well.
        EXPECT_EQ(parallel.pictures[i].toLastKept, single.pictures[i].toLastKept);
    }
    EXPECT_EQ(parallel.failed, 1);
    EXPECT_FALSE(parallel.stopped);

    std::stop_source stop;
    const AnalysisProgress stopAtTen = [&](size_t done, size_t, const std::string&) {
        // Asked for during the tenth call. The result must hold exactly ten pictures, even if
        // frames further on have already been decoded.
        if (done == 10) {
            stop.request_stop();
        }
    };
    const DifferenceAnalysis stopped =
        AnalyzePictures("/f/", names, 20, decode, 8, stopAtTen, stop.get_token());
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.pictures.size(), 10u);
}

} // namespace
