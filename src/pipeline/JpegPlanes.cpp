/*
 * Converts between BGR rows and 4:2:0 planes in integer arithmetic. Towards planes, the frame is
 * walked in pairs of rows: each 2x2 block gives one Cb and one Cr sample, each row its luma, and
 * the padding is then filled from the finished edges. Towards BGR, each pixel takes the chroma
 * sample at half its coordinates, and the sums are clamped because they can leave 0 to 255.
 */
#include "pipeline/JpegPlanes.h"

#include <cstring>

namespace {

// libjpeg's colour conversion (jccolor.c): 16-bit fixed point, rounded.
constexpr int32_t Fix(double x) {
    // Adding 0.5 before truncating rounds correctly only for non-negative `x`, so negative weights
    // are written `-Fix(...)`.
    return static_cast<int32_t>(x * 65536.0 + 0.5);
}
constexpr int32_t Half = 1 << 15;
constexpr int32_t ChromaOffset = 128 << 16;

uint8_t luma(int32_t r, int32_t g, int32_t b) {
    // The weights add up to 65536 (19595 + 38470 + 7471), so white gives exactly 255 and no clamp
    // is needed.
    return static_cast<uint8_t>((Fix(0.29900) * r + Fix(0.58700) * g + Fix(0.11400) * b + Half) >> 16);
}
uint8_t blueDifference(int32_t r, int32_t g, int32_t b) {
    // `Half - 1` keeps the top of the range within a byte: pure blue gives 127.5 + 128 = 255.5,
    // which a full `Half` would round to 256 and the cast wrap to 0.
    return static_cast<uint8_t>(
        (-Fix(0.16874) * r - Fix(0.33126) * g + Fix(0.5) * b + ChromaOffset + Half - 1) >> 16);
}
uint8_t redDifference(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint8_t>(
        (Fix(0.5) * r - Fix(0.41869) * g - Fix(0.08131) * b + ChromaOffset + Half - 1) >> 16);
}

// `width` and `height` must be at least 1, as the last sample and last row are what is copied.
// Columns go first, so the rows copied afterwards already carry their padded right edge.
void padPlane(BYTE* plane, size_t stride, size_t rows, size_t width, size_t height) {
    for (size_t y = 0; y < height; ++y) {
        BYTE* row = plane + y * stride;
        std::memset(row + width, row[width - 1], stride - width);
    }
    for (size_t y = height; y < rows; ++y) {
        std::memcpy(plane + y * stride, plane + (height - 1) * stride, stride);
    }
}

} // namespace

FrameBitmap BgrOfJpegPlanes(const FrameBitmap& planes) {
    FrameBitmap bgr;
    if (!bgr.Reshape(planes.width(), planes.height())) {
        return bgr;
    }
    const auto clamp = [](int32_t value) {
        return static_cast<BYTE>(value < 0 ? 0 : (value > 255 ? 255 : value));
    };
    const auto w = static_cast<uint32_t>(planes.width());
    const auto h = static_cast<uint32_t>(planes.height());
    for (uint32_t row = 0; row < h; ++row) {
        const BYTE* y = planes.plane(0) + row * planes.planeStride(0);
        const BYTE* cb = planes.plane(1) + (row / 2) * planes.planeStride(1);
        const BYTE* cr = planes.plane(2) + (row / 2) * planes.planeStride(2);
        BYTE* out = bgr.rowFromTop(row);
        for (uint32_t x = 0; x < w; ++x, out += 3) {
            const int32_t luma = y[x];
            const int32_t blue = cb[x / 2] - 128;
            const int32_t red = cr[x / 2] - 128;
            out[2] = clamp(luma + ((Fix(1.40200) * red + Half) >> 16));
            out[1] = clamp(luma + ((-Fix(0.34414) * blue - Fix(0.71414) * red + Half) >> 16));
            out[0] = clamp(luma + ((Fix(1.77200) * blue + Half) >> 16));
        }
    }
    return bgr;
}

void PadJpegPlanes(FrameBitmap& planes) {
    const size_t width = static_cast<size_t>(planes.width());
    const size_t height = static_cast<size_t>(planes.height());
    const JpegPlanesLayout layout = JpegPlanesLayoutFor(planes.width(), planes.height());
    padPlane(planes.plane(0), layout.lumaStride, layout.lumaRows, width, height);
    for (int p = 1; p < 3; ++p) {
        // Rounded up, since an odd edge has a chroma sample of its own: 5 pixels across give 3.
        padPlane(planes.plane(p), layout.chromaStride, layout.chromaRows, (width + 1) / 2,
                 (height + 1) / 2);
    }
}

bool ConvertToJpegPlanes(const FrameBitmap& bgr, FrameBitmap& planes) {
    const LONG width = bgr.width();
    const LONG height = bgr.height();
    if (!planes.ReshapePlanes(width, height)) {
        return false;
    }
    BYTE* y = planes.plane(0);
    BYTE* cb = planes.plane(1);
    BYTE* cr = planes.plane(2);
    const size_t lumaStride = planes.planeStride(0);
    const size_t chromaStride = planes.planeStride(1);
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    for (uint32_t row = 0; row < h; row += 2) {
        const BYTE* top = bgr.rowFromTop(row);
        // With an odd height the last row counts twice in the chroma mean, but has no second luma
        // row to write.
        const BYTE* bottom = bgr.rowFromTop(row + 1 < h ? row + 1 : row);
        BYTE* lumaTop = y + row * lumaStride;
        BYTE* lumaBottom = row + 1 < h ? lumaTop + lumaStride : nullptr;
        for (uint32_t x = 0; x < w; x += 2) {
            int32_t sumB = 0, sumR = 0;
            for (const BYTE* source : {top, bottom}) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const uint32_t at = x + dx < w ? x + dx : x; // the edge, twice
                    const BYTE* pixel = source + 3 * at;
                    sumB += blueDifference(pixel[2], pixel[1], pixel[0]);
                    sumR += redDifference(pixel[2], pixel[1], pixel[0]);
                }
            }
            // The mean of four, rounded: a sum of 402 gives 404 >> 2 = 101.
            cb[(row / 2) * chromaStride + x / 2] = static_cast<BYTE>((sumB + 2) >> 2);
            cr[(row / 2) * chromaStride + x / 2] = static_cast<BYTE>((sumR + 2) >> 2);
        }
        for (uint32_t x = 0; x < w; ++x) {
            lumaTop[x] = luma(top[3 * x + 2], top[3 * x + 1], top[3 * x]);
            if (lumaBottom != nullptr) {
                lumaBottom[x] = luma(bottom[3 * x + 2], bottom[3 * x + 1], bottom[3 * x]);
            }
        }
    }
    // Comes last because it copies edge samples that must already be written.
    PadJpegPlanes(planes);
    return true;
}
