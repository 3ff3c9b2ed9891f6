/*
 * Replays the keep-or-drop decision of a run for many thresholds in one pass over the pictures.
 * AnalyzePictures decodes ahead on several threads but hands the frames to one DifferenceAnalyzer
 * strictly in order, because each decision depends on the frames kept before it. The analyzer runs
 * one chain per threshold, each with its own last kept frame, and only the chosen chain sets the
 * verdicts. Finish turns the chains into counts, which FollowedThreshold and FramesKeptAt then
 * look up.
 */
#include "pipeline/Analysis.h"

#include "pipeline/DecodeAhead.h"

#include "pipeline/DifferenceMeasure.h"
#include "pipeline/FrameBitmap.h"

#include <algorithm>

namespace {

// Sorted and without duplicates: with 12 chosen and only the summary followed, the result is 0, 5,
// 10, 12, 15 and so on to 50. Threshold 0 is there so that FollowedThreshold finds an entry for
// thresholds that measure nothing.
std::vector<int> TrackedThresholds(int chosen, const std::vector<int>& summary, bool everyWhole) {
    std::vector<int> thresholds = summary;
    thresholds.push_back(0);
    thresholds.push_back(chosen);
    if (everyWhole) {
        for (int t = 1; t <= TrackedThresholdLimit; ++t) {
            thresholds.push_back(t);
        }
    }
    std::sort(thresholds.begin(), thresholds.end());
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    return thresholds;
}

} // namespace

std::vector<int> SummaryThresholds() {
    std::vector<int> thresholds;
    for (int t = 5; t <= 50; t += 5) {
        thresholds.push_back(t);
    }
    return thresholds;
}

// The pointer leads into analysis.trackedCounts, so it lasts only as long as that analysis and its
// vector stay unchanged.
const ThresholdCount* FollowedThreshold(const DifferenceAnalysis& analysis, int threshold) {
    if (!ThresholdMeasures(threshold)) {
        threshold = 0; // every threshold that measures nothing keeps every frame
    }
    for (const ThresholdCount& count : analysis.trackedCounts) {
        if (count.threshold == threshold ||
            (!ThresholdMeasures(count.threshold) && threshold == 0)) {
            return &count;
        }
    }
    return nullptr;
}

std::optional<int32_t> FramesKeptAt(const DifferenceAnalysis& analysis, int threshold) {
    const ThresholdCount* count = FollowedThreshold(analysis, threshold);
    return count ? std::optional<int32_t>(count->framesKept) : std::nullopt;
}

DifferenceAnalyzer::DifferenceAnalyzer(int threshold, std::vector<int> summaryThresholds)
    : summaryThresholds_(std::move(summaryThresholds)) {
    analysis_.threshold = threshold;
}

void DifferenceAnalyzer::AddFailed(const std::string& name) {
    analysis_.pictures.push_back({name, PictureVerdict::Failed, std::nullopt, std::nullopt});
    ++analysis_.failed;
}

void DifferenceAnalyzer::startChains(const FrameBitmap& first) {
    const BITMAPINFOHEADER& header = first.header();
    pixelCount_ = FramePixelCount(header);
    // Each threshold may hold a reference frame of its own, besides the previous frame and
    // the pictures being decoded.
    const uint64_t frameBytes = uint64_t{header.biSizeImage} + sizeof(BITMAPINFOHEADER);
    // The 2 stands for threshold 0 and the chosen one; duplicates are counted twice, so this errs
    // high. With ten summary thresholds it is 62: frames of 6,220,800 bytes need about 386 million
    // bytes and fit the budget, while frames of 24,883,200 bytes need about 1.5 billion and get
    // the summary's thresholds only.
    const uint64_t everyWholeCount = TrackedThresholdLimit + summaryThresholds_.size() + 2;
    const bool everyWhole = frameBytes * everyWholeCount <= ReferenceMemoryBudget;
    for (const int t : TrackedThresholds(analysis_.threshold, summaryThresholds_, everyWhole)) {
        chains_.push_back({t, nullptr, 0, {}});
    }
    // The search always succeeds, because TrackedThresholds adds the chosen threshold to the list
    // the chains are made from.
    chosen_ = static_cast<size_t>(
        std::find_if(chains_.begin(), chains_.end(),
                     [&](const Chain& chain) { return chain.threshold == analysis_.threshold; }) -
        chains_.begin());
}

std::optional<double>
DifferenceAnalyzer::measure(const std::shared_ptr<const FrameBitmap>& reference,
                            const FrameBitmap& frame) {
    // References are known by address alone, so the cache is good for one frame only: a later
    // frame could be allocated where a released one stood.
    for (const auto& [known, value] : measured_) {
        if (known == reference.get()) {
            return value;
        }
    }
    const std::optional<double> value = MeasureDifference(reference.get(), &frame, pixelCount_);
    measured_.emplace_back(reference.get(), value);
    return value;
}

void DifferenceAnalyzer::AddFrame(const std::string& name,
                                  std::shared_ptr<const FrameBitmap> frame, int32_t pictureWidth,
                                  int32_t pictureHeight) {
    if (!frame) {
        AddFailed(name);
        return;
    }
    // The width decides for both: without a positive width, a given height is ignored too.
    if (pictureWidth <= 0) {
        pictureWidth = frame->header().biWidth;
        pictureHeight = frame->header().biHeight;
    }
    PictureDifference picture{name, PictureVerdict::Kept, std::nullopt, std::nullopt};
    // Chains exist only once a picture has decoded, so failed pictures at the start do not become
    // the reference.
    if (chains_.empty()) {
        // The first picture that decodes is the reference: kept unmeasured at every threshold.
        startChains(*frame);
        referenceWidth_ = pictureWidth;
        referenceHeight_ = pictureHeight;
        for (Chain& chain : chains_) {
            chain.framesKept = 1;
            // The picture is appended after this, so the current size is its index: after two
            // failed pictures the first frame is number 2.
            chain.kept.push_back(static_cast<uint32_t>(analysis_.pictures.size()));
            // Chains that keep everything never compare, so they need not hold a frame in memory.
            if (ThresholdMeasures(chain.threshold)) {
                chain.lastKept = frame;
            }
        }
        previous_ = frame;
        analysis_.pictures.push_back(std::move(picture));
        return;
    }
    // Returns before previous_ or a chain changes, so the next picture is measured as if this one
    // were not in the folder.
    if (pictureWidth != referenceWidth_ || pictureHeight != referenceHeight_) {
        picture.verdict = PictureVerdict::OtherSize;
        ++analysis_.otherSize;
        analysis_.pictures.push_back(std::move(picture));
        return;
    }
    measured_.clear();
    // Measured first, so each chain that kept the previous frame finds this value in the cache.
    picture.toPrevious = measure(previous_, *frame);
    for (size_t i = 0; i < chains_.size(); ++i) {
        Chain& chain = chains_[i];
        bool keep = true;
        if (ThresholdMeasures(chain.threshold)) {
            const std::optional<double> toLastKept = measure(chain.lastKept, *frame);
            keep = MeasureKeepsFrame(toLastKept, chain.threshold);
            if (i == chosen_) {
                picture.toLastKept = toLastKept;
            }
            // A dropped frame leaves the reference in place. Slow change therefore adds up against
            // the last kept frame, even when neighbouring pictures barely differ.
            if (keep) {
                chain.lastKept = frame;
            }
        }
        if (keep) {
            ++chain.framesKept;
            chain.kept.push_back(static_cast<uint32_t>(analysis_.pictures.size()));
        }
        if (i == chosen_ && !keep) {
            picture.verdict = PictureVerdict::LeftOut;
            ++analysis_.leftOut;
        }
    }
    measured_.clear(); // holds no frame beyond this call
    // Moved only after the loop, since the chains still read and share the frame there.
    previous_ = std::move(frame);
    analysis_.pictures.push_back(std::move(picture));
}

// Works on a copy, so a second call, or one made before more pictures are added, does not double
// the counts.
DifferenceAnalysis DifferenceAnalyzer::Finish() const {
    DifferenceAnalysis result = analysis_;
    const auto keptAt = [&](int threshold) {
        for (const Chain& chain : chains_) {
            if (chain.threshold == threshold) {
                return chain.framesKept;
            }
        }
        return int32_t{0}; // no picture decoded: no chains, no frames
    };
    for (const int t : summaryThresholds_) {
        result.counts.push_back({t, keptAt(t), {}});
    }
    for (const Chain& chain : chains_) {
        result.trackedCounts.push_back({chain.threshold, chain.framesKept, chain.kept});
    }
    // With no frame size to weigh against the budget, all whole thresholds are listed with 0
    // frames, so FramesKeptAt answers 0 for them instead of "not followed".
    if (chains_.empty()) {
        for (const int t : TrackedThresholds(analysis_.threshold, summaryThresholds_, true)) {
            result.trackedCounts.push_back({t, 0, {}});
        }
    }
    result.framesKept = keptAt(analysis_.threshold);
    return result;
}

DifferenceAnalysis AnalyzePictures(const std::string& folder, const std::vector<std::string>& names,
                                   int threshold, const FrameDecoder& decode, unsigned jobs,
                                   const AnalysisProgress& progress, std::stop_token stop,
                                   const DecodeLimit& limit, const FaultHandler& onFault) {
    using Frame = AnalysedFrame;
    DifferenceAnalyzer analyzer(threshold);
    // Decoded ahead by the run's own machinery, but consumed strictly in order.
    DecodeAhead<Frame>::Work work;
    // Captures the arguments by reference; `ahead` is a local object and is gone before they are.
    work.decode = [&](size_t index, std::stop_token decodeStop,
                      const DecodeAhead<Frame>::Reserve& reserve) -> Frame {
        try {
            // No separator is put between the two, so `folder` has to end with one.
            return decode(folder + names[index], decodeStop, reserve);
        } catch (const std::exception&) {
            // The empty frame reaches AddFrame as null and is counted there as failed.
            return {}; // no memory for it: a picture that could not be decoded
        }
    };
    work.held = [](const Frame& decoded) -> uint64_t {
        return decoded.frame ? decoded.frame->pixelBytes() : 0;
    };
    if (onFault) {
        // The handler ends the program, so no stand-in result is ever needed.
        work.guard = [onFault](const std::function<void()>& worker, std::function<void(Frame)>) {
            FaultGuardScope guard(onFault);
            worker();
        };
    }
    DecodeAhead<Frame> ahead(names.size(), static_cast<int>(std::max(1u, jobs)), limit.budget,
                             std::move(work), stop);
    for (size_t i = 0; i < names.size(); ++i) {
        if (stop.stop_requested()) {
            analyzer.MarkStopped();
            break;
        }
        Frame* decoded = ahead.Wait(i);
        // The stop is tested again after the wait: a decode that gave up because of it could
        // return no frame, which would be counted as a failed picture.
        if (!decoded || stop.stop_requested()) {
            analyzer.MarkStopped();
            break;
        }
        // Copied before Done is called for this index, and `decoded` is not used afterwards.
        Frame frame = *decoded;
        ahead.Done(i);
        analyzer.AddFrame(names[i], std::move(frame.frame), frame.pictureWidth, frame.pictureHeight);
        if (progress) {
            progress(i + 1, names.size(), names[i]);
        }
    }
    return analyzer.Finish();
}
