/*
 * A registration hands out a factory, and each compressor it makes needs open before encode,
 * because open works out the frame size that encode checks and returns. Pixels are neither changed
 * nor copied: an encoded frame is a view of the caller's buffer. The planned fault and failure
 * both depend on one call counter in the instance.
 */
#include "support/TestCompressor.h"

#include "platform/avifile/AviFile.h"
#include "support/FrameFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <sys/mman.h>

CompressorStatus TestCompressor::accepts(const BITMAPINFOHEADER& input) const {
    if (input.biBitCount == 24 && input.biCompression == BI_RGB)
        return Done{};
    return CompressorError{CompressorFailure::BadFormat, "accepts"};
}

CompressorResult<StreamFormat> TestCompressor::open(const BITMAPINFOHEADER& input,
                                                    const CompressorSettings&) {
    if (CompressorStatus ok = accepts(input); !ok)
        return ok.error();
    BITMAPINFOHEADER out = input;
    out.biSize = sizeof(BITMAPINFOHEADER);
    out.biClrUsed = 0;
    // An uncompressed input may give biSizeImage as 0, so the size comes from width and height.
    out.biSizeImage = Bgr24FrameFormat(input.biWidth, input.biHeight).biSizeImage;
    frameBytes_ = out.biSizeImage;
    StreamFormat format;
    format.bytes.resize(sizeof out);
    std::memcpy(format.bytes.data(), &out, sizeof out);
    return format;
}

CompressorResult<EncodedFrame> TestCompressor::encode(const BYTE* pixels, size_t size, bool) {
    // Counting comes first, so failed calls count too: with failFromCompress = 3, calls 1 and 2
    // can succeed and every later one fails.
    ++compressCalls_;
    if (compressCalls_ == options_.faultOnCompress)
        StoreToForbiddenPage();
    if (options_.failFromCompress != 0 && compressCalls_ >= options_.failFromCompress)
        return CompressorError{CompressorFailure::Failed, "encode"};
    if (size < frameBytes_)
        return CompressorError{CompressorFailure::BadSize, "encode"};
    // Bytes past the frame size are left out; the view lasts only as long as `pixels`.
    return EncodedFrame{std::span<const BYTE>(pixels, frameBytes_), true};
}

// The middle of a megabyte that allows no access: a lone page may be mapped right below a
// thread's stack, where a fault counts as the stack running out.
void StoreToForbiddenPage() {
    constexpr size_t Reach = 1 << 20;
    static void* const area = mmap(nullptr, Reach, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Half of Reach is 524288, a multiple of int's alignment, which atomic_ref requires.
    std::atomic_ref<int>(*reinterpret_cast<int*>(static_cast<char*>(area) + Reach / 2)).store(1);
}

TestCompressorRegistration::TestCompressorRegistration(FOURCC handler,
                                                       TestCompressorOptions initial,
                                                       const std::u16string& name)
    : options(initial), handler_(handler) {
    CompressorRegistration registration;
    registration.fccHandler = handler;
    registration.info.dwSize = sizeof(ICINFO);
    registration.info.fccType = ICTYPE_VIDEO;
    registration.info.fccHandler = handler;
    std::copy_n(name.begin(), std::min(name.size(), std::size(registration.info.szName) - 1),
                registration.info.szName);
    // The factory keeps `this`, so it must not run once this object is gone.
    registration.open = [this](UINT) -> std::unique_ptr<Compressor> {
        return std::make_unique<TestCompressor>(options);
    };
    RegisterCompressor(registration);
}

TestCompressorRegistration::~TestCompressorRegistration() {
    UnregisterCompressor(handler_);
}
