// One decoded picture as the video takes it: a BITMAPINFOHEADER and its pixels, 24-bit
// blue-green-red, rows bottom-up and padded to 4 bytes. A value: copies are deep, moves are
// cheap, nothing to release by hand.
#pragma once

#include "platform/BitmapLayout.h"
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class FrameBitmap {
public:
    // Larger sides than a JPEG can have, or more pixel bytes than one video chunk can
    // hold, are no frame.
    static constexpr LONG MaxSide = 65535;
    static constexpr uint64_t MaxImageBytes = INT32_MAX;

    FrameBitmap() = default; // empty: no header, no pixels

    // A frame of width x height with every byte 0; empty when the size is out of range or
    // the memory cannot be had.
    static FrameBitmap Make(LONG width, LONG height);
    static bool SizeFits(int64_t width, int64_t height);
    // The header a frame of width x height has (see SizeFits), BGR rows or planes, for a
    // stream set up from a picture that was only parsed.
    static BITMAPINFOHEADER HeaderFor(LONG width, LONG height, bool planes = false);

    // Makes this frame width x height, keeping its buffer when that is large enough (no
    // allocation on a run's steady path); the pixels are then undefined until written, the
    // row padding is 0. False (and empty) when the size does not fit.
    bool Reshape(LONG width, LONG height);
    // The same as planes of YCbCr 4:2:0 (JpegPlanesCode, platform/BitmapLayout.h), for frames
    // that only go to the Motion JPEG encoder; rowFromTop and BmpFile are not for them.
    bool ReshapePlanes(LONG width, LONG height);
    bool planes() const { return header_.biCompression == JpegPlanesCode; }
    BYTE* plane(int index) { return pixels_.data() + planesLayout().offset(index); }
    const BYTE* plane(int index) const { return pixels_.data() + planesLayout().offset(index); }
    size_t planeStride(int index) const { return planesLayout().stride(index); }

    bool empty() const { return pixels_.empty(); }
    const BITMAPINFOHEADER& header() const { return header_; }
    LONG width() const { return header_.biWidth; }
    LONG height() const { return header_.biHeight; } // always positive: bottom-up
    size_t stride() const { return stride_; }

    // The pixel area, exactly header().biSizeImage bytes, bottom row first.
    BYTE* pixels() { return pixels_.data(); }
    const BYTE* pixels() const { return pixels_.data(); }
    size_t pixelBytes() const { return header_.biSizeImage; }

    // Row y counted from the top of the picture as one sees it (stored last first).
    BYTE* rowFromTop(uint32_t y) { return pixels_.data() + (rowCount() - 1 - y) * stride_; }
    const BYTE* rowFromTop(uint32_t y) const {
        return pixels_.data() + (rowCount() - 1 - y) * stride_;
    }

    // The BMP file of this frame (file header, info header, pixels), as djpeg writes one.
    std::vector<BYTE> BmpFile() const;

    friend bool operator==(const FrameBitmap& a, const FrameBitmap& b);

private:
    size_t rowCount() const { return static_cast<size_t>(header_.biHeight); }
    JpegPlanesLayout planesLayout() const {
        return JpegPlanesLayoutFor(header_.biWidth, header_.biHeight);
    }

    BITMAPINFOHEADER header_{};
    size_t stride_ = 0;
    std::vector<BYTE> pixels_;
};

// A BMP file's bytes as a frame: 24-bit files as they are; 1, 4 and 8-bit (palette),
// 16-bit (5-5-5) and 32-bit files turned into 24 bits; top-down rows turned bottom-up.
// Every size in the header is checked against the bytes. Empty when the bytes are no
// uncompressed bitmap this program can use.
FrameBitmap LoadFrameBitmap(std::span<const BYTE> bmpFile);
// The same from a file; empty when it cannot be read.
FrameBitmap LoadFrameBitmap(const std::string& path);

// Width times the number of rows (see BitmapAbsoluteHeight), clamped to 32 bits.
uint32_t FramePixelCount(const BITMAPINFOHEADER& header);
