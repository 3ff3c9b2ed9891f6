// What the targets that decode share: a bound on the work one input may cause, so the
// fuzzer spends its time on many inputs rather than on a few huge frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

struct LibjpegSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The frame size libjpeg itself reads from the headers (the reading that counts when ours
// and libjpeg's could differ), without decoding; nothing when libjpeg cannot read them.
std::optional<LibjpegSize> LibjpegHeaderSize(std::span<const uint8_t> jpeg);

// Pictures larger than this are decoded only when the decoder refuses them before it sets
// anything large aside (see DecodeIsBounded), for the fuzzer's pace: decodes of 2 Mpixel
// keep it near a thousand inputs a second or more.
constexpr uint64_t FuzzLargestPixels = uint64_t{1} << 21;

// What one decode may take in the targets: the run's memory and time limits, set low.
constexpr uint64_t FuzzMemoryLimitBytes = uint64_t{256} << 20;
constexpr int FuzzTimeLimitSeconds = 10;

// Whether decoding `jpeg` stays within FuzzLargestPixels, or ends before any large frame:
// libjpeg cannot read its header, its file is too short for the blocks it claims, or it
// needs more than FuzzMemoryLimitBytes.
bool DecodeIsBounded(std::span<const uint8_t> jpeg);
