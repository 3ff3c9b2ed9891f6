// After a processor fault in a compressor the program tells the user, closes the video
// with the frames written before it, and ends: the command line after its end summary,
// the desktop program after the message box. Each run is a death-test child; this process
// checks what it left from outside (exit status, what it printed, CrashInfo.txt, the video
// decoded by ffmpeg).
#include "support/RecordingRunWindow.h"
#include "support/TestCompressor.h"
#include "support/TestTools.h"

#include "app/CommandLine.h"
#include "app/MainDialogServices.h"
#include "pipeline/ConversionRun.h"
#include "pipeline/DecodePicture.h"
#include "platform/ui/MessageBox.h"
#include "platform/vcm/Vcm.h"
#include "settings/SettingsLocation.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr FOURCC Crash = mmioFOURCC('C', 'R', 'S', 'H');

// The command line's exit status for `args`, as the program's main would see it.
int Convert(std::vector<std::string> args) {
    args.insert(args.begin(), "kinoloom");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return RunCommandLine(static_cast<int>(args.size()), argv.data());
}

// The decoder faults on the fifth picture, wherever it is decoded.
void FaultOnTheFifthPicture(const std::string& picturePath) {
    if (picturePath.ends_with("004.jpg"))
        StoreToForbiddenPage();
}

// Sets the decoder to fault for as long as it lives.
struct FaultingDecoder {
    FaultingDecoder() { SetDecodeTestHook(FaultOnTheFifthPicture); }
    ~FaultingDecoder() { SetDecodeTestHook(nullptr); }
};

class FaultEnd : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Made again, the same, by the death-test child, which has the same TMPDIR: what
        // the child writes there is where this process looks for it.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string(std::getenv("TMPDIR")) + "/" + test->name();
        std::filesystem::create_directories(pictures());
        if (FolderNames(pictures()).empty())
            MakePictures(pictures(), 6);
        std::remove(SystemReportPath().c_str());
    }

    std::string pictures() const { return folder + "/pictures"; }
    std::string video() const { return folder + "/Kinoloom.avi"; }
    std::string settings() const { return folder + "/kinoloom.ini"; }
    std::vector<std::string> ConvertArguments() const {
        return {"convert", pictures(), "--output", folder, "--codec", "CRSH", "--settings", settings()};
    }

    // The video holds exactly `frames` frames, and every one decodes.
    void ExpectWholeVideo(int frames) const {
        EXPECT_EQ(DecodedFrameCount(video()), frames);
        const CommandResult decoded =
            RunCommand({"ffmpeg", "-v", "error", "-i", video(), "-f", "null", "-"});
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_EQ(decoded.errors, "");
    }

    // The system report names the access violation.
    void ExpectCrashReport() const {
        const std::string report = ReadTextFile(SystemReportPath());
        EXPECT_NE(report.find("ExceptionCode                       0xc0000005 - -1073741819\r\n"),
                  std::string::npos)
            << report;
    }

    std::string folder;
};

TEST_F(FaultEnd, TheCommandLineEndsAfterItsSummaryWithTheFaultsStatus) {
    TestCompressorRegistration crashing(Crash, {.faultOnCompress = 4}, u"Crashing");
    WriteTextFile(settings(), SettingsText({"RememberCodec=0"}));
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the summary goes where the parent reads
            // Past here only when the program did not end itself.
            std::exit(100 + Convert(ConvertArguments()));
        },
        ::testing::ExitedWithCode(1),
        "Exception #1 Code 0xc0000005 at location 0x[0-9a-f]+(.|\n)*"
        "a processor fault ended the run(.|\n)*"
        "Failed: 3 frames written, 0 left out, 0 failed; video: ");
    ExpectCrashReport();
    ExpectWholeVideo(3);
}

TEST_F(FaultEnd, TheDesktopProgramEndsAfterTheMessageBox) {
    TestCompressorRegistration crashing(Crash, {.faultOnCompress = 2}, u"Crashing");
    WriteTextFile(settings(),
                  SettingsText({"JPGPath=" + pictures(), "OutputPath=" + folder, "RememberCodec=1",
                                "AutoRun=1"},
                               {"fccType=1935960438", "fccHandler=" + std::to_string(Crash)}));
    EXPECT_EXIT(
        {
            SetMessageBoxPresenter([](const MessageBoxRequest& request) {
                std::fprintf(stderr, "box: %s\n", request.text.c_str());
                return IDOK;
            });
            RecordingRunWindow window(SettingsSource{settings(), {}, true});
            RunSummary summary;
            DefaultMainDialogServices().conversionRun(window, summary);
            std::exit(100); // past here only when the program did not end itself
        },
        ::testing::ExitedWithCode(1), "box: Exception #1 Code 0xc0000005 at location 0x");
    ExpectCrashReport();
    ExpectWholeVideo(1);
}

// A fault in the decoder on one of the threads decoding ahead ends the run as a fault in
// the compressor does; so does one on the run's own thread, which decodes with one job.
TEST_F(FaultEnd, ADecoderFaultEndsTheCommandLineWithTheFramesBeforeThePicture) {
    for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        FaultingDecoder faulting;
        WriteTextFile(settings(), SettingsText({"RememberCodec=0"}));
        std::vector<std::string> arguments = {"convert", pictures(), "--output", folder,
                                              "--codec", "uncompressed", "--settings", settings(),
                                              "--jobs", jobs};
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                std::exit(100 + Convert(arguments));
            },
            ::testing::ExitedWithCode(1),
            "Exception #1 Code 0xc0000005 at location 0x[0-9a-f]+(.|\n)*"
            "a processor fault ended the run(.|\n)*"
            "Failed: 4 frames written, 0 left out, 0 failed; video: ");
        ExpectCrashReport();
        ExpectWholeVideo(4);
        std::remove(SystemReportPath().c_str());
        std::remove(video().c_str());
    }
}

TEST_F(FaultEnd, ADecoderFaultEndsAnAnalysisWithTheReport) {
    for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        FaultingDecoder faulting;
        WriteTextFile(settings(), SettingsText({}));
        std::vector<std::string> arguments = {"analyze", pictures(), "--settings", settings(),
                                              "--jobs", jobs};
        EXPECT_EXIT(std::exit(100 + Convert(arguments)), ::testing::ExitedWithCode(1),
                    "Exception #1 Code 0xc0000005 at location 0x[0-9a-f]+(.|\n)*"
                    "kinoloom: a processor fault ended the analysis");
        ExpectCrashReport();
        std::remove(SystemReportPath().c_str());
    }
}

} // namespace
