// One opened libavcodec encoder for one frame size: fed our 24-bit frames one at a time,
// it gives back exactly one packet per frame (no frame is held back).
#pragma once

#include "platform/Types.h"
#include "platform/vcm/Compressor.h"
#include "platform/vcm/libav/LibavEntries.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVPacket;
class PixelConversion;

struct EncoderOptions {
    int width = 0;
    int height = 0;
    DWORD quality = 0; // 0..10000
    int keyFrameInterval = 1;
    std::string preset; // x264 only
    bool planes = false; // the frames come as JPEG planes (JpegPlanesCode), not BGR rows
    bool operator==(const EncoderOptions&) const = default;
};

class LibavEncoder {
public:
    // Nothing when the encoder refuses these options (the reason goes to libavcodec's log).
    static std::unique_ptr<LibavEncoder> open(const LibavEntry& entry,
                                              const EncoderOptions& options);
    ~LibavEncoder();

    const EncoderOptions& options() const { return options_; }
    // The AVI tag: the encoder's own codec_tag when it sets one, else the entry's code.
    FOURCC tag() const { return tag_; }
    int bitCount() const;
    // Codec private data that belongs after the BITMAPINFOHEADER (may be empty).
    const std::vector<BYTE>& extradata() const { return extradata_; }
    bool used() const { return framesSent_ > 0; }

    // Encodes one frame of width × height 24-bit pixels or planes; the packet's bytes stay valid
    // until the next call.
    CompressorResult<EncodedFrame> encode(const void* pixels, bool bottomUp, bool forceKeyFrame);
    // Tells the encoder the stream ends; refuses when it still held a frame back.
    CompressorStatus flush();

private:
    LibavEncoder() = default;

    const LibavEntry* entry_ = nullptr;
    EncoderOptions options_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<PixelConversion> conversion_;
    FOURCC tag_ = 0;
    std::vector<BYTE> extradata_;
    int64_t framesSent_ = 0;
    bool flushed_ = false;
};
