#include "resources/Icon.h"

#include <algorithm>
#include <cmath>

const char* const AppIconName = "APPICON";

namespace {

constexpr uint32_t Transparent = 0x00000000u;
// This and the colours below have alpha 0xFF, fully opaque; only the margins stay see-through.
constexpr uint32_t StripDark = 0xFF2B2B33u;
constexpr uint32_t StripEdge = 0xFF15151Au;
constexpr uint32_t Hole = 0xFFF2F0E6u;
constexpr uint32_t FrameSky = 0xFF4A90D9u;
constexpr uint32_t FrameSun = 0xFFF5C542u;
constexpr uint32_t FrameHill = 0xFF3FA34Du;
constexpr uint32_t Thread = 0xFFD9603Bu;

} // namespace

namespace {

// The colour at (u, v) of the 32-unit grid; `pixel` is the size of one pixel in units.
uint32_t colourAt(double u, double v, double pixel) {
    if (u < 3 || u >= 29) {
        return Transparent; // margins left and right of the strip
    }
    uint32_t colour = StripDark;
    if (u < 4 || u >= 28) {
        colour = StripEdge;
    }
    const bool inHoleColumn = (u >= 4.5 && u < 7.5) || (u >= 24.5 && u < 27.5);
    if (inHoleColumn && std::fmod(v, 5.0) >= 1.5 && std::fmod(v, 5.0) < 3.5) {
        colour = Hole; // sprocket holes
    }
    // Two picture frames, one above the other.
    const bool inFrameColumn = u >= 9 && u < 23;
    const bool topFrame = v >= 2 && v < 14.5;
    const bool bottomFrame = v >= 17.5 && v < 30;
    if (inFrameColumn && (topFrame || bottomFrame)) {
        const double fv = topFrame ? v - 2 : v - 17.5; // 0 .. 12.5 inside a frame
        colour = FrameSky;
        const double sunX = topFrame ? 19.0 : 13.0;
        if ((u - sunX) * (u - sunX) + (fv - 4) * (fv - 4) < 5.0) {
            colour = FrameSun;
        }
        const double hill = 8.5 + 2.5 * std::sin((u - 9) / 14.0 * 3.14159 * 1.5);
        if (fv > hill) {
            colour = FrameHill;
        }
    }
    // The loom's warp: three threads running down the whole strip, a little wider than
    // their share at small sizes so they still show at 16 pixels, not so wide that they
    // drown the pictures.
    for (double threadX : {12.0, 16.0, 20.0}) {
        if (std::fabs(u - threadX) < std::max(0.5, 0.35 * pixel)) {
            colour = Thread;
        }
    }
    return colour;
}

// Samples per pixel along each side: each pixel is the average of what it covers, so
// small sizes keep every feature (evenly spaced holes, the sun, the threads) as a blend
// instead of dropping or doubling it where a feature falls between pixel centres.
constexpr int Samples = 4;

} // namespace

std::vector<uint32_t> DrawAppIcon(int size) {
    std::vector<uint32_t> pixels(static_cast<size_t>(std::max(size, 0)) * std::max(size, 0),
                                 Transparent);
    if (size <= 0) {
        return pixels;
    }
    // Everything is laid out on a 32-unit grid and scaled, so every size agrees.
    const double pixel = 32.0 / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Averaged with alpha weights, so the strip's edge fades into the margin.
            double alpha = 0, red = 0, green = 0, blue = 0;
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    const double u = (x + (sx + 0.5) / Samples) * pixel;
                    const double v = (y + (sy + 0.5) / Samples) * pixel;
                    const uint32_t c = colourAt(u, v, pixel);
                    const double a = (c >> 24) / 255.0;
                    alpha += a;
                    red += a * ((c >> 16) & 0xFF);
                    green += a * ((c >> 8) & 0xFF);
                    blue += a * (c & 0xFF);
                }
            }
            if (alpha <= 0) {
                continue;
            }
            auto channel = [](double value) {
                return static_cast<uint32_t>(std::clamp(std::lround(value), 0L, 255L));
            };
            const double count = Samples * Samples;
            pixels[static_cast<size_t>(y) * size + x] =
                (channel(alpha / count * 255) << 24) | (channel(red / alpha) << 16) |
                (channel(green / alpha) << 8) | channel(blue / alpha);
        }
    }
    return pixels;
}
