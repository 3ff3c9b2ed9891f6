// The two decoders behind DecodePicture, each giving the frame as the picture is stored.
#pragma once

#include "pipeline/DecodeBudget.h"
#include "pipeline/DecodePicture.h"
#include "platform/jpeg/JpegDecoder.h"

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
    bool infoRead = false; // `info` holds the file's facts as the decoder read them
    JpegInfo info;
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
    // What the frames of a fitted decode take (FittedFrameBytes): part of what the picture
    // needs. 0: not fitted, the frame is the picture's own (and its turned copy).
    uint64_t fittedFrameBytes = 0;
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



// Whether a picture may go on to be decoded, from its facts as the decoder read them: a
// one-channel picture refused when asked, the need checked against the limit, then
// reserved. result Decoded when it may go on; else the refusal, its failure and the line
// for the run log.
struct Admission {
    DecodeResult result = DecodeResult::Decoded;
    DecodeFailure failure = DecodeFailure::None;
    std::string output; // for the run log, and the reason's source
};
Admission AdmitPicture(const JpegInfo& info, const DecodeNeed& need, const DecodeOptions& options,
                       const ReserveBytes& reserve);

// The line the run log gets when a decode ran past the time limit.
std::string TimeLimitLine(int seconds);
// The reason shown for it.
std::string TimeLimitReason(int seconds, const std::string& picturePath);

// The built-in decoder: the picture's facts read by libjpeg itself, then admitted.
StoredDecode DecodeStoredBuiltin(std::span<const uint8_t> jpeg, const DecodeOptions& options,
                                 std::stop_token stop, FrameBitmap recycled,
                                 const StoredScale& scale, const ReserveBytes& reserve);
// djpeg as a child process, at eighths/8 (`-scale`; the caller resamples its bitmap to the
// size), with the header libjpeg read of the file's start (ReadJpegHeaderFromFile).
StoredDecode DecodeStoredWithDjpeg(const std::string& picturePath, const JpegHeaderReading& reading,
                                   const DecodeOptions& options, std::stop_token stop,
                                   const StoredScale& scale, const ReserveBytes& reserve);
