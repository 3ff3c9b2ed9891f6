// Our frames (24-bit BGR rows padded to 4 bytes, bottom-up for a positive height, top-down
// for a negative one) converted into a libavcodec frame of the encoder's pixel format.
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
    int width_ = 0;
    int height_ = 0;
    int convertedWidth_ = 0; // even for subsampled formats
    int convertedHeight_ = 0;
    std::vector<uint8_t> staging_; // an odd-sized picture with its edges repeated
    std::vector<uint8_t> edge_;    // the rows that end the caller's buffer, padded
    SwsContext* scaler_ = nullptr;
    AVFrame* frame_ = nullptr;
};
