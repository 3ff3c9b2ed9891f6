// End-to-end runs: real djpeg, real JPEG files, videos checked with ffprobe.
#include "support/RecordingRunWindow.h"
#include "support/TestTools.h"

#include "compression/CodecChoice.h"
#include "pipeline/ConversionRun.h"
#include "pipeline/FrameBitmap.h"
#include "platform/avifile/AviFile.h"
#include "platform/ui/MessageBox.h"
#include "resources/StringTable.h"
#include "settings/SettingsLocation.h"
#include "support/TestData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs ConversionRun on pictures in a scratch folder and checks the summary it fills in, the
// message boxes, the calls recorded by the window and the finished video. A test puts pictures in
// place, stores its settings with WriteSettings, gives a window the Source() of that file and
// calls Run; only then are the recorded calls and the video complete enough to read. The fixture
// holds the folders and the message box recorder, which the runs of one test share, while the
// window is made anew for each run.
const std::string StoredUncompressed = "fccHandler=541215044";

class ConversionRunTest : public ::testing::Test {
protected:
    // The folders must exist before a test copies pictures into them, and the environment variable
    // has to be set before a run starts, so both happen here.
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        mkdir(pictures.c_str(), 0755);
        mkdir(output.c_str(), 0755);
        // A trash of the test's own, to see that nothing goes there.
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    }

    // Settings with the picture and output folders and a remembered uncompressed codec,
    // so no dialog is needed unless a test asks for one.
    void WriteSettings(const std::vector<std::string>& config,
                       std::vector<std::string> codec = {StoredUncompressed}) {
        // The test's own lines go first and are kept as they are; a default is added only for a
        // key that the test leaves out.
        std::vector<std::string> lines = config;
        // Defaults of the tests, unless a test sets the key itself.
        for (std::string line :
             {"JPGPath=" + pictures, "OutputPath=" + output, std::string("RememberCodec=1")}) {
            // The equals sign stays in the key, so "OutputPath=/x" is looked up as "OutputPath="
            // and a longer key that merely begins the same way does not count as a match.
            const std::string key = line.substr(0, line.find('=') + 1);
            if (std::none_of(config.begin(), config.end(),
                             [&](const std::string& c) { return c.rfind(key, 0) == 0; })) {
                lines.push_back(line);
            }
        }
        WriteTextFile(settingsPath, SettingsText(lines, codec));
    }

    SettingsSource Source() const { return SettingsSource{settingsPath, {}, true}; }

    // ConversionRun has to return 0 for every run made through here, including cancelled, stopped
    // and failed ones. How a run ended is told by the summary's outcome, not by the return value.
    RunSummary Run(RecordingRunWindow& window) {
        RunSummary summary;
        EXPECT_EQ(ConversionRun(window, &summary), 0);
        return summary;
    }

    // The file names in the order the run processed them, from its progress texts.
    static std::vector<std::string> ProcessedNames(const RecordingRunWindow& window) {
        std::vector<std::string> names;
        for (const std::string& text : window.progressTexts) {
            // The name follows the last group of four spaces: "File 1 (0) of 6    img000.jpg"
            // gives "img000.jpg". A file name that itself holds four spaces in a row would be cut
            // short.
            names.push_back(text.substr(text.rfind("    ") + 4));
        }
        return names;
    }

    // A progress text from its tab on: the elapsed time before it depends on the clock
    // (a second may turn between two pictures).
    static std::string Counts(const std::string& progressText) {
        // Turns "Elapsed 0:00 \tFile 3 (1) of 4    img002.jpg" into the part from the tab on. A
        // text without a tab makes substr throw, which fails the test.
        return progressText.substr(progressText.find('\t'));
    }

    std::string Video() const { return output + "/Kinoloom.avi"; }

    // Members are initialised in the order they are declared, so scratch has to stay ahead of the
    // three paths built from it.
    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out";
    std::string settingsPath = scratch / "kinoloom.ini";
    // Collects the boxes of every run in a test. A test that runs more than once has to clear it
    // to judge each run by itself.
    MessageBoxRecorder boxes;
};

TEST_F(ConversionRunTest, WritesEveryPictureAsAFrameOfAPlayableVideo) {
    MakePictures(pictures, 6);
    WriteSettings({"FramesPerSec=5"});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::Finished);
    EXPECT_EQ(summary.framesWritten, 6);
    EXPECT_EQ(summary.videoStatus, 0);
    EXPECT_TRUE(boxes.boxes().empty());
    // "RunEnded 21" is posted only by runs that leave a video, a stopped one included, and comes
    // before "Stop". Runs that end without a video post no "RunEnded".
    EXPECT_EQ(window.posted, (std::vector<std::string>{"RunEnded 21", "Stop"}));
    EXPECT_EQ(window.barColour, (std::vector<int>{0, 255, 0}));
    // Positions count from 0, so six pictures give the range 0 to 5 and the bar is full when the
    // last picture starts.
    EXPECT_EQ(window.progressRange, (std::vector<int>{0, 5}));
    EXPECT_EQ(window.progressPositions, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_FALSE(window.statusLines.empty());
    EXPECT_EQ(window.statusLines.front(), "Processing . . .");
    EXPECT_EQ(window.progressTexts.front(), "Elapsed 0:00 \tFile 1 (0) of 6    img000.jpg");

    EXPECT_EQ(DecodedFrameCount(Video()), 6);
    EXPECT_EQ(ProbeValue(Video(), "stream=avg_frame_rate", "v:0"), "5/1");
    EXPECT_EQ(ProbeValue(Video(), "stream=width", "v:0"), "64");
    // The temporary bitmap is deleted, not put in the trash.
    EXPECT_FALSE(FileExists(output + "/Kinoloom.bmp"));
    EXPECT_FALSE(FileExists(scratch / "data/Trash"));
}

TEST_F(ConversionRunTest, VideoCarriesCopyrightAndSubject) {
    MakePictures(pictures, 2);
    WriteSettings({"KeepTempFiles=1"});
    RecordingRunWindow window(Source());
    Run(window);
    EXPECT_EQ(ProbeValue(Video(), "format_tags=subject"), "Kinoloom");
    const std::string copyright = ProbeValue(Video(), "format_tags=copyright");
    // Only the "20" of the year is compared, so the test does not depend on the year it runs in.
    EXPECT_EQ(copyright.rfind("Copyright (c) 20", 0), 0u) << copyright;
    EXPECT_NE(copyright.find('@'), std::string::npos) << copyright;
    // Kept: it holds the last picture decoded.
    EXPECT_TRUE(FileExists(output + "/Kinoloom.bmp"));
}

struct SortCase {
    const char* name;
    int order;
    // An empty list stands for the order in which the folder itself lists the files, which the
    // test reads at run time.
    std::vector<std::string> expected;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one that ConversionRunTest already has.
class SortOrderTest : public ConversionRunTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortOrderTest, ProcessesPicturesInTheChosenOrder) {
    // Created b, a, C in that order, with modification times C < a < b.
    MakePicture(pictures + "/b.jpg", 32, 32, "red");
    MakePicture(pictures + "/a.jpg", 32, 32, "green");
    MakePicture(pictures + "/C.jpg", 32, 32, "blue");
    // The times are set after all three files exist, and they give an order that differs from both
    // the creation order and the name orders, so no sort can pass for another.
    SetModifiedTime(pictures + "/C.jpg", 1600000000);
    SetModifiedTime(pictures + "/a.jpg", 1600000100);
    SetModifiedTime(pictures + "/b.jpg", 1600000200);
    WriteSettings({"JPGSortOrder=" + std::to_string(GetParam().order)});
    RecordingRunWindow window(Source());
    Run(window);

    std::vector<std::string> expected = GetParam().expected;
    // No fixed list can be written down here, since the order of readdir depends on the file
    // system. The folder is unchanged since the run, so it is read again for comparison.
    if (expected.empty()) {
        // Any other order: as the folder lists them.
        DIR* folder = opendir(pictures.c_str());
        for (dirent* entry; (entry = readdir(folder));) {
            // Leaves out the "." and ".." entries, which readdir returns as well.
            if (entry->d_name[0] != '.') {
                expected.push_back(entry->d_name);
            }
        }
        closedir(folder);
    }
    EXPECT_EQ(ProcessedNames(window), expected);
}

// Names are compared without regard to case: by character codes "C.jpg" would come before "a.jpg",
// as capitals precede small letters in ASCII.
INSTANTIATE_TEST_SUITE_P(Orders, SortOrderTest,
                         ::testing::Values(SortCase{"Modified", 0, {"C.jpg", "a.jpg", "b.jpg"}},
                                           SortCase{"Created", 1, {"b.jpg", "a.jpg", "C.jpg"}},
                                           SortCase{"NameAtoZ", 2, {"a.jpg", "b.jpg", "C.jpg"}},
                                           SortCase{"NameZtoA", 3, {"C.jpg", "b.jpg", "a.jpg"}},
                                           SortCase{"Unknown", 7, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversionRunTest, NamesSortAsCharactersNotNumbers) {
    MakePicture(pictures + "/img2.jpg", 16, 16);
    MakePicture(pictures + "/img10.jpg", 16, 16);
    WriteSettings({"JPGSortOrder=2"});
    RecordingRunWindow window(Source());
    Run(window);
    // The first difference is '1' against '2', so img10 comes first although 10 is the larger
    // number.
    EXPECT_EQ(ProcessedNames(window), (std::vector<std::string>{"img10.jpg", "img2.jpg"}));
}

TEST_F(ConversionRunTest, NaturalOrderAndSeveralPatterns) {
    MakePicture(pictures + "/img2.jpg", 16, 16);
    MakePicture(pictures + "/IMG10.JPEG", 16, 16);
    MakePicture(pictures + "/img1.jpg", 16, 16);
    MakePicture(pictures + "/img3.png", 16, 16);
    // Patterns are separated by a semicolon, with a space allowed after it, and they ignore case:
    // "*.jpeg" takes IMG10.JPEG, and no pattern takes img3.png. Order 4 compares the digits as
    // numbers, so 10 comes after 2.
    WriteSettings({"JPGSortOrder=4", "JPGSuffix=*.jpg; *.jpeg"});
    RecordingRunWindow window(Source());
    Run(window);
    EXPECT_EQ(ProcessedNames(window),
              (std::vector<std::string>{"img1.jpg", "img2.jpg", "IMG10.JPEG"}));
}

TEST_F(ConversionRunTest, TakenOrderFollowsTheCaptureTimeThenTheModifiedTimeThenTheName) {
    const auto taken = [&](const std::string& name, const char* when, const char* subSeconds) {
        MakePicture(pictures + "/" + name, 16, 16);
        std::vector<std::string> args = {"exiftool", "-q", "-overwrite_original",
                                         std::string("-DateTimeOriginal=") + when};
        if (subSeconds) {
            args.push_back(std::string("-SubSecTimeOriginal=") + subSeconds);
        }
        args.push_back(pictures + "/" + name);
        // ASSERT_EQ returns only from this lambda, so after a failure the test itself goes on to
        // the next picture.
        ASSERT_EQ(RunCommand(args).exitCode, 0) << name;
        // Has to follow exiftool, which rewrites the file and so gives it a new modification time.
        SetModifiedTime(pictures + "/" + name, 1000000000); // older than all: not used
    };
    // The digits are a decimal fraction, not a count: "6" is 0.6 seconds and "50" is 0.50. Read as
    // whole numbers, 6 would come before 50 and put a.jpg first.
    taken("a.jpg", "2020:01:01 10:00:00", "6");
    taken("b.jpg", "2020:01:01 10:00:00", "50"); // half a second: before six tenths
    // d10 is created before d9 and also precedes it character by character, so only the natural
    // order of names puts d9 first.
    taken("d10.jpg", "2021:06:01 08:00:00", nullptr);
    taken("d9.jpg", "2021:06:01 08:00:00", nullptr); // a tie: natural name order
    MakePicture(pictures + "/c.jpg", 16, 16);     // no capture time: its modified time
    // This time lies in 2017, before the capture times of 2020 and 2021, so c.jpg comes first.
    // Sorted by modification time alone it would come last, since the other four are set to 2001.
    SetModifiedTime(pictures + "/c.jpg", 1500000000);
    WriteSettings({"JPGSortOrder=5"});
    RecordingRunWindow window(Source());
    Run(window);
    EXPECT_EQ(ProcessedNames(window),
              (std::vector<std::string>{"c.jpg", "b.jpg", "a.jpg", "d9.jpg", "d10.jpg"}));
}

TEST_F(ConversionRunTest, SkipsAndCountsAPictureOfAnotherSize) {
    MakePictures(pictures, 4);
    MakePicture(pictures + "/img001.jpg", 32, 32); // replaces the second picture
    // Writing the file anew gives it the current time, which would move it to the end if the
    // pictures are sorted by modification time. With this time it can stay second.
    SetModifiedTime(pictures + "/img001.jpg", 1600000001);
    WriteSettings({});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.framesWritten, 3);
    EXPECT_EQ(summary.picturesLeftOut, 1);
    EXPECT_NE(std::find(window.statusLines.begin(), window.statusLines.end(),
                        "JPG file img001.jpg is a different size to all the others."),
              window.statusLines.end());
    ASSERT_GE(window.progressTexts.size(), 3u);
    // The number in brackets counts the pictures left out so far: when the third picture starts,
    // only img001.jpg has been dropped.
    EXPECT_EQ(Counts(window.progressTexts[2]), "\tFile 3 (1) of 4    img002.jpg");
    EXPECT_EQ(DecodedFrameCount(Video()), 3);
}

TEST_F(ConversionRunTest, AFirstPictureThatCannotBeTheReferenceIsAFailedPicture) {
    CopyFile(TestDataDir() + "/variety/20_not_jpeg_empty__empty.jpg",
             pictures + "/a.jpg");
    MakePicture(pictures + "/b.jpg", 32, 32, "gray", true);
    MakePicture(pictures + "/c.jpg", 32, 32, "red");
    MakePicture(pictures + "/d.jpg", 32, 32, "blue");
    // With ExpandGrayscale=0 a grayscale picture cannot set the format of the video. The empty
    // a.jpg fails to decode and b.jpg is refused, so c.jpg becomes the reference.
    WriteSettings({"JPGSortOrder=2", "ExpandGrayscale=0"});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::Finished);
    EXPECT_EQ(summary.framesWritten, 2); // c, d
    EXPECT_EQ(summary.picturesFailed, 2); // a, b
    EXPECT_EQ(summary.picturesLeftOut, 0);
    ASSERT_EQ(summary.notes.size(), 2u);
    EXPECT_EQ(summary.notes[0].name, "a.jpg");
    EXPECT_EQ(summary.notes[1].name, "b.jpg");
    EXPECT_EQ(summary.notes[1].kind, PictureNote::Kind::Failed);
    for (const MessageBoxRequest& box : boxes.boxes()) {
        // Text 29 belongs to a run that finds no usable colour picture at all, so it must not
        // appear when a later picture can still serve.
        EXPECT_NE(box.text, LoadString(29));
    }
    EXPECT_EQ(ProcessedNames(window),
              (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(DecodedFrameCount(Video()), 2);
    EXPECT_EQ(ProbeValue(Video(), "stream=width", "v:0"), "32");
}

TEST_F(ConversionRunTest, OnlyGrayscalePicturesEndTheRunWithoutAVideo) {
    MakePicture(pictures + "/a.jpg", 32, 32, "gray", true);
    MakePicture(pictures + "/b.jpg", 32, 32, "gray", true);
    WriteSettings({"JPGSortOrder=2", "AutoRun=1", "ExpandGrayscale=0"});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    // Each grayscale picture is refused as the reference in turn, and the run gives up only when
    // none is left. That happens before the codec dialog, so no dialog frame is recorded.
    EXPECT_EQ(summary.outcome, RunOutcome::NotColour);
    EXPECT_EQ(summary.framesWritten, 0);
    const auto shown = boxes.boxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, LoadString(29));
    EXPECT_EQ(shown.back().caption, "Kinoloom.avi");
    EXPECT_EQ(shown.back().flags, MB_ICONHAND | MB_SYSTEMMODAL);
    EXPECT_TRUE(window.codecDialogFrames.empty());
    // Past the picture list, so an AutoRun run still closes the program.
    EXPECT_EQ(window.posted, (std::vector<std::string>{"Stop", "Quit 42"}));
}

TEST_F(ConversionRunTest, LaterGrayscalePictureOfTheSameSizeIsKept) {
    MakePicture(pictures + "/a.jpg", 32, 32, "red");
    // Grayscale matters only for the reference picture. Here a.jpg has already set the format, so
    // b.jpg is written like any other picture of its size.
    MakePicture(pictures + "/b.jpg", 32, 32, "gray", true);
    MakePicture(pictures + "/c.jpg", 32, 32, "blue");
    WriteSettings({"JPGSortOrder=2"});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);
    EXPECT_EQ(summary.framesWritten, 3);
    EXPECT_EQ(DecodedFrameCount(Video()), 3);
}

TEST_F(ConversionRunTest, RunLogRecordsDecoderWordsSizesAndDeviations) {
    // a, b identical; c a broken file; d another size; e differs.
    MakePicture(pictures + "/a.jpg", 32, 32, "red");
    CopyFile(pictures + "/a.jpg", pictures + "/b.jpg");
    CopyFile(TestDataDir() + "/variety/19_not_jpeg_png__jpg-size-6x6.jpg", pictures + "/c.jpg");
    MakePicture(pictures + "/d.jpg", 16, 16, "red");
    MakePicture(pictures + "/e.jpg", 32, 32, "blue");
    WriteSettings({"JPGSortOrder=2", "CreateLogFile=1", "StandardDeviation=5"});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.framesWritten, 2);   // a, e
    EXPECT_EQ(summary.picturesLeftOut, 2); // b (identical), d (size)
    EXPECT_EQ(summary.picturesFailed, 1);  // c, not counted as left out
    // Index 3 is read below, so there must be at least four texts.
    ASSERT_GE(window.progressTexts.size(), 4u);
    // Of the three pictures before d.jpg only b.jpg counts in the brackets. The failed c.jpg is
    // kept out of that number, and d.jpg has not been judged yet.
    EXPECT_EQ(Counts(window.progressTexts[3]), "\tFile 4 (1) of 5    d.jpg");
    const std::string failure =
        "JPG conversion failure in file " + pictures + "/c.jpg. Or the disk may be full.";
    EXPECT_NE(std::find(window.statusLines.begin(), window.statusLines.end(), failure),
              window.statusLines.end());

    const std::string log = ReadTextFile(RunLogPath());
    // Each picture has its name on a line of its own in the log. The searches below start at that
    // position, so a message counts only when it comes after its picture's name. For a missing
    // name the position is npos, and a search from there finds nothing.
    const size_t a = log.find("a.jpg\r\n");
    const size_t b = log.find("b.jpg\r\n");
    const size_t c = log.find("c.jpg\r\n");
    const size_t d = log.find("d.jpg\r\n");
    ASSERT_NE(a, std::string::npos) << log;
    EXPECT_EQ(log.find("a.jpg\r\n", a + 1), std::string::npos) << "first picture logged once";
    // b.jpg is a copy of a.jpg, so the measured deviation is 0.0. That is under the limit of 5,
    // and the picture is left out.
    EXPECT_NE(log.find("Deviation =        0.0\r\n", b), std::string::npos) << log;
    EXPECT_NE(log.find("Not a JPEG file", c), std::string::npos) << log;
    EXPECT_NE(log.find("JPG file d.jpg is a different size to all the others.\n", d),
              std::string::npos)
        << log;
    EXPECT_EQ(DecodedFrameCount(Video()), 2);

    // The log is one run's: difference 0 keeps the identical frame and measures nothing.
    // (One test for both runs, since the log beside the executable is shared.)
    WriteSettings({"JPGSortOrder=2", "CreateLogFile=1", "StandardDeviation=0"});
    RecordingRunWindow second(Source());
    const RunSummary again = Run(second);
    EXPECT_EQ(again.framesWritten, 3); // a, b, e: d's size still differs
    const std::string secondLog = ReadTextFile(RunLogPath());
    // The first run wrote "Deviation" lines, so their absence also shows that the second run
    // started the log afresh rather than adding to it.
    EXPECT_EQ(secondLog.find("Deviation"), std::string::npos) << secondLog;
    EXPECT_EQ(secondLog.find("a.jpg\r\n", secondLog.find("a.jpg\r\n") + 1), std::string::npos);
}

// Asks for a stop when the run starts on picture `at`, or (at -1) when a picture fails.
class StoppingWindow : public RecordingRunWindow {
public:
    StoppingWindow(SettingsSource settings, int at) : RecordingRunWindow(settings), at_(at) {}
    void SetProgressPosition(int position) override {
        RecordingRunWindow::SetProgressPosition(position);
        // The base class has recorded the position by now, so the picture on which the stop was
        // asked for is still in progressPositions.
        if (position == at_) {
            stopEvent.Set();
        }
    }
    void SetStatusLine(const std::string& text) override {
        RecordingRunWindow::SetStatusLine(text);
        // Progress positions start at 0, so an at_ of -1 never matches one and this text is the
        // only trigger left.
        if (at_ < 0 && text.rfind("JPG conversion failure", 0) == 0) {
            stopEvent.Set();
        }
    }

private:
    int at_;
};

TEST_F(ConversionRunTest, StopLeavesACompleteShorterVideo) {
    MakePictures(pictures, 12);
    WriteSettings({"AutoRun=1", "DisplayFileName=1"});
    // Position 3 is the fourth picture, so pictures 0, 1 and 2 are already written when the stop
    // is asked for.
    StoppingWindow window(Source(), 3);
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::Stopped);
    // Picture 3 is written when it was decoded before the stop reached the decoding, and
    // abandoned when not; nothing after it is.
    EXPECT_GE(summary.framesWritten, 3);
    EXPECT_LE(summary.framesWritten, 4);
    // Finished, and with a stop the program stays open.
    EXPECT_EQ(window.posted, (std::vector<std::string>{"RunEnded 21", "Stop"}));
    // The number of frames may be 3 or 4 depending on timing, so the video is compared with the
    // summary and not with a fixed number.
    EXPECT_EQ(DecodedFrameCount(Video()), summary.framesWritten);
    EXPECT_EQ(ProbeValue(Video(), "format_tags=subject"), "Kinoloom");
}

TEST_F(ConversionRunTest, AStopRightAfterAFailedPictureIsSeen) {
    MakePictures(pictures, 6);
    // Replaces the third picture with an empty file, which cannot be decoded. Order 2 sorts by
    // name and keeps it at position 2.
    CopyFile(TestDataDir() + "/variety/20_not_jpeg_empty__empty.jpg",
             pictures + "/img002.jpg");
    SetModifiedTime(pictures + "/img002.jpg", 1600000002);
    WriteSettings({"JPGSortOrder=2"});
    StoppingWindow window(Source(), -1); // the stop comes as the broken one fails
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::Stopped);
    EXPECT_EQ(summary.framesWritten, 2);
    EXPECT_EQ(summary.picturesFailed, 1);
    // Position 3 must be missing: the stop has to be noticed before the next picture starts, even
    // though the failed one gave no frame.
    EXPECT_EQ(window.progressPositions, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(DecodedFrameCount(Video()), 2);
}

TEST_F(ConversionRunTest, TooManyPicturesTakesTheFirstMaxFilesOfTheOrder) {
    MakePictures(pictures, 5);
    // The pictures are sorted before the list is cut. From Z to A the first three are 004, 003 and
    // 002, and the two left out are 001 and 000.
    WriteSettings({"MaxFiles=3", "JPGSortOrder=3"}); // names Z to A
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Too many JPGs, processing the first 3 only.\n2 pictures were left out.");
    EXPECT_FALSE(shown[0].hasCaption);
    EXPECT_EQ(shown[0].flags, MB_ICONINFORMATION | MB_SYSTEMMODAL);
    EXPECT_EQ(summary.framesWritten, 3);
    // Pictures over the limit have a count of their own: 5 found less 3 allowed leaves 2.
    EXPECT_EQ(summary.picturesOverLimit, 2u);
    EXPECT_EQ(ProcessedNames(window),
              (std::vector<std::string>{"img004.jpg", "img003.jpg", "img002.jpg"}));
    EXPECT_EQ(DecodedFrameCount(Video()), 3);
}

TEST_F(ConversionRunTest, TheDefaultPatternsTakeJpgAndJpegAStoredOneOnlyItself) {
    MakePicture(pictures + "/a.jpg", 64, 48);
    MakePicture(pictures + "/b.JPEG", 64, 48, "blue");
    MakePicture(pictures + "/c.jpe", 64, 48, "green");
    WriteSettings({"JPGSortOrder=2"});
    RecordingRunWindow window(Source());
    // The default takes a.jpg and b.JPEG, ignoring case, but not c.jpe. The stored "*.jpg" below
    // replaces the default patterns instead of adding to them, so b.JPEG drops out.
    EXPECT_EQ(Run(window).framesWritten, 2);

    WriteSettings({"JPGSortOrder=2", "JPGSuffix=*.jpg"});
    RecordingRunWindow again(Source());
    EXPECT_EQ(Run(again).framesWritten, 1);
}

TEST_F(ConversionRunTest, PictureLimitsThatCannotWorkGetTheDefault) {
    MakePictures(pictures, 3);
    // Covers zero, a negative number and a text that is no number. All must end up with a limit
    // high enough for the three pictures.
    for (const char* stored : {"0", "-1", "none"}) {
        WriteSettings({std::string("MaxFiles=") + stored});
        RecordingRunWindow window(Source());
        EXPECT_EQ(Run(window).framesWritten, 3) << stored;
        EXPECT_TRUE(boxes.boxes().empty()) << "no Insufficient Memory for " << stored;
        // The recorder belongs to the fixture and would carry boxes over into the next pass of the
        // loop.
        boxes.clear();
        // The run has to mention the refused setting exactly once. The window is new in each pass,
        // so only this run's lines are counted.
        EXPECT_EQ(std::count_if(window.statusLines.begin(), window.statusLines.end(),
                                [](const std::string& line) {
                                    return line.find("MaxFiles=") != std::string::npos;
                                }),
                  1)
            << stored;
    }
}

TEST_F(ConversionRunTest, ExactlyMaxFilesPicturesAreAllTakenWithoutAWord) {
    MakePictures(pictures, 3);
    WriteSettings({"MaxFiles=3"});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(summary.framesWritten, 3);
    // The limit itself is still allowed: 3 pictures with MaxFiles=3 leave none over and raise no
    // box.
    EXPECT_EQ(summary.picturesOverLimit, 0u);
}

TEST_F(ConversionRunTest, EmptyFolderEndsWithoutAVideo) {
    WriteSettings({"AutoRun=1"});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::NoPictures);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "There are no JPGs to process.");
    EXPECT_FALSE(shown[0].hasCaption);
    EXPECT_EQ(shown[0].flags, MB_ICONINFORMATION | MB_SYSTEMMODAL);
    // No quit even with AutoRun: the run ended before it had pictures.
    EXPECT_EQ(window.posted, (std::vector<std::string>{"Stop"}));
    EXPECT_FALSE(FileExists(Video()));
}

TEST_F(ConversionRunTest, UnusualFileNamesWork) {
    // Spaces and quotes break a command line put together without care, a leading dash can be
    // taken for an option, and the third name holds characters of two and three bytes in UTF-8.
    const std::vector<std::string> names = {"with space.jpg", "it's \"quoted\".jpg",
                                            "caf\xc3\xa9 \xe2\x98\x85.jpg", "-dash.jpg"};
    for (const std::string& name : names) {
        MakePicture(pictures + "/" + name, 16, 16);
    }
    WriteSettings({"DisplayFileName=1"});
    RecordingRunWindow window(Source());
    EXPECT_EQ(Run(window).framesWritten, 4);
    EXPECT_EQ(DecodedFrameCount(Video()), 4);
}

TEST_F(ConversionRunTest, FileNamesLieAtSixtiethsOfASecond) {
    MakePictures(pictures, 9);
    WriteSettings({"FramesPerSec=7", "DisplayFileName=1"});
    RecordingRunWindow window(Source());
    Run(window);
    // Picture n lies at n * 60 / 7, rounded down: picture 1 at 8.57 gives 8, picture 2 at 17.14
    // gives 17, picture 8 at 68.57 gives 68. Each is worked out from the start, so the rounding
    // does not add up along the video.
    EXPECT_EQ(TextSamplePositions(Video()), (std::vector<long>{0, 8, 17, 25, 34, 42, 51, 60, 68}));
    EXPECT_EQ(ProbeValue(Video(), "stream=avg_frame_rate", "v:0"), "7/1");
}

// A frame rate that cannot work is not taken: the default, and the run says so.
TEST_F(ConversionRunTest, StoredFrameRatesThatCannotWorkGetTheDefaultAndALine) {
    for (const char* stored : {"0", "-3", "100000"}) {
        MakePictures(pictures, 3);
        WriteSettings({std::string("FramesPerSec=") + stored, "DisplayFileName=1"});
        RecordingRunWindow window(Source());
        EXPECT_EQ(Run(window).framesWritten, 3) << stored;
        EXPECT_EQ(ProbeValue(Video(), "stream=avg_frame_rate", "v:0"), "5/1") << stored;
        // At the default of 5 frames per second a picture lasts 60 / 5 = 12 sixtieths, which gives
        // 0, 12 and 24.
        EXPECT_EQ(TextSamplePositions(Video()), (std::vector<long>{0, 12, 24})) << stored;
        // The line has to name the stored value that was refused, not the default that took its
        // place.
        const std::string named = std::string("FramesPerSec=") + stored;
        EXPECT_EQ(std::count_if(window.statusLines.begin(), window.statusLines.end(),
                                [&](const std::string& line) {
                                    return line.find(named) != std::string::npos;
                                }),
                  1)
            << stored;
    }
}

TEST_F(ConversionRunTest, CancelledCodecDialogEndsTheRunBeforeAnyFrame) {
    MakePictures(pictures, 3);
    WriteSettings({"AutoRun=0", "RememberCodec=0"});
    RecordingRunWindow window(Source()); // answers the dialog with Cancel
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::Cancelled);
    ASSERT_EQ(window.codecDialogFrames.size(), 1u);
    // The dialog is given the header of a decoded frame, so at least one picture has been decoded
    // before the codec is asked for, though no progress has been reported yet.
    EXPECT_EQ(window.codecDialogFrames[0].biWidth, 64);
    EXPECT_EQ(window.codecDialogFrames[0].biBitCount, 24);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(window.posted, (std::vector<std::string>{"Stop"}));
    EXPECT_TRUE(window.progressTexts.empty());
}

TEST_F(ConversionRunTest, ConfirmedCodecDialogChoiceIsUsedAndRemembered) {
    MakePictures(pictures, 2);
    // The codec section starts out empty, so a codec found in the file afterwards was written by
    // this run. It is stored even though RememberCodec is 0.
    WriteSettings({"RememberCodec=0"}, {});
    RecordingRunWindow window(Source());
    window.onCodecDialog = [](const BITMAPINFOHEADER&) {
        // The quality is stored a hundred times larger than it is chosen: 100 here becomes
        // dwQuality=10000 in the file.
        return std::optional<CodecChoice>(CodecChoice{comptypeDIB, 100});
    };
    EXPECT_EQ(Run(window).framesWritten, 2);
    const std::string settings = ReadTextFile(settingsPath);
    EXPECT_NE(settings.find("fccHandler=541215044"), std::string::npos) << settings;
    EXPECT_NE(settings.find("dwQuality=10000"), std::string::npos) << settings;
    EXPECT_EQ(DecodedFrameCount(Video()), 2);
}

TEST_F(ConversionRunTest, UnwritableOutputFolderShowsBothBoxes) {
    MakePictures(pictures, 2);
    // This OutputPath keeps WriteSettings from adding its default one. The folder's parent does
    // not exist either, so creating the file fails with ENOENT.
    WriteSettings({"OutputPath=" + (scratch / "missing/folder")});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::OpenFailed);
    const auto shown = boxes.boxes();
    // The first box gives the path and the system's reason, the second the general write error.
    // Both are read by index below, so the count has to be right first.
    ASSERT_EQ(shown.size(), 2u);
    const std::string path = scratch / "missing/folder/Kinoloom.avi";
    EXPECT_EQ(shown[0].text.rfind("Failed to open file " + path + "\n\n", 0), 0u) << shown[0].text;
    EXPECT_GT(shown[0].text.size(), ("Failed to open file " + path + "\n\n").size());
    EXPECT_EQ(shown[0].text, "Failed to open file " + path + "\n\n" + std::strerror(ENOENT))
        << "the reason is the failed creation's own";
    EXPECT_EQ(shown[0].caption, "Kinoloom.avi");
    EXPECT_EQ(shown[1].text, "An error occurred whilst trying to write to the output file.\n\n");
    EXPECT_EQ(shown[1].flags, MB_ICONHAND | MB_SYSTEMMODAL);
    EXPECT_EQ(window.posted, (std::vector<std::string>{"Stop"}));
}

// A remembered compressor that is not installed stops the set-up; the box names the call
// that failed and its code.
TEST_F(ConversionRunTest, AMissingCompressorIsToldAsTheCallThatFailed) {
    MakePictures(pictures, 2);
    // The handler is stored as a decimal number, so the four-character code is converted before it
    // goes into the settings.
    WriteSettings({}, {"fccHandler=" + std::to_string(mmioFOURCC('Z', 'Z', 'Z', 'Z'))});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::StreamSetupFailed);
    EXPECT_EQ(summary.videoStatus, AVIERR_NOCOMPRESSOR);
    const auto shown = boxes.boxes();
    // Only the first box is compared, as it names the failed call; others may follow it.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text, "Error: Function AVIMakeCompressedStream\n\n\nHRESULT  Error code "
                             "0x80044071\n(Interface/Codec Error. Try a different Codec)");
    EXPECT_FALSE(FileExists(Video()));
}

// A folder that takes the video's name while the run writes keeps the video from being
// renamed into place: the run tells the rename's own reason and leaves no hidden file.
TEST_F(ConversionRunTest, AVideoThatCannotTakeItsNameIsToldWithTheRenamesReason) {
    MakePictures(pictures, 3);
    WriteSettings({"RememberCodec=0"});
    RecordingRunWindow window(Source());
    const std::string video = Video();
    // The codec dialog serves as a hook into the middle of the run: it is asked after the output
    // file is created and before any frame is written. Made before the run, the folder could
    // already have got in the way of opening the file.
    window.onCodecDialog = [video](const BITMAPINFOHEADER&) {
        // The hidden file exists by now; no frame has been written.
        mkdir(video.c_str(), 0755);
        WriteTextFile(video + "/inside.txt", "keeps the folder from being replaced");
        return std::optional<CodecChoice>(CodecChoice{comptypeDIB, 100});
    };
    const RunSummary summary = Run(window);

    EXPECT_EQ(summary.outcome, RunOutcome::WriteFailed);
    EXPECT_EQ(summary.videoStatus, AVIERR_FILEWRITE);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, std::string("An error occurred whilst trying to write to the output "
                                         "file.\n\n") +
                                 std::strerror(EISDIR));
    // Only the folder made by the test may be left, so both the hidden video file and the
    // temporary bitmap have to be gone.
    EXPECT_EQ(FolderNames(output), std::vector<std::string>{"Kinoloom.avi"});
    EXPECT_EQ(ReadTextFile(video + "/inside.txt"), "keeps the folder from being replaced");
}

TEST_F(ConversionRunTest, RealPicturesOfTheSequence) {
    const std::string sequence = TestDataDir() + "/sequence";
    DIR* folder = opendir(sequence.c_str());
    ASSERT_NE(folder, nullptr);
    int copied = 0;
    // readdir has no fixed order, so which 20 pictures are copied depends on the file system. The
    // checks below hold for any choice.
    for (dirent* entry; (entry = readdir(folder)) && copied < 20;) {
        if (std::string(entry->d_name).size() > 4 && entry->d_name[0] == 'i') {
            CopyFile(sequence + "/" + entry->d_name, pictures + "/" + entry->d_name);
            ++copied;
        }
    }
    closedir(folder);
    WriteSettings({"JPGSortOrder=2", "StandardDeviation=1"});
    RecordingRunWindow window(Source());
    const RunSummary summary = Run(window);
    // With a deviation limit of 1, similar neighbours may be left out, so neither number is known
    // beforehand. Their sum must be 20, which also means that no picture failed to decode.
    EXPECT_EQ(summary.framesWritten + summary.picturesLeftOut, 20);
    EXPECT_EQ(DecodedFrameCount(Video()), summary.framesWritten);
    EXPECT_EQ(ProbeValue(Video(), "stream=width,height", "v:0"), "320\n240");
}

} // namespace
