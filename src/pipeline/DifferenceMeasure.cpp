// The root-mean-square colour distance between the last kept frame and the current one.
//
// Two choices, both so that nothing is dropped by accident: the byte count uses the number of rows
// in 64 bits (a very large frame would otherwise count as 0 bytes, measure 0.0 and be dropped),
// and a pixel count of 0 keeps the frame unmeasured instead of dividing by zero.
#include "pipeline/DifferenceMeasure.h"

#include "pipeline/FrameBitmap.h"
#include "pipeline/RunLog.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double MinimumThreshold = 0.25;

// The loop over a fixed number of bytes is what the compiler vectorises at -O2 (its
// cheapest cost model takes only loops with no remainder); 64 squares fit 32 bits easily.
constexpr size_t ChunkBytes = 64;

uint32_t chunkSum(const uint8_t* a, const uint8_t* b) {
    uint32_t sum = 0;
    for (size_t i = 0; i < ChunkBytes; ++i) {
        const int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
        sum += static_cast<uint32_t>(d * d);
    }
    return sum;
}

} // namespace

uint64_t SumOfSquaredDifferences(const uint8_t* a, const uint8_t* b, size_t bytes) {
    // The sum of each pixel's three squares, added pixel by pixel, is the sum of all the
    // bytes' squares: one flat pass over the bytes.
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + ChunkBytes <= bytes; i += ChunkBytes) {
        sum += chunkSum(a + i, b + i);
    }
    for (; i < bytes; ++i) {
        const int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
        sum += static_cast<uint64_t>(d * d);
    }
    return sum;
}

bool ThresholdMeasures(double threshold) {
    return threshold > MinimumThreshold;
}

bool MeasureKeepsFrame(std::optional<double> measure, double threshold) {
    return !ThresholdMeasures(threshold) || !measure || *measure >= threshold;
}

std::optional<double> MeasureDifference(const FrameBitmap* reference, const FrameBitmap* current,
                                        uint32_t pixelCount) {
    if (current == nullptr || reference == nullptr || current->empty() || reference->empty()) {
        return std::nullopt;
    }
    if (current->pixelBytes() > reference->pixelBytes()) {
        return std::nullopt;
    }

    const BITMAPINFOHEADER& now = current->header();
    const int64_t pixels =
        static_cast<int64_t>(now.biWidth) * static_cast<int64_t>(BitmapAbsoluteHeight(now));
    const int64_t bytes = 3 * pixels;
    if (bytes > 0) {
        const uint64_t end = static_cast<uint64_t>(bytes);
        if (end > current->pixelBytes() || end > reference->pixelBytes()) {
            return std::nullopt;
        }
    }
    if (pixelCount == 0) {
        return std::nullopt;
    }

    // The pixel area is walked as one run of bytes, row padding included.
    const uint64_t sum =
        bytes > 0 ? SumOfSquaredDifferences(reference->pixels(), current->pixels(),
                                            static_cast<size_t>(bytes))
                  : 0;
    return std::sqrt(static_cast<double>(sum) / static_cast<double>(pixelCount));
}

int ShouldKeepFrame(const FrameBitmap* reference, const FrameBitmap* current, uint32_t pixelCount,
                    double threshold, RunLog* log) {
    if (!ThresholdMeasures(threshold)) {
        return 1;
    }
    const std::optional<double> measure = MeasureDifference(reference, current, pixelCount);
    if (!measure) {
        return 1;
    }
    if (log != nullptr) {
        char line[64];
        const int length = std::snprintf(line, sizeof(line), "Deviation = %10.1f\r\n", *measure);
        if (length > 0) {
            WriteRunLog(log, line, static_cast<size_t>(length));
        }
    }
    return MeasureKeepsFrame(measure, threshold) ? 1 : 0;
}
