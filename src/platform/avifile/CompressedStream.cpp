// A stream laid over another that compresses every frame written to it with a
// compressor of the compression manager, or passes frames through for 'DIB '.
//
// Failures: a handler nobody registered gives AVIERR_NOCOMPRESSOR; a compressor that
// refuses the input format (ICM_COMPRESS_QUERY not OK) gives AVIERR_BADFORMAT; any other
// compressor failure gives AVIERR_COMPRESSOR.
#include "platform/avifile/AviObjects.h"
#include "platform/vcm/Vcm.h"

#include <cctype>
#include <vector>

namespace {

// No compressor produces more than this for one frame or needs more format than this.
constexpr LRESULT kMaxCompressedFrame = LRESULT{1} << 30;
constexpr LRESULT kMaxFormat = 1 << 20;

bool isDib(FOURCC handler) {
    FOURCC folded = 0;
    for (int shift = 0; shift < 32; shift += 8)
        folded |= static_cast<FOURCC>(std::toupper(static_cast<int>((handler >> shift) & 0xFF)))
                  << shift;
    return folded == comptypeDIB;
}

LPARAM asParam(const void* pointer) {
    return reinterpret_cast<LPARAM>(pointer);
}

class CompressedStream : public AviStreamObject {
public:
    CompressedStream(PAVISTREAM source, const AVICOMPRESSOPTIONS& options, HIC compressor)
        : source_(source), options_(options), compressor_(compressor) {
        AddRefAviStream(source_);
    }

    ~CompressedStream() override {
        if (begun_)
            ICSendMessage(compressor_, ICM_COMPRESS_END, 0, 0);
        if (compressor_ != nullptr)
            ICClose(compressor_);
        AVIStreamRelease(source_);
    }

    HRESULT setFormat(const void* format, LONG size) override {
        if (compressor_ == nullptr)
            return source_->setFormat(format, size);
        if (size < static_cast<LONG>(sizeof(BITMAPINFOHEADER)))
            return AVIERR_BADFORMAT;
        if (begun_) {
            ICSendMessage(compressor_, ICM_COMPRESS_END, 0, 0);
            begun_ = false;
        }
        const auto* bytes = static_cast<const uint8_t*>(format);
        input_.assign(bytes, bytes + size);
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(input_.data());
        if (ICSendMessage(compressor_, ICM_COMPRESS_QUERY, asParam(in), 0) != ICERR_OK)
            return AVIERR_BADFORMAT;
        const LRESULT formatSize =
            ICSendMessage(compressor_, ICM_COMPRESS_GET_FORMAT, asParam(in), 0);
        if (formatSize < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)) || formatSize > kMaxFormat)
            return AVIERR_COMPRESSOR;
        output_.assign(static_cast<size_t>(formatSize), 0);
        auto* out = reinterpret_cast<BITMAPINFOHEADER*>(output_.data());
        if (ICSendMessage(compressor_, ICM_COMPRESS_GET_FORMAT, asParam(in), asParam(out)) < 0)
            return AVIERR_COMPRESSOR;
        const LRESULT frameSize =
            ICSendMessage(compressor_, ICM_COMPRESS_GET_SIZE, asParam(in), asParam(out));
        if (frameSize <= 0 || frameSize > kMaxCompressedFrame)
            return AVIERR_COMPRESSOR;
        frame_.assign(static_cast<size_t>(frameSize), 0);
        // Compressors without a quality setting refuse this; that is fine.
        ICSendMessage(compressor_, ICM_SETQUALITY, static_cast<LPARAM>(options_.dwQuality), 0);
        if (ICSendMessage(compressor_, ICM_COMPRESS_BEGIN, asParam(in), asParam(out)) != ICERR_OK)
            return AVIERR_COMPRESSOR;
        begun_ = true;
        const HRESULT result = source_->setFormat(output_.data(), static_cast<LONG>(formatSize));
        if (FAILED(result))
            return result;
        return source_->setHandler(out->biCompression);
    }

    HRESULT write(LONG start, const void* data, LONG size, DWORD flags) override {
        if (compressor_ == nullptr)
            return source_->write(start, data, size, flags);
        if (!begun_)
            return AVIERR_BADFORMAT;
        if (start < source_->length())
            return AVIERR_BADPARAM;
        // The compressor reads a whole frame of the input format; never hand it less.
        if (static_cast<uint64_t>(size) < inputFrameBytes())
            return AVIERR_BADSIZE;
        std::vector<uint8_t> outFormat = output_;
        auto* out = reinterpret_cast<BITMAPINFOHEADER*>(outFormat.data());
        out->biSizeImage = static_cast<DWORD>(frame_.size());
        DWORD chunkId = 0;
        DWORD frameFlags = 0;
        ICCOMPRESS request{};
        // The stream, not the caller, decides where key frames go: the first frame, every
        // dwKeyFrameEvery frames when that is set, otherwise the compressor's own rhythm.
        // Callers flag every frame as a key frame; honouring that would make every frame
        // of an inter-frame compressor a key frame.
        (void)flags;
        const bool keyEvery = options_.dwKeyFrameEvery != 0 &&
                              start % static_cast<LONG>(options_.dwKeyFrameEvery) == 0;
        request.dwFlags = start == 0 || keyEvery ? ICCOMPRESS_KEYFRAME : 0;
        request.lpbiOutput = out;
        request.lpOutput = frame_.data();
        request.lpbiInput = reinterpret_cast<const BITMAPINFOHEADER*>(input_.data());
        request.lpInput = data;
        request.lpckid = &chunkId;
        request.lpdwFlags = &frameFlags;
        request.lFrameNum = start;
        request.dwQuality = options_.dwQuality;
        if (ICSendMessage(compressor_, ICM_COMPRESS, asParam(&request), sizeof request) != ICERR_OK)
            return AVIERR_COMPRESSOR;
        if (out->biSizeImage > frame_.size())
            return AVIERR_COMPRESSOR;
        return source_->write(start, frame_.data(), static_cast<LONG>(out->biSizeImage),
                              frameFlags & AVIIF_KEYFRAME);
    }

    HRESULT setHandler(FOURCC) override { return AVIERR_UNSUPPORTED; }
    int64_t length() const override { return source_->length(); }

private:
    uint64_t inputFrameBytes() const {
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(input_.data());
        if (in->biCompression != BI_RGB)
            return in->biSizeImage;
        const uint64_t row =
            (uint64_t{static_cast<DWORD>(in->biWidth)} * in->biBitCount + 31) / 32 * 4;
        const uint64_t height = in->biHeight < 0 ? -int64_t{in->biHeight} : in->biHeight;
        return row * height;
    }

    PAVISTREAM source_;
    AVICOMPRESSOPTIONS options_;
    HIC compressor_;
    bool begun_ = false;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> output_;
    std::vector<uint8_t> frame_;
};

} // namespace

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                const AVICOMPRESSOPTIONS* options, const void* /*handler*/) {
    if (compressed == nullptr)
        return AVIERR_BADPARAM;
    *compressed = nullptr;
    if (source == nullptr)
        return AVIERR_BADHANDLE;
    if (options == nullptr)
        return AVIERR_BADPARAM;
    HIC compressor = nullptr;
    if (!isDib(options->fccHandler)) {
        compressor = ICOpen(ICTYPE_VIDEO, options->fccHandler, ICMODE_COMPRESS);
        if (compressor == nullptr)
            return AVIERR_NOCOMPRESSOR;
    }
    *compressed = new CompressedStream(source, *options, compressor);
    return AVIERR_OK;
}
