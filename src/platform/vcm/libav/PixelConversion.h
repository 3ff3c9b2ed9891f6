// Our frames (24-bit BGR rows padded to 4 bytes, bottom-up for a positive height, top-down
// for a negative one) converted into a libavcodec frame of the encoder's pixel format; or
// a JPEG's own 4:2:0 planes (JpegPlanesCode) brought from full range to video range.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstddef>
#include <memory>
#include <vector>

struct SwsContext;

class PixelConversion {
public:
    // Nothing when libswscale cannot convert BGR24 into `format` at this size.
    static std::unique_ptr<PixelConversion> create(int width, int height, AVPixelFormat format,
                                                   bool oneThread);
    // JPEG planes of an even-sided picture into a yuv420p frame; nothing for another format.
    static std::unique_ptr<PixelConversion> createFromPlanes(int width, int height,
                                                             AVPixelFormat format);
    ~PixelConversion();

    // Bytes of one padded input row.
    static size_t inputStride(int width) {
        return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    }

    // Converts into a writable frame of the target format; the frame stays owned by this
    // object until the next call. `bottomUp` is true for a positive biHeight.
    AVFrame* convert(const void* pixels, bool bottomUp);

private:
    PixelConversion() = default;
    AVFrame* convertPlanes(const uint8_t* planes);
    int width_ = 0;
    int height_ = 0;
    int convertedWidth_ = 0; // even for subsampled formats
    int convertedHeight_ = 0;
    std::vector<uint8_t> staging_; // an odd-sized picture with its edges repeated
    std::vector<uint8_t> edge_;    // the rows that end the caller's buffer, padded
    SwsContext* scaler_ = nullptr; // null for planes
    uint8_t lumaRange_[256] = {};   // full range to video range, for planes
    uint8_t chromaRange_[256] = {};
    AVFrame* frame_ = nullptr;
};
