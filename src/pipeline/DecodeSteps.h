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

StoredDecode DecodeStoredBuiltin(std::span<const uint8_t> jpeg, const DecodeOptions& options,
                                 std::stop_token stop, FrameBitmap recycled);
StoredDecode DecodeStoredWithDjpeg(const std::string& picturePath, const JpegInfo& info,
                                   const DecodeOptions& options, std::stop_token stop);
