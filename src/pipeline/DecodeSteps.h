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
};

// What a decoder makes of the picture as stored: its own size, or scaled to `scaledTo`
// after the library's DCT scaling by eighths/8 (1 to 8).
struct StoredScale {
    unsigned eighths = 8;
    FrameSize scaledTo; // 0x0: the picture's own size
};

StoredDecode DecodeStoredBuiltin(std::span<const uint8_t> jpeg, const DecodeOptions& options,
                                 std::stop_token stop, FrameBitmap recycled,
                                 const StoredScale& scale = {});
// djpeg decodes at eighths/8 (`-scale`); the caller resamples its bitmap to the size.
StoredDecode DecodeStoredWithDjpeg(const std::string& picturePath, const JpegInfo& info,
                                   const DecodeOptions& options, std::stop_token stop,
                                   unsigned eighths = 8);
