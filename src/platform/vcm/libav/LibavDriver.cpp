/*
 * Answers compression messages by unpacking their integer parameters and handing them to one
 * handler each. The usual order is query, format, begin, one compress per frame, end. The handlers
 * share one encoder: asking for the format may open it, begin takes it over if it is unused and
 * its options still match, and compress feeds it. A separate flag marks the span between begin and
 * end, since an encoder can exist before compression starts. Quality and saved settings are part
 * of the options, so changing either between format and begin leads to a new encoder.
 */
#include "platform/vcm/libav/LibavDriver.h"

#include "platform/vcm/libav/ConfigureDialog.h"
#include "platform/vcm/libav/LibavSettings.h"
#include "platform/vcm/libav/PixelConversion.h"

extern "C" {
#include <libavcodec/version.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr DWORD kAviKeyFrame = 0x00000010; // AVIIF_KEYFRAME
constexpr DWORD kIcVersion = 0x0104;

// The array size N comes from the target's type. At most N - 1 characters are copied and a zero
// follows: a target of 16 takes 15 characters of a longer name.
template <size_t N> void CopyName(char16_t (&target)[N], const char16_t* source) {
    size_t i = 0;
    for (; source[i] != 0 && i + 1 < N; ++i)
        target[i] = source[i];
    target[i] = 0;
}

BITMAPINFOHEADER* Header(LPARAM value) {
    return reinterpret_cast<BITMAPINFOHEADER*>(value);
}

// The lowest LONG has no positive counterpart; as 0 it is refused like any empty frame.
LONG AbsoluteHeight(const BITMAPINFOHEADER& header) {
    if (header.biHeight == INT32_MIN)
        return 0;
    return header.biHeight < 0 ? -header.biHeight : header.biHeight;
}

} // namespace

ICINFO LibavInfo(const LibavEntry& entry) {
    ICINFO info{};
    info.dwSize = sizeof(ICINFO);
    info.fccType = ICTYPE_VIDEO;
    info.fccHandler = entry.fourcc;
    if (entry.quality != QualityScale::None)
        info.dwFlags |= VIDCF_QUALITY;
    // Temporal entries keep their own reference frames: no previous frame needs passing.
    if (entry.temporal)
        info.dwFlags |= VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC;
    info.dwVersion = LIBAVCODEC_VERSION_INT;
    info.dwVersionICM = kIcVersion;
    CopyName(info.szName, entry.name);
    CopyName(info.szDescription, entry.description);
    CopyName(info.szDriver, u"libavcodec");
    return info;
}

LibavDriver::LibavDriver(const LibavEntry& entry) : entry_(entry), quality_(entry.defaultQuality) {}

LibavDriver::~LibavDriver() = default;

LRESULT LibavDriver::Message(UINT message, LPARAM param1, LPARAM param2) {
    switch (message) {
    case ICM_GETINFO:
        return getInfo(reinterpret_cast<ICINFO*>(param1), param2);
    case ICM_COMPRESS_QUERY:
        return query(Header(param1), Header(param2));
    case ICM_COMPRESS_GET_FORMAT:
        return getFormat(Header(param1), Header(param2));
    case ICM_COMPRESS_GET_SIZE:
        return getSize(Header(param1));
    case ICM_COMPRESS_BEGIN:
        return begin(Header(param1), Header(param2));
    case ICM_COMPRESS:
        return compress(reinterpret_cast<ICCOMPRESS*>(param1), param2);
    // Answered with OK even when nothing was begun. With the encoder gone, the next format request
    // or begin opens a new one.
    case ICM_COMPRESS_END:
        encoder_.reset();
        compressing_ = false;
        return ICERR_OK;
    case ICM_GETDEFAULTQUALITY:
        if (!param1)
            return ICERR_BADPARAM;
        *reinterpret_cast<DWORD*>(param1) = entry_.defaultQuality;
        return ICERR_OK;
    case ICM_SETQUALITY: {
        // Here the parameter is the value itself, not a pointer to it. It affects encoders opened
        // later; a running one keeps its options.
        const auto quality = static_cast<DWORD>(param1);
        if (entry_.quality == QualityScale::None)
            return ICERR_UNSUPPORTED;
        quality_ =
            quality == ICQUALITY_DEFAULT ? entry_.defaultQuality : std::min<DWORD>(quality, 10000);
        return ICERR_OK;
    }
    case ICM_GETDEFAULTKEYFRAMERATE:
        if (!entry_.temporal)
            return ICERR_UNSUPPORTED;
        if (!param1)
            return ICERR_BADPARAM;
        *reinterpret_cast<DWORD*>(param1) = static_cast<DWORD>(optionsFor({}).keyFrameInterval);
        return ICERR_OK;
    case ICM_CONFIGURE:
        return configure(param1, param2);
    default:
        return ICERR_UNSUPPORTED;
    }
}

// A null pointer asks for the size of the structure. Otherwise the answer is the number of bytes
// written, 0 for a size of zero or less.
LRESULT LibavDriver::getInfo(ICINFO* info, LPARAM size) const {
    if (!info)
        return sizeof(ICINFO);
    if (size <= 0)
        return 0;
    const ICINFO full = LibavInfo(entry_);
    // A caller with a shorter structure gets its leading part: a size of 100 copies 100 bytes if
    // the full structure is longer. The dwSize inside still gives the full size.
    const size_t count = std::min(static_cast<size_t>(size), sizeof(ICINFO));
    std::memcpy(info, &full, count);
    return static_cast<LRESULT>(count);
}

// With a null output only the input is judged, which is how the format, size and compress handlers
// use it.
LRESULT LibavDriver::query(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) const {
    if (!input)
        return ICERR_BADPARAM;
    const LONG width = input->biWidth;
    const LONG height = AbsoluteHeight(*input);
    if (input->biCompression != BI_RGB || input->biBitCount != 24 || input->biPlanes != 1 ||
        width <= 0 || height <= 0 || width > LibavMaxDimension || height > LibavMaxDimension ||
        width % entry_.sizeMultiple != 0 || height % entry_.sizeMultiple != 0) {
        return ICERR_BADFORMAT;
    }
    // Only code and dimensions are compared here, height without its sign. Private data needs an
    // open encoder to compare with, so begin does that.
    if (output && (output->biCompression != entry_.fourcc || output->biWidth != width ||
                   AbsoluteHeight(*output) != height)) {
        return ICERR_BADFORMAT;
    }
    return ICERR_OK;
}

// prepare compares the result with the options of the existing encoder, so any setting that should
// bring about a new encoder has to be included here.
EncoderOptions LibavDriver::optionsFor(const BITMAPINFOHEADER& input) const {
    const LibavSettings settings = GetLibavSettings(entry_.fourcc);
    EncoderOptions options;
    options.width = input.biWidth;
    options.height = AbsoluteHeight(input);
    options.quality = entry_.quality == QualityScale::None ? entry_.defaultQuality : quality_;
    options.keyFrameInterval = entry_.keyFrameInterval;
    if (entry_.configure != ConfigureOptions::None && settings.keyFrameInterval > 0) {
        options.keyFrameInterval = settings.keyFrameInterval;
    }
    if (entry_.configure == ConfigureOptions::KeyFramesAndSpeed)
        options.preset = settings.preset;
    return options;
}

LibavEncoder* LibavDriver::prepare(const EncoderOptions& options) {
    // An encoder that has taken frames is not handed out again, even with equal options, because
    // its stream has already started. The old one is released before the new one opens, so a
    // failed open leaves none. The driver keeps ownership of the pointer returned.
    if (!encoder_ || encoder_->used() || !(encoder_->options() == options)) {
        encoder_.reset();
        encoder_ = LibavEncoder::open(entry_, options);
    }
    return encoder_.get();
}

LRESULT LibavDriver::getFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
    if (const LRESULT ok = query(input, nullptr); ok != ICERR_OK)
        return ok;
    // While compressing, the format is that of the running encoder.
    LibavEncoder* encoder = compressing_ && encoder_ && encoder_->options() == optionsFor(*input)
                                ? encoder_.get()
                                : prepare(optionsFor(*input));
    if (!encoder)
        return ICERR_INTERNAL;
    const size_t extra = encoder->extradata().size();
    const auto size = static_cast<LRESULT>(sizeof(BITMAPINFOHEADER) + extra);
    // Without an output this is the size question. The encoder opened to answer it stays, so the
    // second call that fetches the format finds the same private data. The caller's buffer must
    // have this many bytes.
    if (!output)
        return size;

    BITMAPINFOHEADER header{};
    header.biSize = static_cast<DWORD>(size);
    header.biWidth = input->biWidth;
    header.biHeight = AbsoluteHeight(*input);
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(encoder->bitCount());
    header.biCompression = encoder->tag();
    header.biSizeImage = static_cast<DWORD>(LargestFrameBytes(header.biWidth, header.biHeight));
    std::memcpy(output, &header, sizeof header);
    // output + 1 is the first byte after the header, where the private data belongs.
    if (extra)
        std::memcpy(output + 1, encoder->extradata().data(), extra);
    return ICERR_OK;
}

// Computed from the dimensions alone, without opening an encoder. compress gives the encoder this
// same number as the room in the output buffer.
LRESULT LibavDriver::getSize(const BITMAPINFOHEADER* input) const {
    if (const LRESULT ok = query(input, nullptr); ok != ICERR_OK)
        return ok;
    return static_cast<LRESULT>(LargestFrameBytes(input->biWidth, AbsoluteHeight(*input)));
}

LRESULT LibavDriver::begin(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
    if (const LRESULT ok = query(input, output); ok != ICERR_OK)
        return ok;
    // Cleared before the encoder is touched, so a begin that fails from here on leaves compress
    // refusing frames. A begin refused by the query above leaves a running stream as it was.
    compressing_ = false;
    LibavEncoder* encoder = prepare(optionsFor(*input));
    if (!encoder)
        return ICERR_INTERNAL;
    // A format whose private data came from other settings would not decode these frames.
    if (output && output->biSize > sizeof(BITMAPINFOHEADER)) {
        const std::vector<BYTE>& extra = encoder->extradata();
        // The length is compared first, so memcmp runs only over equally long data. With 30 bytes
        // of private data and a 40-byte header, biSize must be 70. An output of header size alone
        // skips this test.
        if (output->biSize != sizeof(BITMAPINFOHEADER) + extra.size() ||
            std::memcmp(output + 1, extra.data(), extra.size()) != 0) {
            encoder_.reset();
            return ICERR_BADFORMAT;
        }
    }
    compressing_ = true;
    return ICERR_OK;
}

LRESULT LibavDriver::compress(ICCOMPRESS* frame, LPARAM size) {
    if (!frame || size < static_cast<LPARAM>(sizeof(ICCOMPRESS)))
        return ICERR_BADPARAM;
    if (!compressing_ || !encoder_)
        return ICERR_ERROR;
    const BITMAPINFOHEADER* input = frame->lpbiInput;
    if (!input || !frame->lpInput || !frame->lpOutput || !frame->lpbiOutput) {
        return ICERR_BADPARAM;
    }
    const EncoderOptions& options = encoder_->options();
    // Size must stay that of the running encoder, but the sign of the height is read anew for each
    // frame, so row direction may change between frames.
    if (query(input, nullptr) != ICERR_OK || input->biWidth != options.width ||
        AbsoluteHeight(*input) != options.height) {
        return ICERR_BADFORMAT;
    }
    // A declared image size shorter than the padded rows means the buffer is short.
    const size_t needed = PixelConversion::inputStride(options.width) * options.height;
    // Zero is allowed for uncompressed pictures and skips the test. With 24-bit DIB rows padded to
    // four bytes, 322 pixels take 968 bytes, so 240 rows need 232320.
    if (input->biSizeImage != 0 && input->biSizeImage < needed)
        return ICERR_BADSIZE;

    // The output buffer must be as large as ICM_COMPRESS_GET_SIZE answered, since that is the
    // capacity stated here, not a length read from the caller.
    const LibavEncoder::Result result = encoder_->encode(
        frame->lpInput, input->biHeight > 0, (frame->dwFlags & ICCOMPRESS_KEYFRAME) != 0,
        entry_.quality == QualityScale::None ? ICQUALITY_DEFAULT : frame->dwQuality,
        frame->lpOutput, LargestFrameBytes(options.width, options.height));
    if (result.error != ICERR_OK)
        return result.error;
    // Replaces the upper bound given by the format with the real length of this frame.
    frame->lpbiOutput->biSizeImage = static_cast<DWORD>(result.size);
    // The flags pointer is optional. The flag follows what the encoder produced, which can be a
    // key frame that was not requested.
    if (frame->lpdwFlags)
        *frame->lpdwFlags = result.keyFrame ? kAviKeyFrame : 0;
    return ICERR_OK;
}

LRESULT LibavDriver::configure(LPARAM window, LPARAM flags) {
    if (entry_.configure == ConfigureOptions::None)
        return ICERR_UNSUPPORTED;
    // This pair of values asks whether there is a dialog at all, so it is answered without showing
    // one.
    if (window == -1 && static_cast<WPARAM>(flags) == ICMF_CONFIGURE_QUERY)
        return ICERR_OK;
    LibavSettings settings = GetLibavSettings(entry_.fourcc);
    if (settings.keyFrameInterval <= 0)
        settings.keyFrameInterval = entry_.keyFrameInterval;
    const int answer = ShowLibavConfigureDialog(reinterpret_cast<void*>(window), entry_, settings);
    if (answer < 0)
        return ICERR_UNSUPPORTED;
    // Saved under the entry's code, where the next optionsFor finds them. Cancel saves nothing but
    // still answers OK below.
    if (answer > 0)
        SetLibavSettings(entry_.fourcc, settings);
    return ICERR_OK;
}
