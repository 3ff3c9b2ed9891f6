/*
 * Checks that bitmaps of several formats load as one kind of frame: 24 bits, bottom row first,
 * rows padded to four bytes. The input is either written by djpeg from a shared JPEG or built byte
 * by byte with MakeBmpFile and saved through the fixture. For djpeg's bitmaps the expected pixels
 * come from its PNM output, which readNetpbm reads; that has the top row first and red before
 * blue, so the comparisons turn both around. The last tests cover the size limits and the
 * arithmetic on strides, heights and pixel counts.
 */
#include "pipeline/FrameBitmap.h"
#include "pipeline_stages/StageFixtures.h"
#include "platform/process/ChildProcess.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

std::string Variety() {
    return TestDataDir() + "/variety/";
}

using Frame = std::unique_ptr<FrameBitmap>;

// The loader's result on the heap, empty frames as null, so the cases read as before.
Frame load(const std::string& path) {
    FrameBitmap frame = LoadFrameBitmap(path);
    return frame.empty() ? nullptr : std::make_unique<FrameBitmap>(std::move(frame));
}

// Gives djpeg's exit code, or -1 when it could not be started or did not exit normally, so
// comparing with 0 covers all of these failures.
int runDjpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{KL_DJPEG};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ChildProcess child;
    if (!StartChildProcess(all, child)) {
        return -1;
    }
    char buffer[1024];
    // The output is thrown away but has to be read to its end before waiting: a child blocked on a
    // full pipe would not exit, and the wait would not return.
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

// Reads the text header through a stream and takes everything after it as samples. The maximum
// value is read only to get past it.
Netpbm readNetpbm(const std::string& path) {
    const std::string bytes = ReadTextFile(path);
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    Netpbm image;
    in >> magic >> image.width >> image.height >> maxValue;
    // Exactly one whitespace byte separates the header from the samples. Skipping whitespace in
    // general would also swallow first samples with values such as 10 or 32.
    in.get();
    image.channels = magic == "P6" ? 3 : 1;
    image.samples = bytes.substr(static_cast<size_t>(in.tellg()));
    return image;
}

class FrameBitmapTest : public ::testing::Test {
protected:
    // Returns the path so that the call can be nested inside load(). Loops reuse one name, and
    // each write replaces the file of the case before.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = folder_.path + name;
        WriteTextFile(path, bytes);
        return path;
    }
    StageFolder folder_;
};

} // namespace

TEST_F(FrameBitmapTest, LoadsTheBytesDjpegWroteWithPaddedRows) {
    const std::string bmp = folder_.path + "out.bmp";
    const std::string ppm = folder_.path + "out.ppm";
    const std::string jpeg = Variety() + "01_baseline420_oddwidth__testorig.jpg";
    ASSERT_EQ(runDjpeg({"-bmp", "-outfile", bmp, jpeg}), 0);
    ASSERT_EQ(runDjpeg({"-pnm", "-outfile", ppm, jpeg}), 0);
    const std::string file = ReadTextFile(bmp);

    Frame frame(load(bmp));
    ASSERT_TRUE(frame);
    const BITMAPINFOHEADER& header = frame->header();
    // 227 pixels take 681 bytes, padded to 684; 684 * 149 rows + 54 bytes of headers = 101970.
    EXPECT_EQ(file.size(), 101970u);
    EXPECT_EQ(header.biWidth, 227);
    EXPECT_EQ(header.biHeight, 149);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biSizeImage, 684u * 149u);
    EXPECT_EQ(frame->stride(), 684u);
    // The pixels are the file's, byte for byte, and writing the frame back gives the file
    // again but for the image size djpeg leaves at 0.
    ASSERT_EQ(frame->pixelBytes(), file.size() - 54);
    EXPECT_EQ(std::memcmp(frame->pixels(), file.data() + 54, file.size() - 54), 0);
    const std::vector<BYTE> again = frame->BmpFile();
    ASSERT_EQ(again.size(), file.size());
    EXPECT_EQ(std::memcmp(again.data() + 54, file.data() + 54, file.size() - 54), 0);
    // The frame's own file must load back as an equal frame, so writing and reading agree with
    // each other and not just with djpeg.
    EXPECT_EQ(LoadFrameBitmap(std::span<const BYTE>(again)), *frame);

    // Every pixel where an independent rendering (djpeg's PPM, top row first, RGB) says.
    const Netpbm reference = readNetpbm(ppm);
    ASSERT_EQ(reference.width, 227);
    ASSERT_EQ(reference.height, 149);
    int mismatches = 0;
    for (int y = 0; y < 149; ++y) {
        // Picture row y is stored as row 148 - y: the top row is the last one in memory.
        const BYTE* row = frame->pixels() + static_cast<size_t>(148 - y) * 684;
        for (int x = 0; x < 227; ++x) {
            const char* rgb = reference.samples.data() + (static_cast<size_t>(y) * 227 + x) * 3;
            // The frame holds blue, green, red and the PPM red, green, blue, so the indexes run in
            // opposite directions. Mismatches are counted so that a broken loader gives one
            // failure rather than one for each of 33823 pixels.
            mismatches += row[3 * x] != static_cast<BYTE>(rgb[2]) ||
                          row[3 * x + 1] != static_cast<BYTE>(rgb[1]) ||
                          row[3 * x + 2] != static_cast<BYTE>(rgb[0]);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(FrameBitmapTest, AGrayscalePaletteBitmapBecomesGrayTwentyFourBits) {
    const std::string bmp = folder_.path + "gray.bmp";
    const std::string pgm = folder_.path + "gray.pgm";
    const std::string jpeg = Variety() + "09_gray_10x10__icc-after-SOF.jpg";
    ASSERT_EQ(runDjpeg({"-bmp", "-outfile", bmp, jpeg}), 0);
    ASSERT_EQ(runDjpeg({"-pnm", "-outfile", pgm, jpeg}), 0);
    ASSERT_EQ(ReadTextFile(bmp)[28], 8); // djpeg wrote a palette bitmap

    Frame expanded(load(bmp));
    ASSERT_TRUE(expanded);
    const BITMAPINFOHEADER& header = expanded->header();
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biBitCount, 24);
    // The palette has been resolved into the pixels, so the header must no longer announce any
    // palette colours.
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biWidth, 10);
    EXPECT_EQ(header.biHeight, 10);
    EXPECT_EQ(header.biSizeImage, 32u * 10u);
    const Netpbm reference = readNetpbm(pgm);
    ASSERT_EQ(reference.channels, 1);
    for (int y = 0; y < 10; ++y) {
        // Ten pixels take 30 bytes, padded to 32, and the rows are again counted from the bottom.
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
        {641, 2, 24, 0, 1924 * 2},
        {641, 2, 24, 12345, 1924 * 2},
        {1, 1, 24, 0, 4},
        {4, 3, 32, 0, 48},
    };
    for (const Case& c : cases) {
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.bitCount = c.bits;
        layout.sizeImage = c.storedSize;
        // The expected size is that of the source's pixel data: 4 * 4 * 3 = 48 bytes for the
        // 32-bit case. The stored size, 0 or plainly wrong as with 12345, must not influence the
        // loading.
        layout.pixels.assign(c.expected, '\x7f');
        Frame frame(load(write("f.bmp", MakeBmpFile(layout))));
        ASSERT_TRUE(frame) << c.width << "x" << c.height;
        // Worked out at 24 bits whatever the source had: the 32-bit case of 4 x 3 goes from 48
        // bytes in the file to 12 * 3 = 36 in the frame.
        EXPECT_EQ(frame->header().biSizeImage, PaddedRow(c.width, 24) * c.height);
        EXPECT_EQ(frame->header().biHeight, c.height);
        EXPECT_EQ(frame->header().biBitCount, 24);
    }
}

TEST_F(FrameBitmapTest, TopDownRowsAreTurnedBottomUp) {
    BmpLayout layout;
    layout.width = 1;
    // A negative height marks a bitmap whose top row is stored first. The loaded frame must have
    // the height without its sign and the rows in reverse order.
    layout.height = -3;
    // The length is given because the text contains zero bytes, at which a plain string
    // constructor would stop. Each row is three equal bytes and one of padding.
    layout.pixels = std::string("\x01\x01\x01\0\x02\x02\x02\0\x03\x03\x03\0", 12);
    Frame frame(load(write("t.bmp", MakeBmpFile(layout))));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header().biHeight, 3);
    EXPECT_EQ(frame->rowFromTop(0)[0], 1);
    EXPECT_EQ(frame->rowFromTop(2)[0], 3);
    EXPECT_EQ(frame->pixels()[0], 3); // the bottom row is stored first
}

TEST_F(FrameBitmapTest, UnusableFilesGiveNoBitmap) {
    BmpLayout good;
    good.width = 2;
    good.height = 2;
    good.pixels.assign(16, '\x01');
    const std::string file = MakeBmpFile(good);
    std::string wrongSignature = file;
    wrongSignature[0] = 'M';
    wrongSignature[1] = 'B';

    // The cuts fall just short of a boundary: 13 of the 14 file header bytes, 39 of the 40 info
    // header bytes, and 15 of the 16 pixel bytes that two padded rows of 8 need.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty", ""},
        {"13 bytes", file.substr(0, 13)},
        {"file header only", file.substr(0, 14)},
        {"cut inside the info header", file.substr(0, 14 + 39)},
        {"one pixel byte short", file.substr(0, file.size() - 1)},
        {"not BM", wrongSignature},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(load(write("bad.bmp", bytes))) << name;
    }
    EXPECT_FALSE(load(folder_.path + "missing.bmp"));
    EXPECT_FALSE(load(folder_.path)); // a folder
}

TEST_F(FrameBitmapTest, PaletteSixteenAndThirtyTwoBitFilesBecomeTwentyFourBits) {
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
    // The rows stand in stored order, bottom row first. The first block is for the 1-bit case; the
    // second serves both the 4-bit and 8-bit cases, whose pixels hold the same indexes.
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
        Frame expanded(load(write("p.bmp", MakeBmpFile(layout))));
        ASSERT_TRUE(expanded) << c.name;
        EXPECT_EQ(expanded->header().biSizeImage, 24u);
        const auto& expected = expectedPalette[c.bits == 1 ? 0 : 1];
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Three pixels take 9 bytes, padded to 12, so y steps through stored rows and
                // needs no turning here.
                const BYTE* p = expanded->pixels() + y * 12 + x * 3;
                // Blue is the lowest byte, which puts the value in the same form as the palette
                // entries: 0x0000FF is blue and 0xFF0000 red.
                const uint32_t colour = p[0] | (p[1] << 8) | (p[2] << 16);
                EXPECT_EQ(colour, expected[y][x]) << c.name << " " << x << "," << y;
            }
        }
    }

    BmpLayout wide;
    wide.width = 2;
    wide.height = 1;
    wide.bitCount = 32;
    // The fourth byte of each 32-bit pixel is dropped, leaving 6 bytes of colour. The two padding
    // bytes that fill the row to 8 are expected to be zero.
    wide.pixels = std::string("\x01\x02\x03\xff\x04\x05\x06\xff", 8);
    Frame expanded32(load(write("w.bmp", MakeBmpFile(wide))));
    ASSERT_TRUE(expanded32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(expanded32->pixels()), 8),
              std::string("\x01\x02\x03\x04\x05\x06\0\0", 8));

    BmpLayout high;
    high.width = 1;
    high.height = 1;
    high.bitCount = 16;
    // Read low byte first this is 0x7C1F: five bits each of red, green and blue below an unused
    // top bit. The full value 31 must widen to 255, not to 248 as a plain shift by three would
    // give.
    high.pixels = std::string("\x1f\x7c\0\0", 4); // red 31, green 0, blue 31
    Frame expanded16(load(write("h.bmp", MakeBmpFile(high))));
    ASSERT_TRUE(expanded16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(expanded16->pixels()), 3),
              std::string("\xff\x00\xff", 3));
}

TEST(FrameBitmap, SizesOutsideTheLimitsGiveNoFrame) {
    // At 65535 x 65535 a row would take 196608 bytes and the whole frame about 12.9 billion, more
    // than the 32-bit biSizeImage can hold.
    for (auto [w, h] :
         {std::pair<LONG, LONG>{0, 1}, {1, 0}, {-1, 5}, {65536, 1}, {1, 65536}, {65535, 65535}}) {
        EXPECT_TRUE(FrameBitmap::Make(w, h).empty()) << w << "x" << h;
    }
    const FrameBitmap odd = FrameBitmap::Make(3, 2);
    ASSERT_FALSE(odd.empty());
    EXPECT_EQ(odd.stride(), 12u);
    EXPECT_EQ(odd.pixelBytes(), 24u);
}

TEST(BitmapLayout, StrideAndHeightAreNeverWrapped) {
    EXPECT_EQ(BitmapRowStride(641, 24), 1924u);
    EXPECT_EQ(BitmapRowStride(1, 24), 4u);
    EXPECT_EQ(BitmapRowStride(10, 8), 12u);
    EXPECT_EQ(BitmapRowStride(-5, 24), 0u);
    // About 8.6 billion bytes, which only fits because the result has 64 bits. A negative width
    // gives 0 instead of a huge unsigned number.
    EXPECT_EQ(BitmapRowStride(INT32_MAX, 32), uint64_t{INT32_MAX} * 4);
    EXPECT_EQ(BitmapAbsoluteHeight(-3), 3u);
    // The lowest 32-bit value has no positive counterpart in 32 bits, so the sign has to be
    // removed in a wider type.
    EXPECT_EQ(BitmapAbsoluteHeight(INT32_MIN), uint64_t{1} << 31);
}

// A top-down bitmap counts the same as a bottom-up one: 2 x -3 gives 6. A height of zero gives 0,
// a count for which ShouldKeepFrame keeps the frame without dividing.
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
