// A compressor that faults or fails in the middle of a run, or a fault on the run's own
// thread: reported, and cleaned up, with the frames before it a whole video.
#include "support/RecordingRunWindow.h"
#include "support/TestCompressor.h"
#include "support/TestTools.h"

#include "pipeline/ConversionRun.h"
#include "pipeline/DecodePicture.h"
#include "platform/avifile/AviFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/vcm/Vcm.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr FOURCC Crash = mmioFOURCC('C', 'R', 'S', 'H');
constexpr FOURCC Fail = mmioFOURCC('F', 'A', 'I', 'L');
constexpr FOURCC Plain = mmioFOURCC('P', 'L', 'A', 'N');

// An AutoRun of a folder of pictures through a test compressor the settings remember.
class CompressorRunTest : public ::testing::Test {
protected:
    RunSummary RunThrough(FOURCC handler, TestCompressorOptions options, int pictureCount,
                          RecordingRunWindow& runWindow) {
        TestCompressorRegistration compressor(handler, options);
        const std::string pictures = scratch / "pictures";
        mkdir(pictures.c_str(), 0755);
        MakePictures(pictures, pictureCount);
        WriteTextFile(
            scratch / "kinoloom.ini",
            SettingsText({"JPGPath=" + pictures, "OutputPath=" + scratch.path(), "RememberCodec=1",
                          "AutoRun=1"},
                         {"fccType=1935960438", "fccHandler=" + std::to_string(handler)}));
        RunSummary summary;
        ConversionRun(runWindow, &summary);
        return summary;
    }
    RunSummary RunThrough(FOURCC handler, TestCompressorOptions options, int pictureCount) {
        return RunThrough(handler, options, pictureCount, window);
    }

    ScratchFolder scratch;
    MessageBoxRecorder boxes;
    RecordingRunWindow window{SettingsSource{scratch / "kinoloom.ini", {}, true}};
};

class RunFault : public CompressorRunTest {};

// Faults on the run's own thread when the picture at `faultAt` comes up (its progress is
// shown before it is decoded).
class FaultingWindow : public RecordingRunWindow {
public:
    FaultingWindow(SettingsSource settings, int faultAt)
        : RecordingRunWindow(std::move(settings)), faultAt_(faultAt) {}
    void SetProgressPosition(int position) override {
        RecordingRunWindow::SetProgressPosition(position);
        if (position == faultAt_)
            StoreToForbiddenPage();
    }

private:
    int faultAt_;
};
class RunWriteFailure : public CompressorRunTest {};

// The picture whose decode faults, wherever it is decoded; set before the run starts.
std::string faultyPicture;

void FaultOnTheFaultyPicture(const std::string& picturePath) {
    if (picturePath.ends_with(faultyPicture))
        StoreToForbiddenPage();
}

class DecoderFault : public CompressorRunTest {
protected:
    void SetUp() override { SetDecodeTestHook(FaultOnTheFaultyPicture); }
    void TearDown() override { SetDecodeTestHook(nullptr); }
};

TEST_F(RunFault, OnTheRunsThreadIsReportedAndTheVideoKeepsTheFramesBeforeIt) {
    FaultingWindow faulting(SettingsSource{scratch / "kinoloom.ini", {}, true}, 4);
    const RunSummary summary = RunThrough(Plain, {}, 8, faulting);

    EXPECT_EQ(summary.outcome, RunOutcome::Fault);
    EXPECT_EQ(summary.framesWritten, 4);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.rfind("Exception #1 Code 0xc0000005 at location 0x", 0), 0u)
        << shown[0].text;
    EXPECT_EQ(faulting.posted, (std::vector<std::string>{"RunEnded 20", "Stop", "Quit 42"}));
    // Closed with the four frames handed over before the fault, every one decoding.
    const std::string video = scratch / "Kinoloom.avi";
    EXPECT_EQ(DecodedFrameCount(video), 4);
    const CommandResult decoded = RunCommand({"ffmpeg", "-v", "error", "-i", video, "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.errors, "");
}

TEST_F(RunFault, IsReportedAndTheRunCleansUp) {
    // Faults on the first frame.
    const RunSummary summary = RunThrough(Crash, {.faultOnCompress = 1}, 3);

    EXPECT_EQ(summary.outcome, RunOutcome::Fault);
    const auto shown = boxes.boxes();
    const auto crash = std::find_if(shown.begin(), shown.end(), [](const MessageBoxRequest& box) {
        return box.text.rfind("Exception #1 Code 0xc0000005 at location 0x", 0) == 0;
    });
    ASSERT_NE(crash, shown.end());
    EXPECT_EQ(crash->caption, "Kinoloom.avi");
    EXPECT_EQ(crash->flags, MB_ICONHAND | MB_SYSTEMMODAL);
    // "Fatal Error Detected", then the clean-up: Stop, and the AutoRun quit (no stop seen).
    EXPECT_EQ(window.posted, (std::vector<std::string>{"RunEnded 20", "Stop", "Quit 42"}));
    EXPECT_FALSE(FileExists(scratch / "Kinoloom.bmp"));
}

TEST_F(RunWriteFailure, IsReportedAfterTheInfoListAndKeepsTheFramesSoFar) {
    // Refuses the third frame and every later one.
    const RunSummary summary = RunThrough(Fail, {.failFromCompress = 3}, 5);

    EXPECT_EQ(summary.outcome, RunOutcome::WriteFailed);
    EXPECT_EQ(summary.framesWritten, 2);
    // The INFO chunk still goes in, but the failed write's result is what stays.
    EXPECT_EQ(summary.videoStatus, AVIERR_COMPRESSOR);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    const std::string reported = "An error occurred whilst trying to write to the output file.\n\n";
    EXPECT_EQ(shown[0].text.rfind(reported, 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[0].caption, "Kinoloom.avi");
    EXPECT_EQ(shown[0].flags, MB_ICONHAND | MB_SYSTEMMODAL);
    EXPECT_EQ(window.posted, (std::vector<std::string>{"RunEnded 21", "Stop", "Quit 42"}));
    const std::string video = scratch / "Kinoloom.avi";
    EXPECT_EQ(DecodedFrameCount(video), 2);
    EXPECT_EQ(ProbeValue(video, "format_tags=subject"), "Kinoloom");
}

TEST_F(DecoderFault, OnADecodingThreadIsReportedAndTheVideoKeepsTheFramesBeforeIt) {
    // With one job the run's own thread decodes; with several the fault is on a decoding
    // thread of its own. A fault on the first picture comes while the reference is looked for.
    struct Case {
        std::string jobs;
        std::string faulty;
        int framesBefore;
    };
    for (const Case& c : {Case{"1", "005.jpg", 5}, Case{"4", "005.jpg", 5}, Case{"4", "000.jpg", 0},
                          Case{"8", "009.jpg", 9}}) {
        SCOPED_TRACE("jobs " + c.jobs + ", fault on " + c.faulty);
        faultyPicture = c.faulty;
        const std::string video = scratch / "Kinoloom.avi";
        std::remove(video.c_str());
        boxes.clear();
        RecordingRunWindow runWindow(
            SettingsSource{scratch / "kinoloom.ini", {{"Run/Jobs", c.jobs}}, true});
        const RunSummary summary = RunThrough(Plain, {}, 10, runWindow);

        EXPECT_EQ(summary.outcome, RunOutcome::Fault);
        EXPECT_EQ(summary.framesWritten, c.framesBefore);
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text.rfind("Exception #1 Code 0xc0000005 at location 0x", 0), 0u)
            << shown[0].text;
        EXPECT_EQ(runWindow.posted, (std::vector<std::string>{"RunEnded 20", "Stop", "Quit 42"}));
        if (c.framesBefore == 0) {
            EXPECT_FALSE(FileExists(video)); // no frame, no video
            continue;
        }
        EXPECT_EQ(DecodedFrameCount(video), c.framesBefore);
        const CommandResult decoded =
            RunCommand({"ffmpeg", "-v", "error", "-i", video, "-f", "null", "-"});
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_EQ(decoded.errors, "");
    }
}

} // namespace
