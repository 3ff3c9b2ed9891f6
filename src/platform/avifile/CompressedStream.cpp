// A stream laid over another that compresses every frame written to it with a
// compressor of the compression manager, or passes frames through for 'DIB '.
//
// Failures: a handler nobody registered gives AVIERR_NOCOMPRESSOR; a compressor that
// refuses the input format gives AVIERR_BADFORMAT; any other compressor failure gives
// AVIERR_COMPRESSOR.
#include "platform/BitmapLayout.h"
#include "platform/avifile/AviObjects.h"
#include "platform/vcm/Vcm.h"

#include <cctype>
#include <memory>
#include <vector>

namespace {

// No compressor needs more format than this.
constexpr size_t kMaxFormat = 1 << 20;

bool isDib(FOURCC handler) {
    FOURCC folded = 0;
    for (int shift = 0; shift < 32; shift += 8)
        folded |= static_cast<FOURCC>(std::toupper(static_cast<int>((handler >> shift) & 0xFF)))
                  << shift;
    return folded == comptypeDIB;
}

class CompressedStream : public AviStreamObject {
public:
    CompressedStream(PAVISTREAM source, const AVICOMPRESSOPTIONS& options,
                     std::unique_ptr<Compressor> compressor)
        : source_(source), options_(options), compressor_(std::move(compressor)) {
        AddRefAviStream(source_);
    }

    ~CompressedStream() override {
        if (compressor_) {
            if (open_)
                compressor_->flush();
            compressor_->close();
        }
        AVIStreamRelease(source_);
    }

    AviStatus setFormat(const void* format, LONG size) override {
        if (!compressor_)
            return source_->setFormat(format, size);
        if (size < static_cast<LONG>(sizeof(BITMAPINFOHEADER)))
            return AVIERR_BADFORMAT;
        if (open_) {
            compressor_->close();
            open_ = false;
        }
        const auto* bytes = static_cast<const uint8_t*>(format);
        input_.assign(bytes, bytes + size);
        const auto& in = *reinterpret_cast<const BITMAPINFOHEADER*>(input_.data());
        if (!compressor_->accepts(in))
            return AVIERR_BADFORMAT;
        CompressorSettings settings;
        settings.quality = options_.dwQuality;
        CompressorResult<StreamFormat> opened = compressor_->open(in, settings);
        if (!opened || opened->bytes.size() < sizeof(BITMAPINFOHEADER) ||
            opened->bytes.size() > kMaxFormat)
            return AVIERR_COMPRESSOR;
        open_ = true;
        const StreamFormat& out = opened.value();
        const AviStatus result =
            source_->setFormat(out.bytes.data(), static_cast<LONG>(out.bytes.size()));
        if (!result)
            return result;
        return source_->setHandler(out.header().biCompression);
    }

    AviStatus write(LONG start, const void* data, LONG size, DWORD flags) override {
        if (!compressor_)
            return source_->write(start, data, size, flags);
        if (!open_)
            return AVIERR_BADFORMAT;
        if (start < source_->length())
            return AVIERR_BADPARAM;
        // The compressor reads a whole frame of the input format; never hand it less.
        if (size < 0 || static_cast<uint64_t>(size) < inputFrameBytes())
            return AVIERR_BADSIZE;
        // The stream, not the caller, decides where key frames go. Callers flag every frame
        // as a key frame; honouring that would make every frame of an inter-frame
        // compressor a key frame.
        (void)flags;
        const CompressorResult<EncodedFrame> encoded =
            compressor_->encode(static_cast<const BYTE*>(data), static_cast<size_t>(size),
                                KeyFrameWanted(start, options_.dwKeyFrameEvery));
        if (!encoded || encoded->bytes.size() > static_cast<size_t>(INT32_MAX))
            return AVIERR_COMPRESSOR;
        return source_->write(start, encoded->bytes.data(),
                              static_cast<LONG>(encoded->bytes.size()),
                              encoded->keyFrame ? AVIIF_KEYFRAME : 0);
    }

    AviStatus setHandler(FOURCC) override { return AVIERR_UNSUPPORTED; }
    int64_t length() const override { return source_->length(); }

private:
    uint64_t inputFrameBytes() const {
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(input_.data());
        if (in->biCompression != BI_RGB)
            return in->biSizeImage;
        return BitmapImageBytes(*in);
    }

    PAVISTREAM source_;
    AVICOMPRESSOPTIONS options_;
    std::unique_ptr<Compressor> compressor_;
    bool open_ = false;
    std::vector<uint8_t> input_;
};

} // namespace

AviStatus AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                  const AVICOMPRESSOPTIONS* options, const void* /*handler*/) {
    constexpr AviCall call = AviCall::MakeCompressedStream;
    if (compressed == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    *compressed = nullptr;
    if (source == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    if (options == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    std::unique_ptr<Compressor> compressor;
    if (!isDib(options->fccHandler)) {
        compressor = OpenCompressor(ICTYPE_VIDEO, options->fccHandler, ICMODE_COMPRESS);
        if (!compressor)
            return {AVIERR_NOCOMPRESSOR, 0, call};
    }
    *compressed = new CompressedStream(source, *options, std::move(compressor));
    return {AVIERR_OK, 0, call};
}
