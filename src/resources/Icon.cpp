/*
 * Computes the icon pixel by pixel, without any image data. Each pixel's centre is mapped onto the
 * 32-unit grid and tested against the shapes in turn; a later shape paints over an earlier one, so
 * the order of the tests is the order of the layers.
 */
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

std::vector<uint32_t> DrawAppIcon(int size) {
    // Negative sizes are raised to 0 first, since as size_t they would ask for a huge buffer.
    std::vector<uint32_t> pixels(static_cast<size_t>(std::max(size, 0)) * std::max(size, 0),
                                 Transparent);
    if (size <= 0) {
        return pixels;
    }
    // Everything is laid out on a 32-unit grid and scaled, so 16, 32 and 48 px agree.
    const double unit = size / 32.0;
    auto at = [&](int x, int y) -> uint32_t& { return pixels[static_cast<size_t>(y) * size + x]; };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The half addresses the pixel's centre: at size 16 a unit is 0.5 pixels, so column 1
            // lies at 1.5 / 0.5 = 3, the strip's first column.
            const double u = (x + 0.5) / unit;
            const double v = (y + 0.5) / unit;
            if (u < 3 || u >= 29) {
                continue; // transparent margins left and right of the strip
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
                // Measured from the frame's own top, so both frames share the sun and hill
                // formulas.
                const double fv = topFrame ? v - 2 : v - 17.5; // 0 .. 12.5 inside a frame
                colour = FrameSky;
                const double sunX = topFrame ? 19.0 : 13.0;
                if ((u - sunX) * (u - sunX) + (fv - 4) * (fv - 4) < 5.0) {
                    colour = FrameSun;
                }
                // The sine runs through three quarters of a turn: the edge starts at 8.5, sinks to
                // 11 a third of the way across and climbs to 6 at the right, as larger values lie
                // lower.
                const double hill = 8.5 + 2.5 * std::sin((u - 9) / 14.0 * 3.14159 * 1.5);
                if (fv > hill) {
                    colour = FrameHill;
                }
            }
            // The loom's warp: three threads running down the whole strip.
            for (double threadX : {12.0, 16.0, 20.0}) {
                if (std::fabs(u - threadX) < std::max(0.5, 0.5 / unit)) {
                    colour = Thread;
                }
            }
            at(x, y) = colour;
        }
    }
    return pixels;
}
