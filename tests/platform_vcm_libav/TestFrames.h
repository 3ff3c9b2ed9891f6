// Frames for the compressor tests: 24-bit BGR, rows padded to 4 bytes, bottom-up, as the
// program hands them over. Made synthetically or from the real test pictures via djpeg.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

struct TestFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // bottom-up, padded rows

    size_t stride() const { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }
    // Packed BGR, top row first: the form decoded frames are compared in.
    std::vector<uint8_t> topDownPacked() const;
    BITMAPINFOHEADER header() const;
};

// Gradients, a square that moves with `index` and a patch of deterministic noise, so that
// swapped channels, flipped rows or a lost frame all show.
TestFrame SyntheticFrame(int width, int height, int index);

// The test sequence picture number `index`, decoded by djpeg and cut (centre) or stretched
// (nearest pixel) to width × height. Empty pixels when djpeg fails.
TestFrame PictureFrame(int width, int height, int index);

// Peak signal-to-noise ratio of two packed pictures of equal size, in dB (99 when equal).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
