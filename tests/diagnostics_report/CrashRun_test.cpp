// A compressor that crashes in the middle of a run: the run catches it, writes the system
// report, tells the user, and still leaves a playable video of the frames before the crash.
#include "support/RecordingRunWindow.h"
#include "support/TestCompressor.h"
#include "support/TestTools.h"

#include "compression/CodecChoice.h"
#include "pipeline/ConversionRun.h"
#include "platform/avifile/AviFile.h"
#include "platform/faults/FaultGuard.h"
#include "platform/ui/MessageBox.h"
#include "platform/vcm/Vcm.h"
#include "resources/StringTable.h"
#include "settings/SettingsLocation.h"
#include "support/TestData.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr FOURCC CrashingHandler = mmioFOURCC('C', 'R', 'S', 'H');

class CrashRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        // Nine real pictures (in000941 .. in000949) straight from the shared test data.
        WriteTextFile(scratch / "kinoloom.ini",
                      SettingsText({"JPGPath=" + TestDataDir() + "/sequence",
                                    "JPGSuffix=in00094?.jpg", "OutputPath=" + scratch.path(),
                                    "KeepTempFiles=1", "RememberCodec=0", "FramesPerSec=5"}));
        std::remove(SystemReportPath().c_str());
    }

    // One run whose Select Codec dialog picks the crashing compressor.
    RunSummary Run(RecordingRunWindow& window) {
        window.onCodecDialog = [](const BITMAPINFOHEADER&) {
            return std::optional<CodecChoice>(CodecChoice{CrashingHandler, 75});
        };
        RunSummary summary;
        ConversionRun(window, &summary);
        return summary;
    }

    ScratchFolder scratch;
    // Stores frames as they come (24-bit BI_RGB), until the chosen call writes through null.
    TestCompressorRegistration compressor{CrashingHandler, {}, u"Crashing"};
    MessageBoxRecorder boxes;
};

TEST_F(CrashRunTest, ACrashingCompressorEndsTheRunWithTheReportAndAPlayableVideo) {
    compressor.options.faultOnCompress = 4; // three frames are in the video when it crashes

    RecordingRunWindow window(SettingsSource{scratch / "kinoloom.ini", {}, true});
    RunSummary summary = Run(window);
    EXPECT_EQ(summary.outcome, RunOutcome::Fault);
    EXPECT_EQ(summary.framesWritten, 3);
    EXPECT_EQ(window.posted, (std::vector<std::string>{"RunEnded 20", "Stop"}));

    // The report, beside this executable, carries the crash.
    std::string reportPath = SystemReportPath();
    EXPECT_EQ(reportPath.substr(0, reportPath.rfind('/')),
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    std::string report = ReadTextFile(reportPath);
    EXPECT_NE(report.find("ExceptionCode                       0xc0000005 - -1073741819\r\n"),
              std::string::npos)
        << report;
    size_t addressAt = report.find("ExceptionAddress                    0x");
    ASSERT_NE(addressAt, std::string::npos);
    unsigned reportedAddress = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + addressAt + 36, "0x%x", &reportedAddress), 1);
    EXPECT_NE(reportedAddress, 0u);

    // String 11 with the code and the same address, in an error box captioned string 5.
    std::vector<MessageBoxRequest> shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    char expected[1024];
    std::snprintf(expected, sizeof expected, LoadString(11).c_str(), 0xC0000005u, reportedAddress);
    EXPECT_EQ(shown[0].text, expected);
    EXPECT_EQ(shown[0].shownCaption(), LoadString(5));
    EXPECT_EQ(shown[0].flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(shown[0].text.rfind("Exception #1 Code 0xc0000005 at location 0x", 0), 0u);

    // The frames written before the crash make a complete video.
    EXPECT_EQ(DecodedFrameCount(scratch / "Kinoloom.avi"), 3);

    // A later run in the same process is guarded again and completes.
    compressor.options.faultOnCompress = 0;
    boxes.clear();
    RecordingRunWindow second(SettingsSource{scratch / "kinoloom.ini", {}, true});
    RunSummary again = Run(second);
    EXPECT_EQ(again.outcome, RunOutcome::Finished);
    EXPECT_EQ(again.framesWritten, 9);
    EXPECT_EQ(second.posted, (std::vector<std::string>{"RunEnded 21", "Stop"}));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(DecodedFrameCount(scratch / "Kinoloom.avi"), 9);
}

} // namespace
