// Whether a frame differs enough from the last kept one to be written.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameBitmap;
struct RunLog;

// 1 keep / 0 drop. Measures the root-mean-square colour distance and logs
// "Deviation = %10.1f\r\n" when it measured. Reads only inside both blocks.
int ShouldKeepFrame(const FrameBitmap* reference, const FrameBitmap* current, uint32_t pixelCount,
                    double threshold, RunLog* log);

// The sum of (a[i] - b[i])^2 over `bytes` bytes.
uint64_t SumOfSquaredDifferences(const uint8_t* a, const uint8_t* b, size_t bytes);
