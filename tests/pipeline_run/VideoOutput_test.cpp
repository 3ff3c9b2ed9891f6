#include "pipeline/ConversionRun.h"
#include "pipeline/InfoList.h"
#include "pipeline/VideoOutput.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(InfoList, HoldsCopyrightAndSubjectEntriesOf64Bytes) {
    const InfoListPayload payload = MakeInfoList(2026);
    const BYTE sixtyFour[4] = {64, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&payload[0], "INFOICOP", 8), 0);
    EXPECT_EQ(std::memcmp(&payload[8], sixtyFour, 4), 0);
    const std::string copyright(reinterpret_cast<const char*>(&payload[12]));
    EXPECT_EQ(copyright, InfoListCopyright(2026));
    EXPECT_EQ(copyright.rfind("Copyright (c) 2026 ", 0), 0u);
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
    EXPECT_LE(InfoListCopyright(-2147483647).size(), 63u);
}

TEST(NameSamplePosition, IsTheFramesSixtiethOfASecond) {
    struct Case {
        LONG frame;
        int fps;
        LONG position;
    };
    for (const Case& c :
         {Case{0, 7, 0}, Case{1, 7, 8}, Case{3, 7, 25}, Case{7, 7, 60}, Case{5, 5, 60},
          Case{1, 32, 1}, Case{2, 0, 120}, Case{2, -3, 120}, Case{100000000, 1, 2147483647}}) {
        EXPECT_EQ(NameSamplePosition(c.frame, c.fps), c.position) << c.frame << " at " << c.fps;
    }
}

TEST(WithTrailingSeparator, AddsOneOnlyWhereMissing) {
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
