// The subtitle stage on its own: cue times, cue text, and what the file holds at the end.
#include "pipeline/SubtitleFile.h"

#include "support/TestTools.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below. Frames count from 0, so the expected text is where that frame
// starts: frame 1 at 5 per second starts at 200 ms.
struct TimeCase {
    int64_t frame;
    int framesPerSec;
    const char* text;
};

TEST(SubtitleTime, RoundsToTheNearestMillisecond) {
    // 359999 and 360000 seconds stand on either side of the point where the hours need a third
    // digit: they must grow to 100, not wrap or be clipped. 18000 frames at 5 per second are 3600
    // s, exactly one hour.
    const TimeCase cases[] = {
        {0, 5, "00:00:00,000"},       {1, 5, "00:00:00,200"},     {1, 3, "00:00:00,333"},
        {2, 3, "00:00:00,667"},                                // 666.67 rounds up
        {1, 7, "00:00:00,143"},       {3, 7, "00:00:00,429"},  // 428.57
        {1, 1000, "00:00:00,001"},    {1, 32, "00:00:00,031"}, // 31.25
        {3, 32, "00:00:00,094"},      {18000, 5, "01:00:00,000"}, {359999, 1, "99:59:59,000"},
        {360000, 1, "100:00:00,000"}, {1, 0, "00:00:01,000"}, // a rate below 1 is taken as 1
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(SubtitleTime(c.frame, c.framesPerSec), c.text)
            << "frame " << c.frame << " at " << c.framesPerSec;
    }
}

TEST(SubtitleText, KeepsNamesReadableAndTheCueWhole) {
    EXPECT_EQ(SubtitleText("in000941.jpg"), "in000941.jpg");
    EXPECT_EQ(SubtitleText("Å bild ☀.jpg"), "Å bild ☀.jpg");
    // The second argument becomes the cue's second line and is passed through as it is; colons in
    // the date are not rewritten here.
    EXPECT_EQ(SubtitleText("a.jpg", "2024:05:01 12:00:00.50"), "a.jpg\n2024:05:01 12:00:00.50");
    // Line breaks would end the cue or add a blank line; broken UTF-8 would break the file.
    EXPECT_EQ(SubtitleText("one\n\ntwo\r.jpg"), "one  two .jpg");
    // 0xFF can start no UTF-8 sequence, and 0xC3 needs a continuation byte but meets a dot. Each
    // bad byte becomes one U+FFFD (EF BF BD), and the dot after them must survive.
    EXPECT_EQ(SubtitleText("bad\xFF\xC3.jpg"), "bad\xEF\xBF\xBD\xEF\xBF\xBD.jpg");
    EXPECT_EQ(SubtitleText("\xC0\xAF.jpg"), "\xEF\xBF\xBD\xEF\xBF\xBD.jpg"); // overlong '/'
    // ED A0 80 would decode to the surrogate U+D800, which UTF-8 forbids, so all three bytes are
    // replaced one by one.
    EXPECT_EQ(SubtitleText("\xED\xA0\x80.jpg"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.jpg");
}

TEST(SubtitleText, WritesTheCaptureTimeWithItsSubSecondsAsTheCameraWroteThem) {
    JpegCaptureTime taken;
    // Until present is set the text must be empty, not a date made of zeros.
    EXPECT_EQ(CaptureTimeText(taken), "");
    taken.present = true;
    taken.year = 2024, taken.month = 5, taken.day = 1, taken.hour = 9, taken.minute = 3,
    taken.second = 7;
    EXPECT_EQ(CaptureTimeText(taken), "2024-05-01 09:03:07");
    // The digits are a string because they are a fraction: as a number, "050" would lose its
    // leading zero and turn .050 into .50.
    taken.subSecondDigits = "050";
    EXPECT_EQ(CaptureTimeText(taken), "2024-05-01 09:03:07.050");
    // Trailing blanks are dropped, and the digits are not padded to three places.
    taken.subSecondDigits = "5 ";
    EXPECT_EQ(CaptureTimeText(taken), "2024-05-01 09:03:07.5");
}

TEST(SubtitleFile, HoldsOneCuePerFrameOnceFinished) {
    ScratchFolder folder;
    const std::string path = folder / "Kinoloom.srt";
    SubtitleFile subtitles;
    ASSERT_TRUE(OpenSubtitleFile(subtitles, path, 3));
    ASSERT_TRUE(AddSubtitleCue(subtitles, 0, "a.jpg"));
    ASSERT_TRUE(AddSubtitleCue(subtitles, 1, "b.jpg"));
    // A frame without text still takes a cue, so numbers and times stay in step with the frames.
    // Its text line is a single space, because an empty line there would end the cue early.
    ASSERT_TRUE(AddSubtitleCue(subtitles, 2, ""));
    EXPECT_FALSE(FileExists(path)) << "the name appears only when the file is complete";
    ASSERT_TRUE(FinishSubtitleFile(subtitles, 3));
    // Each end equals the next start because both are rounded from a frame number, not added up
    // from rounded lengths: 2/3 s gives 667 in both places, where twice 333 would give 666.
    EXPECT_EQ(ReadTextFile(path), "1\n00:00:00,000 --> 00:00:00,333\na.jpg\n\n"
                                  "2\n00:00:00,333 --> 00:00:00,667\nb.jpg\n\n"
                                  "3\n00:00:00,667 --> 00:00:01,000\n \n\n");
}

// Cues go out as frames are handed to the encoder; a write that fails later leaves fewer
// frames in the video, and the file must name only those.
TEST(SubtitleFile, HoldsOnlyTheCuesOfTheFramesOnDisk) {
    ScratchFolder folder;
    const std::string path = folder / "Kinoloom.srt";
    // The rounds share one path, and 0 has to come first: finishing with no frames leaves an
    // existing file alone, so a file from an earlier round would break the check that none exists.
    for (const int64_t framesOnDisk : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{4}}) {
        SubtitleFile subtitles;
        ASSERT_TRUE(OpenSubtitleFile(subtitles, path, 1));
        for (int32_t frame = 0; frame < 4; ++frame) {
            ASSERT_TRUE(AddSubtitleCue(subtitles, frame, "f" + std::to_string(frame)));
        }
        // The count passed here decides what stays: with 2, the cues f0 and f1 are kept and f2 and
        // f3 are cut off, although all four were accepted.
        ASSERT_TRUE(FinishSubtitleFile(subtitles, framesOnDisk));
        if (framesOnDisk == 0) {
            EXPECT_FALSE(FileExists(path)) << "no frame, no subtitles";
            continue;
        }
        std::string expected;
        for (int64_t frame = 0; frame < framesOnDisk; ++frame) {
            expected += std::to_string(frame + 1) + "\n" + SubtitleTime(frame, 1) + " --> " +
                        SubtitleTime(frame + 1, 1) + "\nf" + std::to_string(frame) + "\n\n";
        }
        EXPECT_EQ(ReadTextFile(path), expected) << framesOnDisk << " frames on disk";
    }
}

TEST(SubtitleFile, WithoutCuesLeavesNoFileAndKeepsAnOlderOne) {
    ScratchFolder folder;
    const std::string path = folder / "Kinoloom.srt";
    WriteTextFile(path, "older");
    SubtitleFile subtitles;
    ASSERT_TRUE(OpenSubtitleFile(subtitles, path, 5));
    // Taken while the file is open, so that the same name can be looked up again after finishing.
    const std::string hidden = subtitles.file.TemporaryPath();
    EXPECT_TRUE(FileExists(hidden));
    // Having nothing to keep is a success, not an error: the temporary file goes and the older
    // file under the final name is not touched.
    EXPECT_TRUE(FinishSubtitleFile(subtitles, 0));
    EXPECT_FALSE(FileExists(hidden));
    EXPECT_EQ(ReadTextFile(path), "older");
}

TEST(SubtitleFile, AFolderThatCannotBeWrittenIsReportedAndNothingMoreIsTried) {
    SubtitleFile subtitles;
    const FileResult opened = OpenSubtitleFile(subtitles, "/nonexistent-folder/Kinoloom.srt", 5);
    EXPECT_FALSE(opened);
    EXPECT_NE(opened.error, 0);
    // After a failed open both later calls must report failure as well, so a caller that goes on
    // cannot take the subtitles for written.
    EXPECT_FALSE(AddSubtitleCue(subtitles, 0, "a.jpg"));
    EXPECT_FALSE(FinishSubtitleFile(subtitles, 1));
}

// What this program writes reads as ours, at any rate and with capture times; a file in
// any other shape (someone's own subtitles under the name) does not.
TEST(SubtitleFile, TellsItsOwnFilesFromOthers) {
    ScratchFolder folder;
    const std::string path = folder / "Kinoloom.srt";
    // The check gets only the text, not the rate, so it has to accept uneven cue lengths: at 3 per
    // second they last 333, 334 and 333 ms.
    for (const int framesPerSec : {1, 3, 25, 1000}) {
        SubtitleFile subtitles;
        ASSERT_TRUE(OpenSubtitleFile(subtitles, path, framesPerSec));
        for (int32_t frame = 0; frame < 5; ++frame) {
            // Odd frames get a second line, so each file mixes cues of one and two lines; the
            // empty cue added after the loop covers the single-space form.
            const std::string taken = frame % 2 ? "2021-03-04 05:06:07.50" : "";
            ASSERT_TRUE(AddSubtitleCue(subtitles, frame, SubtitleText("p" + std::to_string(frame), taken)));
        }
        ASSERT_TRUE(AddSubtitleCue(subtitles, 5, ""));
        ASSERT_TRUE(FinishSubtitleFile(subtitles, 6));
        EXPECT_TRUE(IsOurSubtitleText(ReadTextFile(path))) << framesPerSec << " per second";
    }
    // Each row departs from the written shape in one way, so a failure, printed with its reason,
    // points at the rule that was loosened.
    const struct {
        const char* why;
        const char* text;
    } others[] = {
        {"empty", ""},
        {"not from the start", "1\n00:00:01,000 --> 00:00:02,000\na\n\n"},
        {"a gap", "1\n00:00:00,000 --> 00:00:01,000\na\n\n2\n00:00:02,000 --> 00:00:03,000\nb\n\n"},
        {"numbered from 0", "0\n00:00:00,000 --> 00:00:01,000\na\n\n"},
        {"CR LF", "1\r\n00:00:00,000 --> 00:00:01,000\r\na\r\n\r\n"},
        {"three lines", "1\n00:00:00,000 --> 00:00:01,000\na\nb\nc\n\n"},
        {"no text", "1\n00:00:00,000 --> 00:00:01,000\n\n"},
        {"no blank line at the end", "1\n00:00:00,000 --> 00:00:01,000\na\n"},
        {"a dot for the comma", "1\n00:00:00.000 --> 00:00:01.000\na\n\n"},
        {"ends before it starts", "1\n00:00:00,000 --> 00:00:00,000\na\n\n"},
        {"styled", "1\n00:00:00,000 --> 00:00:01,000 X1:0\na\n\n"},
    };
    for (const auto& other : others) {
        EXPECT_FALSE(IsOurSubtitleText(other.text)) << other.why;
    }
}

} // namespace
