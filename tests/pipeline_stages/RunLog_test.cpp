/*
 * Checks the progress line shown during a run and the log file the run writes. The line is
 * compared as text for chosen start and current times. The log is followed from creation through
 * several writes to closing, and is read both before and after the close to show that the bytes
 * reach the file at once and unchanged. A missing log must be harmless to write to and to close.
 */
#include "pipeline/RunLog.h"
#include "pipeline_stages/StageFixtures.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

TEST(ElapsedTimeLine, MinutesBelowAnHourHoursAbove) {
    struct Case {
        long seconds;
        int number;
        int leftOut;
        int count;
        const char* name;
        const char* expected;
    } cases[] = {
        {0, 1, 0, 30, "a.jpg", "Elapsed 0:00 \tFile 1 (0) of 30    a.jpg"},
        {125, 7, 2, 30, "name", "Elapsed 2:05 \tFile 7 (2) of 30    name"},
        {3599, 3, 0, 9, "x.jpg", "Elapsed 59:59 \tFile 3 (0) of 9    x.jpg"},
        {3600, 3, 0, 9, "x.jpg", "Elapsed 1:00:00 \tFile 3 (0) of 9    x.jpg"},
        {3661, 3, 1, 9, "x.jpg", "Elapsed 1:01:01 \tFile 3 (1) of 9    x.jpg"},
        {36000, 1, 0, 1, "y.jpg", "Elapsed 10:00:00 \tFile 1 (0) of 1    y.jpg"},
        {360000, 1, 0, 1, "%s%d.jpg", "Elapsed 100:00:00 \tFile 1 (0) of 1    %s%d.jpg"},
    };
    // Any fixed start will do, since the line shows only the difference. 125 seconds give 2:05 and
    // 3661 give 1:01:01: the leading unit isn't padded, the ones after it have two digits.
    const std::time_t start = 1700000000;
    // The name "%s%d.jpg" must come out as it stands, which shows that names are never used as a
    // format string.
    for (const Case& c : cases) {
        EXPECT_EQ(ElapsedTimeLine(start, start + c.seconds, c.number, c.leftOut, c.count, c.name),
                  c.expected);
    }
    // A clock set back shows no negative time.
    EXPECT_EQ(ElapsedTimeLine(start, start - 5, 1, 0, 1, "z"),
              "Elapsed 0:00 \tFile 1 (0) of 1    z");
}

TEST(RunLog, HeaderThenBytesUnchangedReadableWhileOpen) {
    StageFolder folder;
    const std::string path = folder.path + "kinoloom.log";
    // The old log is longer than the new one, so anything left of it would show after the new
    // text.
    WriteTextFile(path, std::string(5000, 'o')); // an older log, replaced

    char before[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(before, sizeof before, "%H:%M %A, %d %B %Y\n\n", &local);

    RunLog* log = CreateRunLog(path);
    ASSERT_NE(log, nullptr);
    WriteRunLog(log, std::string("img1.jpg\r\n"));
    WriteRunLog(log, "djpeg: warning\n", 15);
    WriteRunLog(log, "JPG file b.jpg is a different size to all the others.\n");
    // The explicit length is needed because a zero byte would otherwise end the string before the
    // 0xff.
    WriteRunLog(log, std::string("\0\xff", 2));
    // Nothing is held back: another reader sees it all before the log is closed.
    const std::string whileOpen = ReadTextFile(path);
    CloseRunLog(log);
    // Closing must add nothing and change nothing.
    EXPECT_EQ(ReadTextFile(path), whileOpen);

    const size_t headerEnd = whileOpen.find("\n\n");
    ASSERT_NE(headerEnd, std::string::npos);
    const std::string header = whileOpen.substr(0, headerEnd + 2);
    EXPECT_TRUE(std::regex_match(header, std::regex(R"(\d\d:\d\d \w+, \d\d \w+ \d{4}\n\n)")))
        << header;
    // Written in the same minute as `before`, unless the minute turned meanwhile.
    if (std::time(nullptr) / 60 == now / 60) {
        EXPECT_EQ(header, before);
    }
    // 81 is the sum of the four writes: 10 + 15 + 54 + 2 bytes. It has to be given because the
    // expected text contains a zero byte.
    EXPECT_EQ(whileOpen.substr(headerEnd + 2),
              std::string("img1.jpg\r\ndjpeg: warning\nJPG file b.jpg is a different size to all "
                          "the others.\n\0\xff",
                          81));
}

// A log that can't be created is a null pointer, and writing to it or closing it does nothing, so
// a caller can go on without checking each time.
TEST(RunLog, NoLogMeansNothingHappens) {
    WriteRunLog(nullptr, "x", 1);
    WriteRunLog(nullptr, std::string("y"));
    CloseRunLog(nullptr);
    EXPECT_EQ(CreateRunLog("/nonexistent-folder/kinoloom.log"), nullptr);
}
