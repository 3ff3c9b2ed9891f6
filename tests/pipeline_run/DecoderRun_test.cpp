// Whole runs through either decoder: the same video, the bitmap kept as "Kinoloom.bmp" with
// KeepTempFiles, no temporary file left behind, and a "Kinoloom.bmp" that is not a regular
// file left alone.
#include "support/RecordingRunWindow.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include "pipeline/ConversionRun.h"
#include "pipeline/FrameBitmap.h"
#include "platform/ui/MessageBox.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test fills the pictures folder first and then calls Run, which writes a settings file
// naming the decoder under test, carries out a whole conversion and returns its summary. The tests
// compare that summary with what is really in the output folder, so a wrong count and a stray file
// both show.
class DecoderRunTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        mkdir(output.c_str(), 0755);
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    }

    // The entries in `extra` follow the common ones in the settings file. A pointer handed back
    // through `seen` belongs to the fixture and dangles once Run is called again, because that
    // replaces the window.
    RunSummary Run(const std::vector<std::string>& extra, RecordingRunWindow** seen = nullptr) {
        std::vector<std::string> config{"JPGPath=" + pictures, "OutputPath=" + output,
                                        "RememberCodec=1", "JPGSortOrder=2",
                                        std::string("Decoder=") + GetParam()};
        config.insert(config.end(), extra.begin(), extra.end());
        WriteTextFile(settings, SettingsText(config, {"fccHandler=541215044"}));
        window = std::make_unique<RecordingRunWindow>(SettingsSource{settings, {}, true});
        RunSummary summary;
        ConversionRun(*window, &summary);
        if (seen) {
            *seen = window.get();
        }
        return summary;
    }

    // Has to stay the first member: the three paths below are built from it, and members are
    // initialised in the order they are declared.
    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out";
    std::string settings = scratch / "kinoloom.ini";
    std::unique_ptr<RecordingRunWindow> window;
    MessageBoxRecorder boxes;
};

} // namespace

// The six files are each counted once as written, failed or left out: a, b and f make 3 frames, c
// and d fail, e is left out. The kept warning is f.jpg again, already among the 3, so the four
// counts add up to 7.
TEST_P(DecoderRunTest, MixedPicturesMakeOneVideoAndLeaveNoTemporaryFile) {
    const std::string variety = TestDataDir() + "/variety/";
    // Two colour pictures of 227 x 149, two broken ones, one of another size with a
    // warning, and one of the size kept with a warning.
    CopyFile(variety + "01_baseline420_oddwidth__testorig.jpg", pictures + "/a.jpg");
    CopyFile(variety + "02_arithmetic__testimgari.jpg", pictures + "/b.jpg");
    CopyFile(variety + "19_not_jpeg_png__jpg-size-6x6.jpg", pictures + "/c.jpg");
    CopyFile(variety + "20_not_jpeg_empty__empty.jpg", pictures + "/d.jpg");
    CopyFile(variety + "21_warning_extraneous_bytes__junk_jpeg_header.jpg", pictures + "/e.jpg");
    // a.jpg with junk before its first table: "extraneous bytes", kept with the warning.
    std::string junk = ReadTextFile(pictures + "/a.jpg");
    // FF DB is the marker that opens a quantisation table, so the five bytes land between two
    // segments and damage neither. Were the marker absent, find would return npos and insert would
    // throw.
    junk.insert(junk.find("\xFF\xDB"), "junk!");
    WriteTextFile(pictures + "/f.jpg", junk);
    const RunSummary summary = Run({});
    EXPECT_EQ(summary.framesWritten, 3);
    EXPECT_EQ(summary.picturesFailed, 2);
    EXPECT_EQ(summary.keptWithWarning, 1);
    EXPECT_EQ(summary.picturesLeftOut, 1); // e.jpg is 1024 x 768
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 3);
    EXPECT_EQ(FolderNames(output), (std::vector<std::string>{"Kinoloom.avi"}));
}

TEST_P(DecoderRunTest, KeepTempFilesLeavesTheLastPictureAsKinoloomBmp) {
    MakePictures(pictures, 3, 40, 30);
    const RunSummary summary = Run({"KeepTempFiles=1"});
    EXPECT_EQ(summary.framesWritten, 3);
    EXPECT_EQ(FolderNames(output), (std::vector<std::string>{"Kinoloom.avi", "Kinoloom.bmp"}));
    // The expected pixels come from running djpeg directly on the last of three pictures, numbered
    // from 000, so the builtin decoder is held to the same result.
    const CommandResult djpeg = RunCommand({"djpeg", "-bmp", pictures + "/img002.jpg"});
    const FrameBitmap expected = LoadFrameBitmap(std::span<const BYTE>(
        reinterpret_cast<const BYTE*>(djpeg.output.data()), djpeg.output.size()));
    // Without this stop, two bitmaps that both failed to load could compare as equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(LoadFrameBitmap(output + "/Kinoloom.bmp"), expected);
}

TEST_P(DecoderRunTest, AKinoloomBmpThatIsALinkIsLeftAloneAndTheRunSaysSo) {
    MakePictures(pictures, 2, 40, 30);
    const std::string precious = scratch / "precious.txt";
    WriteTextFile(precious, "mine");
    ASSERT_EQ(symlink(precious.c_str(), (output + "/Kinoloom.bmp").c_str()), 0);
    RecordingRunWindow* seen = nullptr;
    const RunSummary summary = Run({"KeepTempFiles=1"}, &seen);
    EXPECT_EQ(summary.framesWritten, 2);
    EXPECT_EQ(ReadTextFile(precious), "mine");
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and describe precious.txt.
    ASSERT_EQ(lstat((output + "/Kinoloom.bmp").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    const std::string said = output + "/Kinoloom.bmp is not a regular file; it was left as it is.";
    EXPECT_NE(std::find(seen->statusLines.begin(), seen->statusLines.end(), said),
              seen->statusLines.end());
    EXPECT_EQ(FolderNames(output), (std::vector<std::string>{"Kinoloom.avi", "Kinoloom.bmp"}));
}

// Every TEST_P above runs once per name, and GetParam puts the name into the Decoder setting.
INSTANTIATE_TEST_SUITE_P(BothDecoders, DecoderRunTest, ::testing::Values("builtin", "djpeg"));
