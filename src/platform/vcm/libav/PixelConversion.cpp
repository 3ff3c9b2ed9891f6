#include "platform/vcm/libav/PixelConversion.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

std::unique_ptr<PixelConversion> PixelConversion::create(int width, int height,
                                                         AVPixelFormat format) {
    std::unique_ptr<PixelConversion> conversion(new PixelConversion);
    conversion->width_ = width;
    conversion->height_ = height;
    SwsContext* scaler = sws_alloc_context();
    if (!scaler)
        return nullptr;
    conversion->scaler_ = scaler;
    // Same size in and out: only the colour conversion and chroma subsampling run, which
    // for the RGB targets is an exact reordering of bytes. Slice threads keep the
    // conversion of large frames from costing as much as the encode.
    av_opt_set_int(scaler, "srcw", width, 0);
    av_opt_set_int(scaler, "srch", height, 0);
    av_opt_set_int(scaler, "src_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(scaler, "dstw", width, 0);
    av_opt_set_int(scaler, "dsth", height, 0);
    // libswscale wants the full-range JPEG formats named as their plain twins plus a range.
    const bool fullRange = format == AV_PIX_FMT_YUVJ420P;
    av_opt_set_int(scaler, "dst_format", fullRange ? AV_PIX_FMT_YUV420P : format, 0);
    av_opt_set_int(scaler, "src_range", 1, 0);
    av_opt_set_int(scaler, "dst_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0);
    av_opt_set_int(scaler, "threads", 0, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0)
        return nullptr;

    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    conversion->frame_ = frame;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0)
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
    const ptrdiff_t stride = static_cast<ptrdiff_t>(inputStride(width_));
    auto* first = static_cast<uint8_t*>(const_cast<void*>(pixels));
    // A bottom-up picture is read top-down by starting at its last row and going backwards.
    if (bottomUp)
        first += stride * (height_ - 1);

    AVFrame* source = av_frame_alloc();
    if (!source)
        return nullptr;
    source->format = AV_PIX_FMT_BGR24;
    source->width = width_;
    source->height = height_;
    source->data[0] = first;
    source->linesize[0] = static_cast<int>(bottomUp ? -stride : stride);
    const int result = sws_scale_frame(scaler_, frame_, source);
    av_frame_free(&source);
    return result < 0 ? nullptr : frame_;
}
