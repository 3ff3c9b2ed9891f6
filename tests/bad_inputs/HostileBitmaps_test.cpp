// A folder of hostile bitmaps, made here field by field; each file is one case. The loader
// must refuse what does not fit in the file, and nothing that reads a loaded frame (the
// measure, the 24-bit expansion) may read outside its block.
#include "pipeline/DifferenceMeasure.h"
#include "pipeline/FrameBitmap.h"
#include "pipeline_stages/StageFixtures.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

namespace {

struct HostileCase {
    const char* name;
    BmpLayout layout;
    bool loads;
    size_t cutFromEnd = 0; // bytes taken off the end of the made file
};

BmpLayout layout(LONG width, LONG height, WORD bits, size_t pixelBytes) {
    BmpLayout s;
    s.width = width;
    s.height = height;
    s.bitCount = bits;
    s.pixels.assign(pixelBytes, '\x33');
    return s;
}

BmpLayout with(BmpLayout s, DWORD headerSize, DWORD clrUsed) {
    s.headerSize = headerSize;
    s.clrUsed = clrUsed;
    return s;
}

std::vector<HostileCase> cases() {
    return {
        {"plain_2x2", layout(2, 2, 24, 16), true},
        {"top_down_2x-2", layout(2, -2, 24, 16), true},
        {"biSize_huge", with(layout(2, 2, 24, 16), 0xFFFFFFFFu, 0), false},
        {"biSize_124_v5_header", with(layout(2, 2, 24, 16), 124, 0), true},
        {"biSize_past_end", with(layout(2, 2, 24, 16), 200, 0), false},
        {"biSize_core_12", with(layout(2, 2, 24, 16), 12, 0), false},
        {"biSize_zero", with(layout(2, 2, 24, 16), 0, 0), false},
        {"biClrUsed_huge", with(layout(2, 2, 24, 16), 40, 0xFFFFFFFFu), false},
        {"biClrUsed_2^30", with(layout(2, 2, 24, 16), 40, 0x40000000u), false},
        {"biClrUsed_one_too_many", with(layout(2, 2, 24, 16), 40, 1), false},
        {"biWidth_max", layout(INT_MAX, 1, 24, 16), false},
        {"biWidth_negative", layout(-2, 2, 24, 16), false},
        {"biWidth_zero", layout(0, 2, 24, 16), false},
        {"biHeight_max", layout(2, INT_MAX, 24, 16), false},
        {"biHeight_min", layout(2, INT_MIN, 24, 16), false},
        {"biHeight_zero", layout(2, 0, 24, 16), false},
        {"bitCount_65535", layout(2, 2, 0xFFFF, 16), false},
        // 32-bit arithmetic would wrap these round to a handful of bytes.
        {"row_wraps_32_bits", layout(0x08000000, 1, 32, 16), false},
        {"image_over_4GiB", layout(65536, 65536, 24, 16), false},
        {"image_wraps_to_16", layout(0x40000001, 4, 32, 16), false},
        {"one_pixel_byte_short", layout(2, 2, 24, 16), false, 1},
        {"header_cut", layout(2, 2, 24, 16), false, 16 + 2},
        {"palette_cut", with(layout(2, 2, 8, 8), 40, 256), false},
        {"bitCount_0", layout(5, 5, 0, 0), true},
    };
}

struct FrameDeleter {
    void operator()(FrameBitmap* frame) const { FreeFrameBitmap(frame); }
};
using Frame = std::unique_ptr<FrameBitmap, FrameDeleter>;

} // namespace

TEST(HostileBitmaps, AreRefusedOrReadOnlyInsideTheirBlocks) {
    StageFolder folder;
    MessageBoxRecorder boxes;
    const std::string badInputs = folder.path + "bad_inputs/";
    ASSERT_EQ(mkdir(badInputs.c_str(), 0755), 0);

    Frame reference(MakeFrame(2, 2, 0x10));
    for (const HostileCase& c : cases()) {
        std::string bytes = MakeBmpFile(c.layout);
        bytes.resize(bytes.size() - c.cutFromEnd);
        const std::string path = badInputs + c.name + ".bmp";
        WriteTextFile(path, bytes);

        Frame frame(LoadFrameBitmap(path));
        EXPECT_EQ(frame != nullptr, c.loads) << c.name;
        if (!frame) {
            continue;
        }
        EXPECT_EQ(frame->blockSize, bytes.size()) << c.name;
        EXPECT_LE(frame->pixelOffset() + frame->header().biSizeImage, frame->blockSize) << c.name;
        // Both ways round, with a pixel count that would divide by zero if used carelessly.
        for (uint32_t pixels : {0u, 4u}) {
            EXPECT_EQ(ShouldKeepFrame(reference.get(), frame.get(), pixels, 1, nullptr),
                      ShouldKeepFrame(reference.get(), frame.get(), pixels, 1, nullptr));
            ShouldKeepFrame(frame.get(), reference.get(), pixels, 1, nullptr);
        }
        FreeFrameBitmap(ExpandFrameBitmapTo24Bits(*frame));
    }
}

TEST(HostileBitmaps, FramesDamagedAfterLoadingAreStillReadInside) {
    // A frame whose header was changed after loading: the measure and the expansion must go
    // by the block's real size, not by what the header claims.
    struct Damage {
        const char* name;
        void (*apply)(BITMAPINFOHEADER&);
        int keptAsCurrent = 1;
    } damages[] = {
        {"huge biClrUsed", [](BITMAPINFOHEADER& h) { h.biClrUsed = 0xFFFFFFF0u; }},
        {"huge biSize", [](BITMAPINFOHEADER& h) { h.biSize = 0xFFFFFFF0u; }},
        {"huge width", [](BITMAPINFOHEADER& h) { h.biWidth = INT_MAX; }},
        {"huge height", [](BITMAPINFOHEADER& h) { h.biHeight = INT_MAX; }},
        {"lowest height", [](BITMAPINFOHEADER& h) { h.biHeight = INT_MIN; }},
        // No pixels to compare: a sum of 0, dropped.
        {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -7; }, 0},
        {"8 bits, no table", [](BITMAPINFOHEADER& h) { h.biBitCount = 8; }},
        {"8 bits, table past end",
         [](BITMAPINFOHEADER& h) {
             h.biBitCount = 8;
             h.biClrUsed = 256;
         }},
        {"32 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 32; }},
    };
    for (const Damage& d : damages) {
        Frame good(MakeFrame(4, 4, 0x20));
        Frame damaged(MakeFrame(4, 4, 0x40));
        d.apply(damaged->header());
        EXPECT_EQ(ShouldKeepFrame(good.get(), damaged.get(), 16, 1, nullptr), d.keptAsCurrent)
            << d.name;
        EXPECT_EQ(ShouldKeepFrame(damaged.get(), good.get(), 16, 1, nullptr), 1) << d.name;
        FreeFrameBitmap(ExpandFrameBitmapTo24Bits(*damaged));
    }
    // A block too short for even a header.
    auto* tiny = static_cast<BYTE*>(std::malloc(8));
    std::memset(tiny, 0, 8);
    FrameBitmap stub{tiny, 8};
    Frame good(MakeFrame(1, 1, 0));
    EXPECT_EQ(ShouldKeepFrame(good.get(), &stub, 1, 1, nullptr), 1);
    EXPECT_EQ(ShouldKeepFrame(&stub, good.get(), 1, 1, nullptr), 1);
    EXPECT_EQ(ExpandFrameBitmapTo24Bits(stub), nullptr);
    std::free(tiny);
}
