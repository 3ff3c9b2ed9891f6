#include "support/TestCompressor.h"

#include "platform/avifile/AviFile.h"
#include "support/FrameFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

DWORD frameBytes(const BITMAPINFOHEADER& format) {
    return Bgr24FrameFormat(format.biWidth, format.biHeight).biSizeImage;
}

} // namespace

LRESULT TestCompressor::Message(UINT message, LPARAM param1, LPARAM param2) {
    const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(param1);
    switch (message) {
    case ICM_COMPRESS_QUERY:
        return in->biBitCount == 24 && in->biCompression == BI_RGB ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_COMPRESS_GET_FORMAT:
        if (param2 != 0) {
            auto* out = reinterpret_cast<BITMAPINFOHEADER*>(param2);
            *out = *in;
            out->biSize = sizeof(BITMAPINFOHEADER);
            out->biClrUsed = 0;
            out->biSizeImage = frameBytes(*in);
        }
        return sizeof(BITMAPINFOHEADER);
    case ICM_COMPRESS_GET_SIZE:
        return static_cast<LRESULT>(frameBytes(*in));
    case ICM_COMPRESS: {
        auto* request = reinterpret_cast<ICCOMPRESS*>(param1);
        ++compressCalls_;
        if (compressCalls_ == options_.faultOnCompress) {
            // Volatile, and built without null-check deletion, so the fault really happens.
            int* volatile nowhere = nullptr;
            *nowhere = 1;
        }
        if (options_.failFromCompress != 0 && compressCalls_ >= options_.failFromCompress) {
            return ICERR_ERROR;
        }
        const DWORD size = frameBytes(*request->lpbiInput);
        std::memcpy(request->lpOutput, request->lpInput, size);
        request->lpbiOutput->biSizeImage = size;
        *request->lpdwFlags = AVIIF_KEYFRAME;
        return ICERR_OK;
    }
    case ICM_SETQUALITY:
    case ICM_COMPRESS_BEGIN:
    case ICM_COMPRESS_END:
        return ICERR_OK;
    default:
        return ICERR_UNSUPPORTED;
    }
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
    registration.open = [this](UINT) { return std::make_unique<TestCompressor>(options); };
    RegisterCompressor(registration);
}

TestCompressorRegistration::~TestCompressorRegistration() {
    UnregisterCompressor(handler_);
}
