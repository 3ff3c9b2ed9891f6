#include "pipeline/FrameOrientation.h"

#include <cstring>

FrameBitmap OrientFrame(const FrameBitmap& stored, int orientation) {
    if (orientation < 2 || orientation > 8 || stored.empty()) {
        return stored;
    }
    const uint32_t width = static_cast<uint32_t>(stored.width());
    const uint32_t height = static_cast<uint32_t>(stored.height());
    const bool swapped = orientation >= 5;
    const uint32_t outWidth = swapped ? height : width;
    const uint32_t outHeight = swapped ? width : height;
    FrameBitmap upright;
    if (!upright.Reshape(static_cast<LONG>(outWidth), static_cast<LONG>(outHeight))) {
        return {};
    }
    // For each pixel (x, y) of the upright picture, counted from its top left, the stored
    // pixel it shows.
    for (uint32_t y = 0; y < outHeight; ++y) {
        BYTE* out = upright.rowFromTop(y);
        if (!swapped) {
            const uint32_t sy = orientation == 2 ? y : height - 1 - y; // 3 and 4 turn rows over
            const BYTE* in = stored.rowFromTop(orientation == 2 ? y : sy);
            if (orientation == 4) {
                std::memcpy(out, in, static_cast<size_t>(width) * 3);
                continue;
            }
            for (uint32_t x = 0; x < width; ++x) { // 2 and 3 mirror each row
                std::memcpy(out + 3 * x, in + 3 * (width - 1 - x), 3);
            }
            continue;
        }
        // 5 transpose, 6 turn clockwise, 7 transverse, 8 turn anticlockwise: the upright
        // row y is stored column sx, read down (5, 8) or up (6, 7).
        const uint32_t sx = orientation == 5 || orientation == 6 ? y : width - 1 - y;
        const bool readUp = orientation == 6 || orientation == 7;
        for (uint32_t x = 0; x < outWidth; ++x) {
            const uint32_t sy = readUp ? height - 1 - x : x;
            std::memcpy(out + 3 * x, stored.rowFromTop(sy) + 3 * sx, 3);
        }
    }
    return upright;
}
