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
