// Whether a frame differs enough from the last kept one to be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class FrameBitmap;
struct RunLog;

// 1 keep / 0 drop. Measures the root-mean-square colour distance and logs
// "Deviation = %10.1f\r\n" when it measured. Reads only inside both blocks.
int ShouldKeepFrame(const FrameBitmap* reference, const FrameBitmap* current, uint32_t pixelCount,
                    double threshold, RunLog* log);

// The sum of (a[i] - b[i])^2 over `bytes` bytes.
uint64_t SumOfSquaredDifferences(const uint8_t* a, const uint8_t* b, size_t bytes);

// The measure alone: the root-mean-square colour distance, or nullopt for frames that
// cannot be compared (no frame, not 24-bit, larger than the reference, a pixel area
// outside either block, a pixel count of 0), which the run keeps unmeasured.
std::optional<double> MeasureDifference(const FrameBitmap* reference, const FrameBitmap* current,
                                        uint32_t pixelCount);

// Whether a threshold measures at all: 0.25 or less keeps every frame unmeasured.
bool ThresholdMeasures(double threshold);
// The run's decision for a measure (nullopt: kept unmeasured) at a threshold.
bool MeasureKeepsFrame(std::optional<double> measure, double threshold);
