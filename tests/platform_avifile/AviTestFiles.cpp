/*
 * Makes the inputs and expected results for tests that write AVI files: scratch paths, pixel
 * patterns, stream headers and an INFO payload. One pixel function feeds both makeFrame and
 * decodedFrame, so they differ only in row order and padding, and a test can write the first and
 * compare what it reads back with the second. openUncompressedVideo chains the header builders
 * into an open file and leaves the handles in the caller's struct, releasing none of them itself.
 */
#include "AviTestFiles.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

void PrintTo(const AviStatus& status, std::ostream* out) {
    *out << "{code 0x" << std::hex << static_cast<uint32_t>(status.code) << std::dec
         << ", systemError " << status.systemError << ", call " << AviCallName(status.call) << "}";
}

TestFile::TestFile(const std::string& name)
    : path(std::filesystem::temp_directory_path().string() + "/" + name + "-" +
           std::to_string(getpid()) + ".avi") {
    // An earlier process with the same id may have left its file behind. The result is ignored
    // because there is usually nothing to remove.
    std::remove(path.c_str());
}

TestFile::~TestFile() {
    std::remove(path.c_str());
}

namespace {
// The sum wraps at 256. sample(1, 2, 1, 0) is 7 + 26 + 85 = 118, and the same spot in frame 1 is
// 149, so a swapped channel, row or frame changes the bytes.
uint8_t sample(int x, int y, int channel, int index) {
    return static_cast<uint8_t>(x * 7 + y * 13 + channel * 85 + index * 31);
}
} // namespace

std::vector<uint8_t> makeFrame(int width, int height, int index) {
    // Rounds a row up to a multiple of 4: width 5 needs 15 bytes and gets 16, while width 16 needs
    // 48 and gets no padding.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> frame(static_cast<size_t>(stride) * height, 0xEE);
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row; // bottom row first
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                frame[static_cast<size_t>(row) * stride + x * 3 + c] = sample(x, y, c, index);
        }
    }
    return frame;
}

std::vector<uint8_t> decodedFrame(int width, int height, int index) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                frame[(static_cast<size_t>(y) * width + x) * 3 + c] = sample(x, y, c, index);
        }
    }
    return frame;
}

AVISTREAMINFOA videoHeader(int width, int height, DWORD framesPerSec) {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = framesPerSec;
    info.dwQuality = 10000;
    info.rcFrame = {0, 0, width, height};
    return info;
}

void openUncompressedVideo(const std::string& path, int width, int height, DWORD framesPerSec,
                           bool withText, OpenedVideo& opened) {
    // A failed assertion returns at once, with the handles opened so far left in opened.
    ASSERT_EQ(AVIFileOpenA(&opened.avi, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    const AVISTREAMINFOA header = videoHeader(width, height, framesPerSec);
    ASSERT_EQ(AVIFileCreateStreamA(opened.avi, &opened.video, &header), AVIERR_OK);
    const BITMAPINFOHEADER format = Bgr24FrameFormat(width, height);
    ASSERT_EQ(AVIStreamSetFormat(opened.video, 0, &format, sizeof format), AVIERR_OK);
    if (withText) {
        const AVISTREAMINFOA textInfo = textHeader(width, height);
        ASSERT_EQ(AVIFileCreateStreamA(opened.avi, &opened.text, &textInfo), AVIERR_OK);
        const DWORD textFormat = 4;
        ASSERT_EQ(AVIStreamSetFormat(opened.text, 0, &textFormat, sizeof textFormat), AVIERR_OK);
    }
}

AVISTREAMINFOA textHeader(int width, int height) {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeTEXT;
    info.fccHandler = mmioFOURCC('D', 'R', 'A', 'W');
    info.dwScale = 1;
    info.dwRate = 60;
    info.dwSuggestedBufferSize = 512;
    // A strip 20 pixels high directly below the picture: for height 8 it covers rows 8 to 28.
    info.rcFrame = {0, height, width, height + 20};
    return info;
}

AVICOMPRESSOPTIONS optionsFor(FOURCC handler, DWORD quality) {
    AVICOMPRESSOPTIONS options{};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = handler;
    options.dwQuality = quality;
    options.dwFlags = AVICOMPRESSF_VALID;
    return options;
}

std::vector<uint8_t> infoList(const std::string& copyright, const std::string& subject) {
    // The type takes 4 bytes and each entry an 8-byte header plus 64 bytes of text, so 4 + 72 + 72
    // = 148 and the second entry starts at 76. Each text must fit its 64 bytes with the
    // terminating null, so 63 characters at most.
    std::vector<uint8_t> list(148, 0);
    auto put = [&](size_t at, const char* text, size_t size) {
        std::memcpy(&list[at], text, size);
    };
    const DWORD entrySize = 64;
    put(0, "INFO", 4);
    put(4, "ICOP", 4);
    std::memcpy(&list[8], &entrySize, 4);
    put(12, copyright.c_str(), copyright.size() + 1);
    put(76, "ISBJ", 4);
    std::memcpy(&list[80], &entrySize, 4);
    put(84, subject.c_str(), subject.size() + 1);
    return list;
}
