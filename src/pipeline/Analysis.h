// What the Difference would do to a folder, before any video is made: each picture's
// measure against the picture before it and against the last frame kept, whether the
// chosen threshold keeps it, and how many frames each of the thresholds 5, 10, ... 50 would
// keep. The decisions are the run's own (the same measure, the same reference frame, the
// same treatment of failed pictures and pictures of another size), so the counts are the
// frame counts a conversion with that threshold writes.
#pragma once

#include "platform/faults/FaultGuard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class FrameBitmap;

enum class PictureVerdict {
    Kept,      // becomes a frame
    LeftOut,   // closer to the last kept frame than the threshold
    OtherSize, // not the size of the first picture that decoded
    Failed,    // could not be decoded
};

struct PictureDifference {
    std::string name;
    PictureVerdict verdict = PictureVerdict::Failed; // at the chosen threshold
    // To the picture before it (the last one that decoded at the reference size); none
    // for the first frame, and for failed pictures and pictures of another size.
    std::optional<double> toPrevious;
    // To the last frame kept at the chosen threshold, which is what decides; none where the
    // frame was not measured (the first, or a frame that cannot be compared, kept as is).
    std::optional<double> toLastKept;
};

struct ThresholdCount {
    int threshold = 0;
    int32_t framesKept = 0;
    std::vector<uint32_t> kept; // which pictures it keeps (their index), for the followed ones
};

struct DifferenceAnalysis {
    int threshold = 0; // the chosen one
    std::vector<PictureDifference> pictures;
    std::vector<ThresholdCount> counts; // one per summary threshold, in their order
    // Every threshold followed (each whole number up to TrackedThresholdLimit where memory
    // allows, else the summary's), ascending: what a threshold dragged in a preview keeps.
    std::vector<ThresholdCount> trackedCounts;
    int32_t framesKept = 0; // at the chosen threshold
    int32_t leftOut = 0;    // as near-identical, at the chosen threshold
    int32_t otherSize = 0;
    int32_t failed = 0;
    bool stopped = false; // the stop request came before every picture was measured
};

// 5, 10, 15, ... 50.
std::vector<int> SummaryThresholds();

// Each whole threshold up to this one is followed exactly, so a preview can say what any of
// them keeps without decoding again.
constexpr int TrackedThresholdLimit = 50;
// The reference frames this many bytes may hold; larger frames follow only the summary's
// thresholds (and the chosen one).
constexpr uint64_t ReferenceMemoryBudget = 512ull * 1024 * 1024;

// The frames kept at `threshold` as a run would keep them; none when that threshold was not
// followed (the caller may analyse again with it as the chosen one).
std::optional<int32_t> FramesKeptAt(const DifferenceAnalysis& analysis, int threshold);
// The followed threshold's count and kept pictures; nullptr when it was not followed.
const ThresholdCount* FollowedThreshold(const DifferenceAnalysis& analysis, int threshold);

// The analysis built one picture at a time, in the run's order. It holds a reference
// frame per threshold and the previous frame, nothing more.
class DifferenceAnalyzer {
public:
    explicit DifferenceAnalyzer(int threshold,
                                std::vector<int> summaryThresholds = SummaryThresholds());

    // A picture that could not be decoded.
    void AddFailed(const std::string& name);
    // A decoded picture; the first one is the reference. Pictures whose size differs from
    // the reference's are left out: `pictureWidth` x `pictureHeight` when given (the
    // picture's own upright size, where frames are scaled to the video's), else the frame's.
    void AddFrame(const std::string& name, std::shared_ptr<const FrameBitmap> frame,
                  int32_t pictureWidth = 0, int32_t pictureHeight = 0);
    void MarkStopped() { analysis_.stopped = true; }

    // The analysis with its counts filled in.
    DifferenceAnalysis Finish() const;

private:
    // One threshold's run: the frame it last kept and how many it has kept.
    struct Chain {
        int threshold = 0;
        std::shared_ptr<const FrameBitmap> lastKept;
        int32_t framesKept = 0;
        std::vector<uint32_t> kept;
    };

    void startChains(const FrameBitmap& first);
    std::optional<double> measure(const std::shared_ptr<const FrameBitmap>& reference,
                                  const FrameBitmap& frame);

    DifferenceAnalysis analysis_;
    std::vector<int> summaryThresholds_;
    std::vector<Chain> chains_; // ascending thresholds, the chosen one among them
    size_t chosen_ = 0;
    std::shared_ptr<const FrameBitmap> previous_;
    int32_t referenceWidth_ = 0;
    int32_t referenceHeight_ = 0;
    uint32_t pixelCount_ = 0;
    // Measures against the references of this frame, so chains that share a reference
    // measure it once.
    std::vector<std::pair<const FrameBitmap*, std::optional<double>>> measured_;
};

// Turns one picture into a frame; nullptr when it cannot be decoded. Called from several
// threads at once.
// With its picture's own size when that is what tells pictures of other sizes apart.
struct AnalysedFrame {
    AnalysedFrame() = default;
    // A frame alone: its size is its picture's.
    AnalysedFrame(std::shared_ptr<const FrameBitmap> decoded) : frame(std::move(decoded)) {}

    std::shared_ptr<const FrameBitmap> frame;
    int32_t pictureWidth = 0; // 0: the frame's
    int32_t pictureHeight = 0;
};
// `reserve` is handed to DecodePicture: what the picture needs comes out of the budget.
using FrameDecoder = std::function<AnalysedFrame(const std::string& path, std::stop_token,
                                                 const std::function<bool(uint64_t)>& reserve)>;

// After each picture, on the calling thread: how many are done, of how many, and which.
using AnalysisProgress = std::function<void(size_t done, size_t total, const std::string& name)>;

// What the pictures decoding at once may take, as the run bounds its own: each decode
// reserves its picture's needs (through the decoder's `reserve`) within the budget.
struct DecodeLimit {
    uint64_t budget = UINT64_MAX;
};

// Decodes folder + each name with up to `jobs` decodes at once within `limit` (taken in
// order, so the result is that of one at a time) and analyses them. A stop request ends it
// early with what was measured so far.
// With `onFault`, the threads decoding ahead are guarded against processor faults: a fault
// parks its thread and `onFault` gets its description on another thread, where it must end
// the program (the analysis waits for that picture for ever). The caller guards its own
// thread, which decodes when there is one job.
DifferenceAnalysis AnalyzePictures(const std::string& folder, const std::vector<std::string>& names,
                                   int threshold, const FrameDecoder& decode, unsigned jobs,
                                   const AnalysisProgress& progress, std::stop_token stop,
                                   const DecodeLimit& limit = {}, const FaultHandler& onFault = {});
