// A folder of hostile bitmaps, made here field by field; each file is one case. The loader
// must refuse what does not fit in the file, and nothing that reads a loaded frame (the
// measure) may read outside it.
#include "pipeline/DifferenceMeasure.h"
#include "pipeline/FrameBitmap.h"
#include "pipeline_stages/StageFixtures.h"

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
        {"bitCount_0", layout(5, 5, 0, 0), false},
        {"palette_8bit", with(layout(2, 2, 8, 8), 40, 0), true},
    };
}

} // namespace

TEST(HostileBitmaps, AreRefusedOrReadOnlyInsideTheirBlocks) {
    StageFolder folder;
    const std::string badInputs = folder.path + "bad_inputs/";
    ASSERT_EQ(mkdir(badInputs.c_str(), 0755), 0);

    const auto reference = MakeFrame(2, 2, 0x10);
    for (const HostileCase& c : cases()) {
        std::string bytes = MakeBmpFile(c.layout);
        bytes.resize(bytes.size() - c.cutFromEnd);
        const std::string path = badInputs + c.name + ".bmp";
        WriteTextFile(path, bytes);

        const FrameBitmap frame = LoadFrameBitmap(path);
        EXPECT_EQ(!frame.empty(), c.loads) << c.name;
        if (frame.empty()) {
            continue;
        }
        EXPECT_EQ(frame.header().biBitCount, 24) << c.name;
        EXPECT_EQ(frame.pixelBytes(), frame.stride() * BitmapAbsoluteHeight(frame.header()));
        // Both ways round, with a pixel count that would divide by zero if used carelessly.
        for (uint32_t pixels : {0u, 4u}) {
            EXPECT_EQ(ShouldKeepFrame(reference.get(), &frame, pixels, 1, nullptr),
                      ShouldKeepFrame(reference.get(), &frame, pixels, 1, nullptr));
            ShouldKeepFrame(&frame, reference.get(), pixels, 1, nullptr);
        }
    }
}
