/*
 * Makes the pictures that the compressor tests encode and measures how close the decoded ones
 * come. SyntheticFrame computes its pixels, while PictureFrame has djpeg write a BMP and resamples
 * that; both store rows bottom-up with padding. topDownPacked converts such a frame to the layout
 * Psnr needs to compare it with decoder output.
 */
#include "TestFrames.h"

#include "support/AviReaders.h"
#include "support/FrameFormat.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include <cmath>
#include <cstdio>
#include <cstring>

std::vector<uint8_t> TestFrame::topDownPacked() const {
    std::vector<uint8_t> packed(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // Stored rows run bottom-up, so output row 0 is read from the last one. Only width * 3
        // bytes are copied, which drops the padding: 681 of 684 at width 227.
        const uint8_t* row = pixels.data() + stride() * (height - 1 - y);
        std::memcpy(packed.data() + static_cast<size_t>(y) * width * 3, row, width * 3u);
    }
    return packed;
}

BITMAPINFOHEADER TestFrame::header() const {
    return Bgr24FrameFormat(width, height);
}

TestFrame SyntheticFrame(int width, int height, int index) {
    TestFrame frame{width, height, {}};
    frame.pixels.assign(frame.stride() * height, 0);
    // The seed depends on the index alone and the unsigned arithmetic wraps, so the same size and
    // index give the same noise on each run.
    uint32_t noise = 12345u + static_cast<uint32_t>(index);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame.pixels.data() + frame.stride() * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + x * 3;
            // Dividing by width - 1 makes the last column reach 255; the max keeps a one-pixel
            // side from dividing by zero.
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));  // blue across
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1)); // green down
            p[2] = static_cast<uint8_t>((x + y + index * 4) & 0xFF);        // red diagonal
            // The square moves 3 pixels per index and wraps at half the width, so it stays inside
            // the picture. At 48×32 with index 1 it covers x 3 to 14 and y 8 to 15, clear of the
            // noise patch at x 0 to 5, y 24 to 31.
            const int sx = (index * 3) % std::max(1, width / 2);
            if (x >= sx && x < sx + width / 4 && y >= height / 4 && y < height / 2) {
                p[0] = 40, p[1] = 200, p[2] = 250;
            }
            if (x < width / 8 && y >= height * 3 / 4) {
                noise = noise * 1664525u + 1013904223u;
                p[0] = static_cast<uint8_t>(noise >> 24);
                p[1] = static_cast<uint8_t>(noise >> 16);
                p[2] = static_cast<uint8_t>(noise >> 8);
            }
        }
    }
    return frame;
}

TestFrame PictureFrame(int width, int height, int index) {
    TestFrame frame{width, height, {}};
    char name[64];
    // Index 0 is in000941.jpg.
    std::snprintf(name, sizeof name, "/sequence/in%06d.jpg", 941 + index);
    const ScratchFolder folder;
    const std::string bmp = folder / "picture.bmp";
    const std::vector<std::string> djpeg = {"djpeg", "-bmp", "-outfile", bmp, TestDataDir() + name};
    if (avireaders::runProgram(djpeg).exitCode != 0)
        return frame;
    const std::string file = ReadTextFile(bmp);
    const std::vector<uint8_t> data(file.begin(), file.end());
    // 54 bytes are the 14-byte BMP file header plus the 40-byte info header. The offset of the
    // pixels stands at byte 10.
    if (data.size() < 54)
        return frame;
    BITMAPINFOHEADER source{};
    std::memcpy(&source, data.data() + 14, sizeof source);
    DWORD offset = 0;
    std::memcpy(&offset, data.data() + 10, 4);
    const size_t sourceStride = (static_cast<size_t>(source.biWidth) * 3 + 3) & ~size_t{3};
    // The row arithmetic below holds only for 24-bit, bottom-up pixels (positive height) that are
    // all present. Anything else returns the frame with its size set but no pixels.
    if (source.biBitCount != 24 || source.biHeight <= 0 ||
        data.size() < offset + sourceStride * source.biHeight) {
        return frame;
    }
    // Cut the centre when the picture is big enough, else stretch it.
    const bool cut = source.biWidth >= width && source.biHeight >= height;
    frame.pixels.assign(frame.stride() * height, 0);
    for (int y = 0; y < height; ++y) { // y counts from the top
        // Cutting 149 rows from 240 starts at row 45. Stretching 100 rows to 160 maps row 159 to
        // 99, still in range; the product is taken in 64 bits so it cannot overflow.
        const int sy = cut ? (source.biHeight - height) / 2 + y
                           : static_cast<int>(static_cast<int64_t>(y) * source.biHeight / height);
        const uint8_t* sourceRow = data.data() + offset + sourceStride * (source.biHeight - 1 - sy);
        uint8_t* row = frame.pixels.data() + frame.stride() * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const int sx = cut ? (source.biWidth - width) / 2 + x
                               : static_cast<int>(static_cast<int64_t>(x) * source.biWidth / width);
            std::memcpy(row + x * 3, sourceRow + sx * 3, 3);
        }
    }
    return frame;
}

// Pictures that are empty or differ in size score 0, so a frame that could not be converted fails
// a minimum-quality check.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0.0)
        return 99.0;
    // This is 255² over the mean squared error: if every byte is off by one, the result is about
    // 48.1 dB. Equal pictures returned earlier because the sum would be a zero divisor.
    return 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}
