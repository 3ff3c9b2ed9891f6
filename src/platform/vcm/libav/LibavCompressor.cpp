/*
 * Checks an input format, opens an encoder for it and passes it one frame at a time until flush
 * ends the stream. open runs accepts first, merges the table entry, the caller's quality and the
 * stored user settings into encoder options, then builds the stream format from what the opened
 * encoder reports. encode and flush answer NotOpen without that encoder. configure writes to the
 * stored settings, which the next open reads; an encoder already open keeps its options.
 */
#include "platform/vcm/libav/LibavCompressor.h"

#include "platform/BitmapLayout.h"
#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LibavSettings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The lowest LONG has no positive counterpart; as 0 it is refused like any empty frame.
LONG AbsoluteHeight(const BITMAPINFOHEADER& header) {
    if (header.biHeight == INT32_MIN)
        return 0;
    return header.biHeight < 0 ? -header.biHeight : header.biHeight;
}

// A JPEG's own 4:2:0 planes, top row first, for an encoder fed 4:2:0: only the range of
// the samples changes on the way in, as when ffmpeg re-encodes decoded JPEG pictures.
bool PlanesInput(const LibavEntry& entry, const BITMAPINFOHEADER& header) {
    return header.biCompression == JpegPlanesCode && header.biBitCount == JpegPlanesBitCount &&
           header.biHeight > 0 && entry.pixelFormat == AV_PIX_FMT_YUV420P;
}

CompressorError Error(CompressorFailure failure, const char* call) {
    return CompressorError{failure, call};
}

} // namespace

ICINFO LibavCompressor::describe() const {
    return LibavInfo(entry_);
}

// The empty header is enough because only the interval is read from the result; an interval the
// user has stored wins over the entry's.
std::optional<DWORD> LibavCompressor::defaultKeyFrameRate() const {
    if (!entry_.temporal)
        return std::nullopt;
    return static_cast<DWORD>(optionsFor(BITMAPINFOHEADER{}, entry_.defaultQuality)
                                  .keyFrameInterval);
}

CompressorStatus LibavCompressor::accepts(const BITMAPINFOHEADER& input) const {
    const LONG width = input.biWidth;
    const LONG height = AbsoluteHeight(input);
    const bool bgr = input.biCompression == BI_RGB && input.biBitCount == 24;
    // The sign tests come before the remainders, so a zero size cannot pass as a multiple. With a
    // sizeMultiple of 4, a width of 642 is refused (remainder 2).
    if (!(bgr || PlanesInput(entry_, input)) || input.biPlanes != 1 || width <= 0 || height <= 0 || width % entry_.sizeMultiple != 0 ||
        height % entry_.sizeMultiple != 0 || !FitsEntryLimits(entry_, width, height)) {
        return Error(CompressorFailure::BadFormat, "accepts");
    }
    return Done{};
}

EncoderOptions LibavCompressor::optionsFor(const BITMAPINFOHEADER& input, DWORD quality) const {
    const LibavSettings settings = GetLibavSettings(entry_.fourcc);
    EncoderOptions options;
    options.width = input.biWidth;
    options.height = AbsoluteHeight(input);
    // ICQUALITY_DEFAULT is the largest DWORD, so it must be caught before the clamp, which would
    // turn it into 10000.
    if (entry_.quality == QualityScale::None || quality == ICQUALITY_DEFAULT)
        options.quality = entry_.defaultQuality;
    else
        options.quality = std::min<DWORD>(quality, 10000);
    options.keyFrameInterval = entry_.keyFrameInterval;
    options.planes = PlanesInput(entry_, input);
    if (entry_.configure != ConfigureOptions::None && settings.keyFrameInterval > 0)
        options.keyFrameInterval = settings.keyFrameInterval;
    if (entry_.configure == ConfigureOptions::KeyFramesAndSpeed)
        options.preset = settings.preset;
    return options;
}

CompressorResult<StreamFormat> LibavCompressor::open(const BITMAPINFOHEADER& input,
                                                     const CompressorSettings& settings) {
    // The old encoder goes first, so after a failed open encode answers NotOpen instead of using
    // the previous stream's format.
    encoder_.reset();
    if (CompressorStatus ok = accepts(input); !ok)
        return ok.error();
    encoder_ = LibavEncoder::open(entry_, optionsFor(input, settings.quality));
    if (!encoder_)
        return Error(CompressorFailure::Internal, "avcodec_open2");
    // Planes also come with a positive height but start at the top row, so the sign alone cannot
    // decide.
    bottomUp_ = input.biHeight > 0 && !PlanesInput(entry_, input);

    const std::vector<BYTE>& extra = encoder_->extradata();
    BITMAPINFOHEADER header{};
    // biSize covers the private data too: a 40-byte header with 30 bytes of it gives 70, which is
    // also the buffer's length.
    header.biSize = static_cast<DWORD>(sizeof header + extra.size());
    header.biWidth = input.biWidth;
    header.biHeight = AbsoluteHeight(input);
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(encoder_->bitCount());
    header.biCompression = encoder_->tag();
    header.biSizeImage = static_cast<DWORD>(LargestFrameBytes(header.biWidth, header.biHeight));
    StreamFormat format;
    format.bytes.resize(header.biSize);
    std::memcpy(format.bytes.data(), &header, sizeof header);
    if (!extra.empty())
        std::memcpy(format.bytes.data() + sizeof header, extra.data(), extra.size());
    return format;
}

CompressorResult<EncodedFrame> LibavCompressor::encode(const BYTE* pixels, size_t size,
                                                       bool keyFrame) {
    if (!encoder_)
        return Error(CompressorFailure::NotOpen, "encode");
    const EncoderOptions& options = encoder_->options();
    // The size comes from the options the encoder was opened with; a longer buffer is accepted.
    const size_t needed = options.planes
                              ? static_cast<size_t>(
                                    JpegPlanesLayoutFor(options.width, options.height).bytes)
                              : Bgr24FrameBytes(options.width, options.height);
    if (pixels == nullptr || size < needed)
        return Error(CompressorFailure::BadSize, "encode");
    // The returned bytes lie in the encoder's packet, so the next encode, flush, open or close
    // invalidates them.
    return encoder_->encode(pixels, bottomUp_, keyFrame);
}

CompressorStatus LibavCompressor::flush() {
    if (!encoder_)
        return Error(CompressorFailure::NotOpen, "flush");
    return encoder_->flush();
}

int LibavCompressor::configure(void* owner) {
    if (entry_.configure == ConfigureOptions::None || dialog_ == nullptr)
        return -1;
    LibavSettings settings = GetLibavSettings(entry_.fourcc);
    // A stored 0 means the entry's default, so the dialog gets the real number.
    if (settings.keyFrameInterval <= 0)
        settings.keyFrameInterval = entry_.keyFrameInterval;
    const int answer = dialog_(owner, entry_, settings);
    // Cancel (0) and no dialog (-1) leave the stored settings untouched.
    if (answer > 0)
        SetLibavSettings(entry_.fourcc, settings);
    return answer;
}
