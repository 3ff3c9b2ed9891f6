// The two decoders behind DecodePicture, each giving the frame as the picture is stored.
#pragma once

#include "pipeline/DecodePicture.h"

#include <span>

// The private bitmaps' names: ".kinoloom-XXXXXXXXXXXX.bmp".
inline constexpr const char* TemporaryBitmapStem = "kinoloom";
inline constexpr const char* TemporaryBitmapSuffix = ".bmp";

struct StoredDecode {
    DecodeResult result = DecodeResult::Failed;
    DecodeFailure failure = DecodeFailure::None;
    FrameBitmap frame;
    std::string output; // for the run log
    std::string reason; // set only when it is not the usual conversion failure
    TemporaryFile bitmapFile;
    bool placed = false; // the frame is StoredScale::frame with the picture in its place
};

// What a decoder makes of the picture as stored: its own size, or scaled to `scaledTo`
// after the library's DCT scaling by eighths/8 (1 to 8).
// With `frame`, the scaled picture goes straight to its place (left, top, inside the
// frame) in a frame of that size whose rest is black: the picture is never held apart.
struct StoredScale {
    unsigned eighths = 8;
    FrameSize scaledTo; // 0x0: the picture's own size
    FrameSize frame;    // 0x0: the frame is the scaled picture
    int32_t left = 0;
    int32_t top = 0;
};

// How a picture goes into a frame of the video's size (DecodeOptions::videoSize).
struct FitPlan {
    bool fitting = false; // scaled or placed; false: the picture is the frame as it is
    PictureFit fit;
    StoredScale scale;    // what the decoder is asked for
    bool placed = false;  // the scaled picture is not the whole frame (bars, or cropped)
    bool turned = false;  // turned upright after scaling
    // The built-in decoder writes the scaled picture in its place (not turned, and inside).
    bool placedWhileDecoding = false;
};
FitPlan PlanFit(const JpegInfo& info, const DecodeOptions& options);

// What the frames of a fitted decode take beside the library's own memory: the scaled
// picture, its turned copy, the placed frame and the decoder's strip.
uint64_t FittedFrameBytes(const FitPlan& plan, const JpegInfo& info, FrameSize video);

StoredDecode DecodeStoredBuiltin(std::span<const uint8_t> jpeg, const DecodeOptions& options,
                                 std::stop_token stop, FrameBitmap recycled,
                                 const StoredScale& scale = {});
// djpeg decodes at eighths/8 (`-scale`); the caller resamples its bitmap to the size.
StoredDecode DecodeStoredWithDjpeg(const std::string& picturePath, const JpegInfo& info,
                                   const DecodeOptions& options, std::stop_token stop,
                                   unsigned eighths = 8);
