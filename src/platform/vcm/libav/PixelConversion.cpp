#include "platform/vcm/libav/PixelConversion.h"

#include "platform/BitmapLayout.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace {

// A frame of the given size and format with its buffers, or null; never half made.
AVFrame* AllocateFrame(int width, int height, AVPixelFormat format) {
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    return frame;
}

// The end of the buffer that holds `at`.
uint8_t* BufferEnd(const AVFrame* frame, const uint8_t* at) {
    for (const AVBufferRef* buffer : frame->buf) {
        if (buffer && at >= buffer->data && at < buffer->data + buffer->size)
            return buffer->data + buffer->size;
    }
    return nullptr;
}

// Encoders read whole blocks, past the right and bottom edges of a picture whose size is
// not a multiple of theirs; the buffers' bytes there were never written. Zero them, so the
// chunks depend on the picture alone.
void ZeroPadding(AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const int planes = av_pix_fmt_count_planes(format);
    if (!descriptor || planes <= 0)
        return;
    for (int plane = 0; plane < planes; ++plane) {
        uint8_t* data = frame->data[plane];
        const ptrdiff_t stride = frame->linesize[plane];
        const int visible = av_image_get_linesize(format, frame->width, plane);
        if (!data || stride <= 0 || visible < 0 || visible > stride)
            continue;
        const bool chroma = plane == 1 || plane == 2;
        const int rows = chroma ? AV_CEIL_RSHIFT(frame->height, descriptor->log2_chroma_h)
                                : frame->height;
        for (int row = 0; row < rows; ++row)
            std::memset(data + row * stride + visible, 0, static_cast<size_t>(stride - visible));
        // Below the last row, up to the next plane or the end of the buffer.
        uint8_t* end = BufferEnd(frame, data);
        if (!end)
            continue;
        for (int other = 0; other < planes; ++other) {
            if (frame->data[other] > data && frame->data[other] < end)
                end = frame->data[other];
        }
        uint8_t* below = data + rows * stride;
        if (below < end)
            std::memset(below, 0, static_cast<size_t>(end - below));
    }
}

// libswscale's SIMD readers take a few dozen bytes past the end of a row. Past the row
// that ends the caller's buffer those bytes are not the buffer's, and where the buffer
// ends a page they are not mapped at all: that row is read from a padded copy instead.
constexpr size_t kReadPadding = 256;
constexpr int kEdgeRows = 2; // an even slice, as 4:2:0 chroma pairs rows

} // namespace

std::unique_ptr<PixelConversion> PixelConversion::create(int width, int height,
                                                         AVPixelFormat format,
                                                         bool oneThread) {
    std::unique_ptr<PixelConversion> conversion(new PixelConversion);
    conversion->width_ = width;
    conversion->height_ = height;
    // libswscale's chroma subsampling reads a pixel past an odd right or bottom edge from a
    // buffer of its own it never wrote: such pictures are converted with their last column
    // and row repeated, into the padding the frame's buffers always have.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const bool subsampled =
        descriptor && (descriptor->log2_chroma_w > 0 || descriptor->log2_chroma_h > 0);
    conversion->convertedWidth_ = subsampled ? (width + 1) & ~1 : width;
    conversion->convertedHeight_ = subsampled ? (height + 1) & ~1 : height;
    if (conversion->convertedWidth_ != width || conversion->convertedHeight_ != height) {
        conversion->staging_.resize(inputStride(conversion->convertedWidth_) *
                                        static_cast<size_t>(conversion->convertedHeight_) +
                                    kReadPadding);
    } else {
        conversion->edge_.resize(inputStride(width) * kEdgeRows + kReadPadding);
    }
    SwsContext* scaler = sws_alloc_context();
    if (!scaler)
        return nullptr;
    conversion->scaler_ = scaler;
    // Same size in and out: only the colour conversion and chroma subsampling run, which
    // for the RGB targets is an exact reordering of bytes. Slice threads keep the
    // conversion of large frames from costing as much as the encode, unless frames are
    // converted on several threads at once anyway.
    av_opt_set_int(scaler, "srcw", conversion->convertedWidth_, 0);
    av_opt_set_int(scaler, "srch", conversion->convertedHeight_, 0);
    av_opt_set_int(scaler, "src_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(scaler, "dstw", conversion->convertedWidth_, 0);
    av_opt_set_int(scaler, "dsth", conversion->convertedHeight_, 0);
    // libswscale wants the full-range JPEG formats named as their plain twins plus a range.
    const bool fullRange = format == AV_PIX_FMT_YUVJ420P;
    av_opt_set_int(scaler, "dst_format", fullRange ? AV_PIX_FMT_YUV420P : format, 0);
    av_opt_set_int(scaler, "src_range", 1, 0);
    av_opt_set_int(scaler, "dst_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0);
    av_opt_set_int(scaler, "threads", oneThread ? 1 : 0, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0)
        return nullptr;

    conversion->frame_ = AllocateFrame(width, height, format);
    if (!conversion->frame_)
        return nullptr;
    return conversion;
}

std::unique_ptr<PixelConversion> PixelConversion::createFromPlanes(int width, int height,
                                                                   AVPixelFormat format) {
    if (format != AV_PIX_FMT_YUV420P || width <= 0 || height <= 0 || width % 2 != 0 ||
        height % 2 != 0)
        return nullptr;
    std::unique_ptr<PixelConversion> conversion(new PixelConversion);
    conversion->width_ = conversion->convertedWidth_ = width;
    conversion->height_ = conversion->convertedHeight_ = height;
    // A JPEG's samples use the whole byte; the video's luma 16..235 and chroma 16..240
    // (BT.601 video range, what x264 is told it gets), each rounded to the nearest.
    for (int v = 0; v < 256; ++v) {
        conversion->lumaRange_[v] = static_cast<uint8_t>(16 + (v * 219 + 127) / 255);
        conversion->chromaRange_[v] = static_cast<uint8_t>(16 + (v * 224 + 127) / 255);
    }
    conversion->frame_ = AllocateFrame(width, height, format);
    if (!conversion->frame_)
        return nullptr;
    return conversion;
}

PixelConversion::~PixelConversion() {
    av_frame_free(&frame_);
    sws_freeContext(scaler_);
}

AVFrame* PixelConversion::convert(const void* pixels, bool bottomUp) {
    // The encoder may still hold a reference to the last frame's buffers.
    if (av_frame_make_writable(frame_) < 0)
        return nullptr;
    ZeroPadding(frame_);
    if (!scaler_)
        return convertPlanes(static_cast<const uint8_t*>(pixels));
    const auto stride = static_cast<ptrdiff_t>(inputStride(width_));
    const auto* first = static_cast<const uint8_t*>(pixels);
    // A bottom-up picture is read top-down by starting at its last row and going backwards.
    if (bottomUp)
        first += stride * (height_ - 1);
    ptrdiff_t step = bottomUp ? -stride : stride;

    if (!staging_.empty()) {
        const auto stagedStride = static_cast<ptrdiff_t>(inputStride(convertedWidth_));
        const size_t rowBytes = static_cast<size_t>(width_) * 3;
        for (int y = 0; y < convertedHeight_; ++y) {
            const uint8_t* from = first + step * std::min(y, height_ - 1);
            uint8_t* to = staging_.data() + stagedStride * y;
            std::memcpy(to, from, rowBytes);
            if (convertedWidth_ > width_)
                std::memcpy(to + rowBytes, from + rowBytes - 3, 3);
        }
        first = staging_.data();
        step = stagedStride;
    }
    // Rows [from, from + count) of the picture, top-down, the first at `at`.
    const auto scale = [this](const uint8_t* at, ptrdiff_t rowStep, int from, int count) {
        if (count <= 0)
            return true;
        const uint8_t* const source[4] = {at, nullptr, nullptr, nullptr};
        const int sourceStride[4] = {static_cast<int>(rowStep), 0, 0, 0};
        return sws_scale(scaler_, source, sourceStride, from, count, frame_->data,
                         frame_->linesize) >= 0;
    };
    if (!staging_.empty())
        return scale(first, step, 0, convertedHeight_) ? frame_ : nullptr;

    // The rows at the end of the caller's buffer: the picture's first ones when it is
    // stored bottom-up, its last ones otherwise. Slices go in top-down order.
    const int rows = convertedHeight_;
    const int edgeRows = std::min(rows, kEdgeRows);
    const int edgeFrom = bottomUp ? 0 : rows - edgeRows;
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    for (int y = 0; y < edgeRows; ++y)
        std::memcpy(edge_.data() + stride * y, first + step * (edgeFrom + y), rowBytes);
    const auto edgeStep = static_cast<ptrdiff_t>(stride);
    if (bottomUp) {
        return scale(edge_.data(), edgeStep, 0, edgeRows) &&
                       scale(first + step * edgeRows, step, edgeRows, rows - edgeRows)
                   ? frame_
                   : nullptr;
    }
    return scale(first, step, 0, edgeFrom) && scale(edge_.data(), edgeStep, edgeFrom, edgeRows)
               ? frame_
               : nullptr;
}

AVFrame* PixelConversion::convertPlanes(const uint8_t* planes) {
    // The picture's visible part of each plane; the blocks' padding stays behind.
    const JpegPlanesLayout layout = JpegPlanesLayoutFor(width_, height_);
    for (int plane = 0; plane < 3; ++plane) {
        const uint8_t* range = plane == 0 ? lumaRange_ : chromaRange_;
        const int columns = plane == 0 ? width_ : width_ / 2;
        const int rows = plane == 0 ? height_ : height_ / 2;
        const uint8_t* from = planes + layout.offset(plane);
        const auto fromStride = static_cast<ptrdiff_t>(layout.stride(plane));
        uint8_t* to = frame_->data[plane];
        const ptrdiff_t toStride = frame_->linesize[plane];
        for (int y = 0; y < rows; ++y) {
            const uint8_t* in = from + fromStride * y;
            uint8_t* out = to + toStride * y;
            for (int x = 0; x < columns; ++x)
                out[x] = range[in[x]];
        }
    }
    return frame_;
}
