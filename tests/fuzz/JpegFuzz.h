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

// Pictures larger than this are left out: a frame and its turned copy of 2 Mpixel each,
// with libjpeg's buffers, stay well under libFuzzer's memory limit under the sanitizers.
constexpr uint64_t FuzzLargestPixels = uint64_t{1} << 21;

// Whether decoding `jpeg` stays within FuzzLargestPixels (or fails before any frame).
bool DecodeIsBounded(std::span<const uint8_t> jpeg);
