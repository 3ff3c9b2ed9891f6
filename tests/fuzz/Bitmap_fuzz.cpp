// The bitmap loader (djpeg's BMP files, and any BMP a file system holds in their place).
// A frame it gives is whole and consistent, and the frame's own BMP file loads back as the
// same frame.
#include "fuzz/FuzzCheck.h"
#include "pipeline/FrameBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FrameBitmap frame = LoadFrameBitmap(std::span<const BYTE>(data, size));
    if (frame.empty()) {
        return 0;
    }
    const BITMAPINFOHEADER& header = frame.header();
    FUZZ_CHECK(header.biWidth > 0 && header.biHeight > 0);
    FUZZ_CHECK(header.biBitCount == 24 && header.biCompression == BI_RGB);
    FUZZ_CHECK(frame.stride() == BitmapRowStride(header));
    FUZZ_CHECK(frame.pixelBytes() == BitmapImageBytes(header));
    // Every pixel came from the file or its colour table: no more pixels than bits in it.
    FUZZ_CHECK(uint64_t{FramePixelCount(header)} <= uint64_t{size} * 8);

    const std::vector<BYTE> file = frame.BmpFile();
    FUZZ_CHECK(LoadFrameBitmap(std::span<const BYTE>(file)) == frame);
    return 0;
}
