/*
 * Calls helpers of the video output directly with edge values: the bytes of the info list, the
 * position of a name sample, the frames of the two streams, the separator after a folder and the
 * closing of an output that holds nothing. The tests share no state, so their order does not
 * matter. Where a rule has many cases, one test walks a table of inputs and expected results, and
 * a message or trace names the case that failed.
 */
#include "pipeline/ConversionRun.h"
#include "pipeline/InfoList.h"
#include "pipeline/VideoOutput.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(InfoList, HoldsCopyrightAndSubjectEntriesOf64Bytes) {
    const InfoListPayload payload = MakeInfoList(2026);
    // An entry's size is stored as four bytes, lowest first.
    const BYTE sixtyFour[4] = {64, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&payload[0], "INFOICOP", 8), 0);
    EXPECT_EQ(std::memcmp(&payload[8], sixtyFour, 4), 0);
    const std::string copyright(reinterpret_cast<const char*>(&payload[12]));
    EXPECT_EQ(copyright, InfoListCopyright(2026));
    EXPECT_EQ(copyright.rfind("Copyright (c) 2026 ", 0), 0u);
    // The text takes bytes 12 to 75, so the last one has to be the terminator; the next entry
    // starts at 76.
    EXPECT_EQ(payload[12 + 63], 0);
    EXPECT_EQ(std::memcmp(&payload[76], "ISBJ", 4), 0);
    EXPECT_EQ(std::memcmp(&payload[80], sixtyFour, 4), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&payload[84]), "Kinoloom");
    for (size_t i = 84 + 8; i < InfoListSize; ++i) {
        EXPECT_EQ(payload[i], 0) << i;
    }
}

TEST(InfoList, CopyrightAlwaysEndsInsideItsEntry) {
    EXPECT_LE(InfoListCopyright(2026).size(), 63u);
    // With its sign this year takes eleven characters instead of four; 63 leaves room for the
    // terminator.
    EXPECT_LE(InfoListCopyright(-2147483647).size(), 63u);
}

// 60 positions per second up to 60 frames per second; one position per frame above, so
// no two names share a position (at 100 fps frames 0 and 1 both gave 0, and the second
// name was refused).
TEST(NameSamplePosition, IsTheFramesSixtiethOfASecondUpTo60FramesPerSecond) {
    struct Case {
        LONG frame;
        int fps;
        LONG position;
    };
    // Positions round down: frame 3 at 7 fps is 3 * 60 / 7 = 25.7, so 25. A rate of 0 or -3 counts
    // as 1, and 100000000 * 60 is clamped to the largest LONG.
    for (const Case& c :
         {Case{0, 7, 0}, Case{1, 7, 8}, Case{3, 7, 25}, Case{7, 7, 60}, Case{5, 5, 60},
          Case{1, 32, 1}, Case{2, 0, 120}, Case{2, -3, 120}, Case{100000000, 1, 2147483647},
          Case{1, 60, 1}, Case{59, 60, 59}, Case{3, 59, 3}, Case{1, 61, 1}, Case{1, 100, 1},
          Case{99, 100, 99}, Case{2147483647, 1000, 2147483647}}) {
        EXPECT_EQ(NameSamplePosition(c.frame, c.fps), c.position) << c.frame << " at " << c.fps;
    }
    EXPECT_EQ(TextPositionsPerSecond(5), 60);
    EXPECT_EQ(TextPositionsPerSecond(60), 60);
    EXPECT_EQ(TextPositionsPerSecond(61), 61);
    EXPECT_EQ(TextPositionsPerSecond(1000), 1000);
}

// The stream rectangles come from the first frame's header; rows are counted without their
// sign and every edge is clamped, so no height makes "rows + 20" wrap (it did, as signed
// overflow, for heights near 2^31).
TEST(StreamFrames, AreThePictureAndTheStripBelowItWithoutWrapping) {
    struct Case {
        LONG width, height;
        RECT video, text;
    };
    const LONG most = INT32_MAX;
    // At most - 20 rows the strip just fits; at most rows it is empty, top equal to bottom.
    // INT32_MIN has no positive counterpart and is clamped to most.
    for (const Case& c : {Case{64, 48, {0, 0, 64, 48}, {0, 48, 64, 68}},
                          Case{64, -48, {0, 0, 64, 48}, {0, 48, 64, 68}},
                          Case{1, most - 20, {0, 0, 1, most - 20}, {0, most - 20, 1, most}},
                          Case{1, most, {0, 0, 1, most}, {0, most, 1, most}},
                          Case{1, INT32_MIN, {0, 0, 1, most}, {0, most, 1, most}}}) {
        BITMAPINFOHEADER header{};
        header.biWidth = c.width;
        header.biHeight = c.height;
        const RECT video = VideoStreamFrame(header);
        const RECT text = TextStreamFrame(header);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(std::vector<LONG>({video.left, video.top, video.right, video.bottom}),
                  std::vector<LONG>({c.video.left, c.video.top, c.video.right, c.video.bottom}));
        EXPECT_EQ(std::vector<LONG>({text.left, text.top, text.right, text.bottom}),
                  std::vector<LONG>({c.text.left, c.text.top, c.text.right, c.text.bottom}));
    }
}

TEST(WithTrailingSeparator, AddsOneOnlyWhereMissing) {
    // A separator added to an empty folder would turn it into the root.
    EXPECT_EQ(WithTrailingSeparator(""), "");
    EXPECT_EQ(WithTrailingSeparator("/tmp"), "/tmp/");
    EXPECT_EQ(WithTrailingSeparator("/tmp/"), "/tmp/");
    EXPECT_EQ(WithTrailingSeparator("C:\\Pictures\\"), "C:\\Pictures\\");
}

TEST(CloseVideoOutput, IsSafeOnAnOutputNeverOpened) {
    VideoOutput video;
    CloseVideoOutput(video);
    EXPECT_EQ(video.file, nullptr);
}
