// Where a picture goes in a frame of the video's size: the size it is scaled to and its
// place, the frame's rest black. The sizes are the ones ffmpeg's scale filter gives with
// force_original_aspect_ratio (decrease to letterbox, increase to crop) and
// force_divisible_by=2, centred with the offsets rounded down, so a user can make the same
// frames with ffmpeg.
#pragma once

#include "pipeline/FrameBitmap.h"
#include "settings/RunSettings.h"

#include <cstdint>
#include <optional>

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

struct PictureFit {
    FrameSize scaled; // the whole picture, scaled (upright)
    int32_t left = 0; // where its left column lands in the frame; negative when cropped
    int32_t top = 0;
    // The picture fills the frame exactly as it is: no scaling, nothing to place.
    bool SameAs(FrameSize picture, FrameSize frame) const {
        return scaled == picture && scaled == frame && left == 0 && top == 0;
    }
};

// The upright picture `picture` in a frame of `frame`'s size.
PictureFit FitPicture(FrameSize picture, FrameSize frame, FitMode mode);

// The video's size for a request and the first good picture's upright size: the request,
// or with its height 0 the width and the height that keeps the picture's shape, rounded
// to even (ffmpeg's -2), within smallest..largest. Nothing without a request.
FrameSize VideoSizeFor(const std::optional<VideoSizeRequest>& request, FrameSize firstPicture,
                       int32_t smallest, int32_t largest);

// The frame of `frame`'s size holding `upright` (already fit.scaled) at its place, the rest
// black; made in `recycled`'s buffer when it is large enough. Empty when it cannot be had.
FrameBitmap PlaceInFrame(const FrameBitmap& upright, const PictureFit& fit, FrameSize frame,
                         FrameBitmap recycled);

// Blackens every pixel of `frame` outside the width x height rectangle at (left, top).
void ClearOutside(FrameBitmap& frame, int32_t left, int32_t top, int32_t width, int32_t height);

// `frame` with one more column on the right and one more row at the bottom, copies of its
// edge, where its width or height is odd (for compressors that take only even sides).
FrameBitmap PaddedToEven(const FrameBitmap& frame);

// `frame` resampled whole to `size` (the scaler every decoder's frames go through); empty
// when it cannot be had.
FrameBitmap ScaledFrame(const FrameBitmap& frame, FrameSize size);
