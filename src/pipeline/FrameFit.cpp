/*
 * Computes how a picture is sized and placed in a video frame, and builds the 24-bit frames that
 * result. FitPicture is arithmetic only: PlaceInFrame takes its PictureFit and expects a picture
 * already resampled to fit.scaled, which ScaledFrame can produce. Nothing is kept between calls,
 * and a function that returns a frame returns an empty one on failure, so test empty() before
 * using the pixels. Rows are reached through rowFromTop, because they are stored bottom-up.
 */
#include "pipeline/FrameFit.h"

#include "platform/scale/RowScaler.h"

#include <algorithm>
#include <cstring>

namespace {

// a * b / c rounded to the nearest, halves away from zero (av_rescale), for positive sides.
int64_t rescale(int64_t a, int64_t b, int64_t c) {
    return c > 0 ? (a * b + c / 2) / c : 0;
}

} // namespace

PictureFit FitPicture(FrameSize picture, FrameSize frame, FitMode mode) {
    PictureFit fit;
    // Returning early keeps zero sides out of the divisions below, and lets a picture of exactly
    // the frame's size keep odd sides, which the rounding to even would change.
    if (picture.width <= 0 || picture.height <= 0 || mode == FitMode::Stretch ||
        picture == frame) {
        fit.scaled = frame;
        return fit;
    }
    // A 4000x3000 picture in a 1920x1080 frame gives 1440 for both values. Letterbox then takes
    // the smaller sides, 1440x1080 with left 240; the other branch takes the larger, 1920x1440
    // with top -180.
    const int64_t widthForHeight = rescale(frame.height, picture.width, picture.height);
    const int64_t heightForWidth = rescale(frame.width, picture.height, picture.width);
    int64_t width = 0;
    int64_t height = 0;
    if (mode == FitMode::Letterbox) {
        // Rounded down to even so it stays inside the frame.
        width = std::min<int64_t>(widthForHeight, frame.width) / 2 * 2;
        height = std::min<int64_t>(heightForWidth, frame.height) / 2 * 2;
    } else {
        // Rounded up to even so it still covers the frame.
        width = (std::max<int64_t>(widthForHeight, frame.width) + 1) / 2 * 2;
        height = (std::max<int64_t>(heightForWidth, frame.height) + 1) / 2 * 2;
    }
    // A sliver of a picture still keeps a row and a column.
    fit.scaled = {static_cast<int32_t>(std::max<int64_t>(width, 2)),
                  static_cast<int32_t>(std::max<int64_t>(height, 2))};
    // Centred, the offset rounded down: the bars' left and top, or the columns and rows
    // cropped off the picture's left and top.
    const auto centred = [](int32_t room) { return room >= 0 ? room / 2 : -(-room / 2); };
    fit.left = centred(frame.width - fit.scaled.width);
    fit.top = centred(frame.height - fit.scaled.height);
    return fit;
}

FrameSize VideoSizeFor(const std::optional<VideoSizeRequest>& request, FrameSize firstPicture,
                       int32_t smallest, int32_t largest) {
    if (!request) {
        return {};
    }
    // A given height wins. With neither a height nor a usable first picture, the width serves as
    // the height too.
    if (request->height > 0 || firstPicture.width <= 0 || firstPicture.height <= 0) {
        return {request->width, request->height > 0 ? request->height : request->width};
    }
    // Dividing by twice the width and doubling afterwards rounds to the nearest even height: width
    // 1000 for a 1920x1080 picture gives 281.25, so 281, then 562.
    const int64_t height = rescale(request->width, firstPicture.height, 2 * int64_t{firstPicture.width}) * 2;
    return {request->width, static_cast<int32_t>(std::clamp<int64_t>(height, smallest, largest))};
}

FrameBitmap PlaceInFrame(const FrameBitmap& upright, const PictureFit& fit, FrameSize frame,
                         FrameBitmap recycled) {
    // Reshape leaves old pixels in a reused buffer, so the loop below has to write every row in
    // full, black parts included.
    if (!recycled.Reshape(frame.width, frame.height)) {
        return {};
    }
    // The columns and rows of the picture that land inside the frame.
    const int32_t fromX = std::max(0, -fit.left);
    const int32_t fromY = std::max(0, -fit.top);
    const int32_t toX = std::max(0, fit.left);
    const int32_t toY = std::max(0, fit.top);
    // On each axis either the from or the to offset is 0. With 1920x1440 at top -180 in a
    // 1920x1080 frame, fromY is 180 and rows is 1080, so picture rows 180 to 1259 are shown.
    const int32_t columns = std::min(upright.width() - fromX, frame.width - toX);
    const int32_t rows = std::min(upright.height() - fromY, frame.height - toY);
    const size_t rowBytes = static_cast<size_t>(frame.width) * 3;
    for (int32_t y = 0; y < frame.height; ++y) {
        BYTE* out = recycled.rowFromTop(static_cast<uint32_t>(y));
        const int32_t pictureRow = y - toY + fromY;
        if (columns <= 0 || y < toY || y >= toY + rows) {
            std::memset(out, 0, rowBytes);
            continue;
        }
        std::memset(out, 0, static_cast<size_t>(toX) * 3);
        std::memcpy(out + static_cast<size_t>(toX) * 3,
                    upright.rowFromTop(static_cast<uint32_t>(pictureRow)) +
                        static_cast<size_t>(fromX) * 3,
                    static_cast<size_t>(columns) * 3);
        const size_t after = static_cast<size_t>(toX + columns) * 3;
        std::memset(out + after, 0, rowBytes - after);
    }
    return recycled;
}

void ClearOutside(FrameBitmap& frame, int32_t left, int32_t top, int32_t width, int32_t height) {
    const size_t rowBytes = static_cast<size_t>(frame.width()) * 3;
    // Capping at the frame's width keeps the length of the last memset from wrapping below zero.
    const int32_t right = std::min(frame.width(), left + width);
    for (int32_t y = 0; y < frame.height(); ++y) {
        BYTE* row = frame.rowFromTop(static_cast<uint32_t>(y));
        if (y < top || y >= top + height || left >= right) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        std::memset(row, 0, static_cast<size_t>(std::max(0, left)) * 3);
        std::memset(row + static_cast<size_t>(right) * 3, 0, rowBytes - static_cast<size_t>(right) * 3);
    }
}

FrameBitmap PaddedToEven(const FrameBitmap& frame) {
    const int32_t width = frame.width() + frame.width() % 2;
    const int32_t height = frame.height() + frame.height() % 2;
    FrameBitmap padded;
    if (frame.empty() || !padded.Reshape(width, height)) {
        return {};
    }
    const size_t rowBytes = static_cast<size_t>(frame.width()) * 3;
    for (int32_t y = 0; y < height; ++y) {
        // The added bottom row repeats the last one: at height 75, y = 75 reads row 74 again.
        const BYTE* in = frame.rowFromTop(static_cast<uint32_t>(std::min(y, frame.height() - 1)));
        BYTE* out = padded.rowFromTop(static_cast<uint32_t>(y));
        std::memcpy(out, in, rowBytes);
        if (width != frame.width()) {
            std::memcpy(out + rowBytes, in + rowBytes - 3, 3);
        }
    }
    return padded;
}

FrameBitmap ScaledFrame(const FrameBitmap& frame, FrameSize size) {
    FrameBitmap scaled;
    // The empty test has to come first, as rowFromTop on a frame without rows would point outside
    // its buffer.
    if (frame.empty() || !scaled.Reshape(size.width, size.height)) {
        return {};
    }
    const PixelRows destination{scaled.rowFromTop(0), -static_cast<ptrdiff_t>(scaled.stride())};
    const ScaleSize from{static_cast<uint32_t>(frame.width()), static_cast<uint32_t>(frame.height())};
    const ScaleSize to{static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height)};
    // The picture's top row is stored last: read it top down with a negative step.
    if (!ScaleRows(frame.rowFromTop(0), -static_cast<ptrdiff_t>(frame.stride()), from,
                   destination, to)) {
        return {};
    }
    return scaled;
}
