/*
 * Turns compressed packets back into packed BGR pictures. DecodePackets sets up a decoder from the
 * stream format, then copies in and sends each packet and calls Drain, which passes finished
 * frames through ToBgr into the result. A null packet at the end flushes frames the decoder still
 * holds. Setup failures return only an error, while a failed send or receive keeps the frames
 * decoded so far.
 */
#include "PacketDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>

namespace {

// Owns the libav objects, so each return after its construction in DecodePackets releases them.
// Freeing the context also frees the extradata attached to it.
struct Decoder {
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Decoder() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

// Rows come out without padding (227 pixels take 681 bytes), which lets the result be compared
// byte for byte with TestFrame::topDownPacked. Empty when no scaler can be made.
std::vector<uint8_t> ToBgr(const AVFrame* frame) {
    std::vector<uint8_t> packed(static_cast<size_t>(frame->width) * frame->height * 3);
    SwsContext* scaler = sws_getContext(
        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
        frame->height, AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
        nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    uint8_t* planes[4] = {packed.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame->width * 3, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    return packed;
}

bool Drain(Decoder& decoder, DecodedFrames& result) {
    for (;;) {
        const int received = avcodec_receive_frame(decoder.context, decoder.frame);
        // EAGAIN means the decoder wants another packet, EOF that the flush is complete. Both are
        // normal ends, since a packet may yield no frame or several.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            result.error = "receive_frame failed";
            return false;
        }
        result.frames.push_back(ToBgr(decoder.frame));
        av_frame_unref(decoder.frame);
    }
}

} // namespace

DecodedFrames DecodePackets(const char* encoderName, const std::vector<uint8_t>& format,
                            const std::vector<std::vector<uint8_t>>& packets) {
    DecodedFrames result;
    BITMAPINFOHEADER header{};
    if (format.size() < sizeof header)
        return {"format too short", {}};
    std::memcpy(&header, format.data(), sizeof header);
    // The codec id links the named encoder to a decoder: libx264, for instance, leads to the H.264
    // one.
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    const AVCodec* codec = encoder ? avcodec_find_decoder(encoder->id) : nullptr;
    if (!codec)
        return {"no decoder", {}};
    Decoder decoder;
    decoder.context = avcodec_alloc_context3(codec);
    decoder.context->width = header.biWidth;
    decoder.context->height = header.biHeight;
    decoder.context->codec_tag = header.biCompression;
    decoder.context->bits_per_coded_sample = header.biBitCount;
    decoder.context->thread_count = 1;
    const size_t extra = format.size() - sizeof header;
    if (extra) {
        // libavcodec's readers may run past the end of the extradata, hence the zeroed padding.
        // The block must come from av_malloc's family because the context frees it.
        decoder.context->extradata =
            static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(decoder.context->extradata, format.data() + sizeof header, extra);
        decoder.context->extradata_size = static_cast<int>(extra);
    }
    if (avcodec_open2(decoder.context, codec, nullptr) < 0)
        return {"cannot open decoder", {}};
    for (const std::vector<uint8_t>& data : packets) {
        av_packet_unref(decoder.packet);
        if (av_new_packet(decoder.packet, static_cast<int>(data.size())) < 0) {
            return {"no memory", {}};
        }
        std::memcpy(decoder.packet->data, data.data(), data.size());
        if (avcodec_send_packet(decoder.context, decoder.packet) < 0) {
            result.error = "send_packet failed at packet " + std::to_string(result.frames.size());
            return result;
        }
        if (!Drain(decoder, result))
            return result;
    }
    avcodec_send_packet(decoder.context, nullptr);
    Drain(decoder, result);
    return result;
}
