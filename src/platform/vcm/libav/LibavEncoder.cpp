#include "platform/vcm/libav/LibavEncoder.h"

#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/PixelConversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void ConfigureThreads(const LibavEntry& entry, AVCodecContext* context) {
    // Intra-only streams are encoded frame by frame on several threads instead, and one
    // thread per frame keeps their bytes the same whatever the machine's core count.
    if (!entry.temporal) {
        context->thread_count = 1;
        context->thread_type = 0;
        return;
    }
    switch (entry.threads) {
    case ThreadMode::Slice:
        context->thread_count = 0;
        context->thread_type = FF_THREAD_SLICE;
        break;
    case ThreadMode::Single:
        context->thread_count = 1;
        context->thread_type = 0;
        break;
    case ThreadMode::X264:
        // x264 threads by itself; zerolatency turns on sliced threads and turns off the
        // lookahead and B-frames, so every frame comes out as it goes in.
        context->thread_count = 0;
        context->thread_type = FF_THREAD_SLICE;
        break;
    }
}

// A configured and opened encoder context, or null.
AVCodecContext* OpenContext(const LibavEntry& entry, const EncoderOptions& options) {
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    context->width = options.width;
    context->height = options.height;
    context->pix_fmt = entry.pixelFormat;
    // The rate is the AVI stream's business; the encoders need only some time base.
    context->time_base = AVRational{1, 25};
    context->framerate = AVRational{25, 1};
    context->sample_aspect_ratio = AVRational{1, 1};
    context->max_b_frames = 0;
    context->gop_size = std::max(1, options.keyFrameInterval);
    if (entry.pixelFormat == AV_PIX_FMT_YUVJ420P)
        context->color_range = AVCOL_RANGE_JPEG;
    ConfigureThreads(entry, context);

    AVDictionary* privateOptions = nullptr;
    switch (entry.quality) {
    case QualityScale::QScale:
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->qmin = 1;
        context->qmax = 31;
        context->global_quality = FF_QP2LAMBDA * QScaleForQuality(options.quality);
        break;
    case QualityScale::Crf:
        av_dict_set(&privateOptions, "crf", std::to_string(CrfForQuality(options.quality)).c_str(),
                    0);
        break;
    case QualityScale::None:
        break;
    }
    switch (entry.keyFrames) {
    case KeyFrameControl::GopSize:
        break;
    case KeyFrameControl::X264:
        av_dict_set(&privateOptions, "preset",
                    options.preset.empty() ? X264DefaultPreset : options.preset.c_str(), 0);
        av_dict_set(&privateOptions, "tune", "zerolatency", 0);
        av_dict_set(&privateOptions, "forced-idr", "1", 0);
        context->keyint_min = std::max(1, options.keyFrameInterval / 2);
        break;
    case KeyFrameControl::KeyIntMin:
        context->keyint_min = context->gop_size;
        break;
    case KeyFrameControl::KeyIntMinPlusOne:
        context->keyint_min = std::max(1, context->gop_size - 1);
        break;
    }
    if (entry.fourcc == mmioFOURCC('F', 'F', 'V', '1')) {
        // Version 3 stores its configuration in the private data and codes slices in
        // parallel; every frame a key frame keeps each chunk decodable alone.
        av_dict_set(&privateOptions, "level", "3", 0);
        context->gop_size = 1;
    }
    const int opened = avcodec_open2(context, codec, &privateOptions);
    av_dict_free(&privateOptions);
    if (opened < 0)
        avcodec_free_context(&context);
    return context;
}

} // namespace

std::unique_ptr<LibavEncoder> LibavEncoder::open(const LibavEntry& entry,
                                                 const EncoderOptions& options) {
    std::unique_ptr<LibavEncoder> encoder(new LibavEncoder);
    encoder->entry_ = &entry;
    encoder->options_ = options;
    encoder->conversion_ =
        options.planes
            ? PixelConversion::createFromPlanes(options.width, options.height, entry.pixelFormat)
            : PixelConversion::create(options.width, options.height, entry.pixelFormat,
                                      !entry.temporal);
    encoder->packet_ = av_packet_alloc();
    encoder->context_ = OpenContext(entry, options);
    if (!encoder->conversion_ || !encoder->packet_ || !encoder->context_)
        return nullptr;

    AVCodecContext* context = encoder->context_;
    encoder->tag_ = context->codec_tag ? context->codec_tag : entry.fourcc;
    if (context->extradata && context->extradata_size > 0) {
        encoder->extradata_.assign(context->extradata,
                                   context->extradata + context->extradata_size);
    }
    return encoder;
}

LibavEncoder::~LibavEncoder() {
    avcodec_free_context(&context_);
    av_packet_free(&packet_);
}

int LibavEncoder::bitCount() const {
    // No context only after a failed reopen; the format question still gets an answer.
    if (!context_)
        return 24;
    return context_->bits_per_coded_sample > 0 ? context_->bits_per_coded_sample : 24;
}

CompressorResult<EncodedFrame> LibavEncoder::encode(const void* pixels, bool bottomUp,
                                                    bool forceKeyFrame) {
    av_packet_unref(packet_);
    if (!context_ || flushed_) {
        // An earlier reopen failed, or the stream ended: no more frames.
        return CompressorError{CompressorFailure::NotOpen, "encode"};
    }
    if (forceKeyFrame && entry_->keyFrames != KeyFrameControl::GopSize &&
        entry_->keyFrames != KeyFrameControl::X264 && framesSent_ > 0) {
        // These encoders choose key frames by count alone: a fresh encoder starts with one.
        // They keep no private data, so the stream format stays valid.
        avcodec_free_context(&context_);
        context_ = OpenContext(*entry_, options_);
        if (!context_)
            return CompressorError{CompressorFailure::Internal, "avcodec_open2"};
    }
    AVFrame* frame = conversion_->convert(pixels, bottomUp);
    if (!frame)
        return CompressorError{CompressorFailure::NoMemory, "sws_scale_frame"};
    frame->pts = framesSent_;
    frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    frame->key_frame = forceKeyFrame ? 1 : 0;
    // mpegvideo encoders with AV_CODEC_FLAG_QSCALE take the quantiser from the frame.
    frame->quality = context_->global_quality;

    if (avcodec_send_frame(context_, frame) < 0)
        return CompressorError{CompressorFailure::Failed, "avcodec_send_frame"};
    ++framesSent_;
    const int received = avcodec_receive_packet(context_, packet_);
    if (received < 0) {
        // EAGAIN here would mean the encoder holds frames back: a configuration fault.
        return CompressorError{received == AVERROR(EAGAIN) ? CompressorFailure::Internal
                                                           : CompressorFailure::Failed,
                               "avcodec_receive_packet"};
    }
    EncodedFrame encoded;
    encoded.bytes = std::span<const BYTE>(packet_->data, static_cast<size_t>(packet_->size));
    encoded.keyFrame = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    return encoded;
}

CompressorStatus LibavEncoder::flush() {
    av_packet_unref(packet_);
    if (!context_ || flushed_)
        return Done{};
    flushed_ = true;
    if (avcodec_send_frame(context_, nullptr) < 0)
        return CompressorError{CompressorFailure::Failed, "avcodec_send_frame"};
    const int received = avcodec_receive_packet(context_, packet_);
    av_packet_unref(packet_);
    if (received != AVERROR_EOF)
        return CompressorError{CompressorFailure::Internal, "avcodec_receive_packet"};
    return Done{};
}
