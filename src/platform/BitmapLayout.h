// The two sizes every user of an uncompressed bitmap needs, worked out in one place and in
// 64 bits, so that no header taken from a file can make them wrap.
#pragma once

#include "platform/Types.h"

#include <cstdint>

// Bytes in one row of a BI_RGB bitmap: width times bits per pixel, rounded up to whole
// 4-byte units. A negative width has no rows to speak of: 0.
constexpr uint64_t BitmapRowStride(int64_t width, uint32_t bitCount) {
    if (width <= 0) {
        return 0;
    }
    return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

inline uint64_t BitmapRowStride(const BITMAPINFOHEADER& header) {
    return BitmapRowStride(header.biWidth, header.biBitCount);
}

// The number of rows, whatever the height's sign (negative: stored top-down). The lowest
// LONG has no positive counterpart in 32 bits; in 64 it is simply 2^31.
constexpr uint64_t BitmapAbsoluteHeight(LONG height) {
    return height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height))
                      : static_cast<uint64_t>(height);
}

inline uint64_t BitmapAbsoluteHeight(const BITMAPINFOHEADER& header) {
    return BitmapAbsoluteHeight(header.biHeight);
}

// The pixel bytes of an uncompressed bitmap: stride times rows.
inline uint64_t BitmapImageBytes(const BITMAPINFOHEADER& header) {
    return BitmapRowStride(header) * BitmapAbsoluteHeight(header);
}

// Frames as planes of YCbCr 4:2:0, as a JPEG stores them (full range, libjpeg's raw data):
// a picture decoded to them goes to the Motion JPEG encoder without a round trip through
// RGB. Luma, then Cb, then Cr, top row first; each plane's rows and row length padded to
// whole 16x16 blocks of luma, so libjpeg's raw interfaces read and write whole blocks.
inline constexpr FOURCC JpegPlanesCode = mmioFOURCC('J', '4', '2', '0');
inline constexpr uint16_t JpegPlanesBitCount = 12;

struct JpegPlanesLayout {
    uint64_t lumaStride = 0;
    uint64_t lumaRows = 0;
    uint64_t chromaStride = 0;
    uint64_t chromaRows = 0;
    uint64_t bytes = 0; // all three planes
    uint64_t offset(int plane) const {
        return plane == 0 ? 0 : lumaStride * lumaRows + (plane - 1) * chromaStride * chromaRows;
    }
    uint64_t stride(int plane) const { return plane == 0 ? lumaStride : chromaStride; }
};

constexpr JpegPlanesLayout JpegPlanesLayoutFor(int64_t width, int64_t height) {
    JpegPlanesLayout layout;
    if (width <= 0 || height <= 0) {
        return layout;
    }
    layout.lumaStride = (static_cast<uint64_t>(width) + 15) / 16 * 16;
    layout.lumaRows = (static_cast<uint64_t>(height) + 15) / 16 * 16;
    layout.chromaStride = layout.lumaStride / 2;
    layout.chromaRows = layout.lumaRows / 2;
    layout.bytes = layout.lumaStride * layout.lumaRows + 2 * layout.chromaStride * layout.chromaRows;
    return layout;
}
