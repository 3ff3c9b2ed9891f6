// A real conversion whose video does not fit: on a small file system, and under a file-size
// limit. The summary's frame count is what ffmpeg decodes from the file, the message says
// the disk is full, and the exit status says the run failed.
#include "SmallDisk.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const std::string Program = KINOLOOM_PROGRAM;

// "Failed: 4 frames written, ..." on the summary line: the 4.
int WrittenInSummary(const std::string& output) {
    const size_t at = output.rfind(" frames written");
    if (at == std::string::npos)
        return -1;
    const size_t start = output.rfind(' ', at - 1);
    return std::atoi(output.c_str() + start + 1);
}

class ProgramFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        // Uncompressed 160x120 frames: about four fit on the disk below.
        MakePictures(pictures, 20, 160, 120);
    }
    std::vector<std::string> Convert(const std::string& output) {
        return {Program,
                "convert",
                pictures,
                "--output",
                output,
                "--settings",
                scratch / "kinoloom.ini",
                "--codec",
                "DIB",
                "--file-names"};
    }
    void ExpectTheFileHoldsWhatTheRunSays(const CommandResult& run, const std::string& video) {
        EXPECT_NE(run.exitCode, 0);
        const int reported = WrittenInSummary(run.output);
        EXPECT_GT(reported, 0) << run.output;
        EXPECT_LT(reported, 20);
        EXPECT_EQ(DecodedFrameCount(video), reported) << run.output;
        EXPECT_EQ(ProbeValue(video, "stream=nb_frames", "v:0"), std::to_string(reported));
        EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
        const CommandResult check =
            RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-f", "null", "-"});
        EXPECT_EQ(check.exitCode, 0);
        EXPECT_EQ(check.errors, "");
    }

    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
};

TEST_F(ProgramFullDisk, OnAFullFileSystem) {
    SmallDisk disk(300 * 1024);
    if (!disk.available())
        GTEST_SKIP() << disk.reason();
    const CommandResult run = RunCommand(Convert(disk.path()));
    ExpectTheFileHoldsWhatTheRunSays(run, disk.path() + "/Kinoloom.avi");
}

TEST_F(ProgramFullDisk, UnderAFileSizeLimit) {
    const std::string output = scratch / "out";
    mkdir(output.c_str(), 0755);
    std::vector<std::string> command = Convert(output);
    command.insert(command.begin(), "--fsize=300000");
    command.insert(command.begin(), "prlimit");
    const CommandResult run = RunCommand(command);
    ExpectTheFileHoldsWhatTheRunSays(run, output + "/Kinoloom.avi");
}

} // namespace
