#include "pipeline/FrameBitmap.h"
#include "pipeline_stages/StageFixtures.h"
#include "platform/process/ChildProcess.h"
#include "platform/ui/MessageBox.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

std::string Variety() {
    return TestDataDir() + "/variety/";
}

struct FrameDeleter {
    void operator()(FrameBitmap* frame) const { FreeFrameBitmap(frame); }
};
using Frame = std::unique_ptr<FrameBitmap, FrameDeleter>;

int runDjpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{KL_DJPEG};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ChildProcess child;
    if (!StartChildProcess(all, child)) {
        return -1;
    }
    char buffer[1024];
    while (ReadChildOutput(child, buffer, sizeof buffer) > 0) {
    }
    ChildExit exit;
    WaitChildProcess(child, exit);
    CloseChildProcess(child);
    return exit.exited ? exit.exitCode : -1;
}

// A binary PPM/PGM: width, height and the samples, top row first.
struct Netpbm {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string samples;
};

Netpbm readNetpbm(const std::string& path) {
    const std::string bytes = ReadTextFile(path);
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    Netpbm image;
    in >> magic >> image.width >> image.height >> maxValue;
    in.get();
    image.channels = magic == "P6" ? 3 : 1;
    image.samples = bytes.substr(static_cast<size_t>(in.tellg()));
    return image;
}

class FrameBitmapTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = folder_.path + name;
        WriteTextFile(path, bytes);
        return path;
    }
    StageFolder folder_;
    MessageBoxRecorder boxes_;
};

} // namespace

TEST_F(FrameBitmapTest, LoadsTheBytesDjpegWroteWithPaddedRows) {
    const std::string bmp = folder_.path + "out.bmp";
    const std::string ppm = folder_.path + "out.ppm";
    const std::string jpeg = Variety() + "01_baseline420_oddwidth__testorig.jpg";
    ASSERT_EQ(runDjpeg({"-bmp", "-outfile", bmp, jpeg}), 0);
    ASSERT_EQ(runDjpeg({"-pnm", "-outfile", ppm, jpeg}), 0);
    const std::string file = ReadTextFile(bmp);

    Frame frame(LoadFrameBitmap(bmp));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(boxes_.boxes().empty());
    const BITMAPINFOHEADER& header = frame->header();
    EXPECT_EQ(frame->blockSize, file.size());
    EXPECT_EQ(frame->blockSize, 101970u);
    EXPECT_EQ(header.biWidth, 227);
    EXPECT_EQ(header.biHeight, 149);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biSizeImage, 684u * 149u);
    EXPECT_EQ(frame->pixelOffset(), 40u);
    // The block is the file without its 14-byte header (biSizeImage aside), and the spare
    // tail is defined.
    EXPECT_EQ(std::memcmp(frame->block + 40, file.data() + 54, file.size() - 54), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame->block) + file.size() - 14, 14),
              std::string(14, '\0'));

    // Every pixel where an independent rendering (djpeg's PPM, top row first, RGB) says.
    const Netpbm reference = readNetpbm(ppm);
    ASSERT_EQ(reference.width, 227);
    ASSERT_EQ(reference.height, 149);
    int mismatches = 0;
    for (int y = 0; y < 149; ++y) {
        const BYTE* row = frame->pixels() + static_cast<size_t>(148 - y) * 684;
        for (int x = 0; x < 227; ++x) {
            const char* rgb = reference.samples.data() + (static_cast<size_t>(y) * 227 + x) * 3;
            mismatches += row[3 * x] != static_cast<BYTE>(rgb[2]) ||
                          row[3 * x + 1] != static_cast<BYTE>(rgb[1]) ||
                          row[3 * x + 2] != static_cast<BYTE>(rgb[0]);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(FrameBitmapTest, GrayscalePaletteBitmapWarnsEveryTimeAndExpandsToGray) {
    const std::string bmp = folder_.path + "gray.bmp";
    const std::string pgm = folder_.path + "gray.pgm";
    const std::string jpeg = Variety() + "09_gray_10x10__icc-after-SOF.jpg";
    ASSERT_EQ(runDjpeg({"-bmp", "-outfile", bmp, jpeg}), 0);
    ASSERT_EQ(runDjpeg({"-pnm", "-outfile", pgm, jpeg}), 0);

    for (int load = 0; load < 2; ++load) {
        Frame frame(LoadFrameBitmap(bmp));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->header().biBitCount, 8);
        EXPECT_EQ(frame->pixelOffset(), 40u + 1024u);
        EXPECT_EQ(frame->header().biSizeImage, 12u * 10u);
    }
    const auto shown = boxes_.boxes();
    ASSERT_EQ(shown.size(), 2u);
    for (const MessageBoxRequest& box : shown) {
        EXPECT_EQ(box.text, "Must be 24 or 32 bit BMP file");
        EXPECT_FALSE(box.hasCaption);
        EXPECT_EQ(box.flags, MB_OK);
    }

    Frame gray(LoadFrameBitmap(bmp));
    Frame expanded(ExpandFrameBitmapTo24Bits(*gray));
    ASSERT_TRUE(expanded);
    const BITMAPINFOHEADER& header = expanded->header();
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biWidth, 10);
    EXPECT_EQ(header.biHeight, 10);
    EXPECT_EQ(header.biSizeImage, 32u * 10u);
    EXPECT_EQ(expanded->blockSize, 54u + 320u);
    const Netpbm reference = readNetpbm(pgm);
    ASSERT_EQ(reference.channels, 1);
    for (int y = 0; y < 10; ++y) {
        const BYTE* row = expanded->pixels() + static_cast<size_t>(9 - y) * 32;
        for (int x = 0; x < 10; ++x) {
            const BYTE value =
                static_cast<BYTE>(reference.samples[static_cast<size_t>(y) * 10 + x]);
            ASSERT_EQ(row[3 * x], value);
            ASSERT_EQ(row[3 * x + 1], value);
            ASSERT_EQ(row[3 * x + 2], value);
        }
    }
}

TEST_F(FrameBitmapTest, ImageSizeIsAlwaysThePaddedRowTimesTheRows) {
    struct Case {
        LONG width;
        LONG height;
        WORD bits;
        DWORD storedSize;
        DWORD expected;
    } cases[] = {
        {641, 2, 24, 0, 1924 * 2}, {641, 2, 24, 12345, 1924 * 2},
        {1, 1, 24, 0, 4},          {4, 3, 32, 0, 48},
        {3, -2, 24, 0, 24}, // top-down: |height| rows
    };
    for (const Case& c : cases) {
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.bitCount = c.bits;
        layout.sizeImage = c.storedSize;
        layout.pixels.assign(c.expected, '\x7f');
        Frame frame(LoadFrameBitmap(write("f.bmp", MakeBmpFile(layout))));
        ASSERT_TRUE(frame) << c.width << "x" << c.height;
        EXPECT_EQ(frame->header().biSizeImage, c.expected);
        EXPECT_EQ(frame->header().biHeight, c.height);
    }
    EXPECT_TRUE(boxes_.boxes().empty()); // 24 and 32 bits: no warning
}

TEST_F(FrameBitmapTest, UnusableFilesGiveNoBitmapAndNoMessage) {
    BmpLayout good;
    good.width = 2;
    good.height = 2;
    good.pixels.assign(16, '\x01');
    const std::string file = MakeBmpFile(good);
    std::string wrongSignature = file;
    wrongSignature[0] = 'M';
    wrongSignature[1] = 'B';

    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty", ""},
        {"13 bytes", file.substr(0, 13)},
        {"file header only", file.substr(0, 14)},
        {"cut inside the info header", file.substr(0, 14 + 39)},
        {"one pixel byte short", file.substr(0, file.size() - 1)},
        {"not BM", wrongSignature},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(LoadFrameBitmap(write("bad.bmp", bytes)), nullptr) << name;
    }
    EXPECT_EQ(LoadFrameBitmap(folder_.path + "missing.bmp"), nullptr);
    EXPECT_EQ(LoadFrameBitmap(folder_.path), nullptr); // a folder
    EXPECT_TRUE(boxes_.boxes().empty());
    FreeFrameBitmap(nullptr);
}

TEST_F(FrameBitmapTest, ExpandsPaletteSixteenAndThirtyTwoBitFrames) {
    // Two rows, three pixels wide; every source row padded to 4 bytes.
    const std::vector<uint32_t> palette{0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00,
                                        0xFF0000, 0x102030, 0x405060, 0x708090};
    struct Case {
        const char* name;
        WORD bits;
        DWORD clrUsed;
        std::string pixels;
    } cases[] = {
        {"1 bit", 1, 2, std::string("\xA0\0\0\0\x40\0\0\0", 8)},         // 101 / 010
        {"4 bit", 4, 8, std::string("\x12\x30\0\0\x45\x60\0\0", 8)},     // 1 2 3 / 4 5 6
        {"8 bit", 8, 8, std::string("\x01\x02\x03\0\x04\x05\x06\0", 8)}, // 1 2 3 / 4 5 6
    };
    const uint32_t expectedPalette[2][2][3] = {
        {{0xFFFFFF, 0x000000, 0xFFFFFF}, {0x000000, 0xFFFFFF, 0x000000}},
        {{0xFFFFFF, 0x0000FF, 0x00FF00}, {0xFF0000, 0x102030, 0x405060}},
    };
    for (const Case& c : cases) {
        BmpLayout layout;
        layout.width = 3;
        layout.height = 2;
        layout.bitCount = c.bits;
        layout.clrUsed = c.clrUsed;
        layout.palette.assign(palette.begin(), palette.begin() + c.clrUsed);
        layout.pixels = c.pixels;
        Frame source(LoadFrameBitmap(write("p.bmp", MakeBmpFile(layout))));
        ASSERT_TRUE(source) << c.name;
        Frame expanded(ExpandFrameBitmapTo24Bits(*source));
        ASSERT_TRUE(expanded) << c.name;
        EXPECT_EQ(expanded->header().biSizeImage, 24u);
        const auto& expected = expectedPalette[c.bits == 1 ? 0 : 1];
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const BYTE* p = expanded->pixels() + y * 12 + x * 3;
                const uint32_t colour = p[0] | (p[1] << 8) | (p[2] << 16);
                EXPECT_EQ(colour, expected[y][x]) << c.name << " " << x << "," << y;
            }
        }
    }

    BmpLayout wide;
    wide.width = 2;
    wide.height = 1;
    wide.bitCount = 32;
    wide.pixels = std::string("\x01\x02\x03\xff\x04\x05\x06\xff", 8);
    Frame source32(LoadFrameBitmap(write("w.bmp", MakeBmpFile(wide))));
    Frame expanded32(ExpandFrameBitmapTo24Bits(*source32));
    ASSERT_TRUE(expanded32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(expanded32->pixels()), 8),
              std::string("\x01\x02\x03\x04\x05\x06\0\0", 8));

    BmpLayout high;
    high.width = 1;
    high.height = 1;
    high.bitCount = 16;
    high.pixels = std::string("\x1f\x7c\0\0", 4); // red 31, green 0, blue 31
    Frame source16(LoadFrameBitmap(write("h.bmp", MakeBmpFile(high))));
    Frame expanded16(ExpandFrameBitmapTo24Bits(*source16));
    ASSERT_TRUE(expanded16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(expanded16->pixels()), 3),
              std::string("\xff\x00\xff", 3));
}

TEST(FramePixelCount, CountsRowsWithoutTheirSign) {
    struct Case {
        LONG width, height;
        uint32_t pixels;
    };
    const Case cases[] = {
        {641, 480, 641u * 480u}, {2, -3, 6}, {1920, -1080, 1920u * 1080u}, {5, 0, 0}};
    for (const Case& c : cases) {
        BITMAPINFOHEADER header{};
        header.biWidth = c.width;
        header.biHeight = c.height;
        EXPECT_EQ(FramePixelCount(header), c.pixels) << c.width << "x" << c.height;
    }
}
