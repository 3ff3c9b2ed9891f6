// Real faults while an MP4 or a Matroska is written: a run killed with SIGKILL at 30% and
// at 90% of its video, and a file system that fills up. What is left plays: ffmpeg
// decodes it without a word, its frames are the first frames of a complete run, and after
// a full disk the summary's count is the count readers give.
#include "../video_faults/SmallDisk.h"
#include "ContainerRuns.h"
#include "support/AviReaders.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace containers;

// Starts the conversion program as a child process, interrupts it with a signal or a disk that
// runs full, and compares what remains with independent readers. The kill and stop tests take
// their arguments from the same helper and poll the size of the growing video to decide when to
// send the signal. Their pictures are made once and shared by the whole suite, while outputs and
// settings go to a folder that belongs to one test. The full-disk test stands apart, with its own
// pictures and a small disk as the output folder.
int64_t FileSize(const std::string& path) {
    struct stat info {};
    // -1 stands for a file that does not exist yet. It lies below every threshold the polling
    // loops use, so they simply keep waiting until the program creates the video.
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Both tests and both formats read the same 240 pictures, so nothing may write to that folder. It
// exists until the suite is torn down.
class ContainerKilled : public ::testing::TestWithParam<const char*> {
protected:
    static constexpr int kPictures = 240;
    static void SetUpTestSuite() {
        suiteScratch = new ScratchFolder;
        pictures = *suiteScratch / "pictures";
        mkdir(pictures.c_str(), 0755);
        MakePictures(pictures, kPictures, 640, 480);
    }
    static void TearDownTestSuite() {
        delete suiteScratch;
        suiteScratch = nullptr;
    }
    // The file names option keeps its default of true, so the interrupted videos carry a text
    // track as well as the pictures.
    ConvertCall Call(const std::string& output) const {
        // One job: slow enough to be caught at a chosen point.
        return ConvertCall{pictures, output, scratch / "kinoloom.ini", GetParam(), "MJPG", 1};
    }

    static ScratchFolder* suiteScratch;
    static std::string pictures;
    ScratchFolder scratch;
};

ScratchFolder* ContainerKilled::suiteScratch = nullptr;
std::string ContainerKilled::pictures;

TEST_P(ContainerKilled, At30And90PercentLeavesTheFramesUpToItsLastCheckpoint) {
    const std::string format = GetParam();
    const std::string whole = scratch / "whole";
    // An undisturbed run with the same arguments gives the two references used below: the final
    // size, which sets the kill points, and the decoded frames.
    const CommandResult complete = RunCommand(ConvertArgs(Call(whole)));
    ASSERT_EQ(complete.exitCode, 0) << complete.errors;
    const std::string wholeVideo = whole + "/" + VideoName(format);
    const int64_t wholeSize = FileSize(wholeVideo);
    std::vector<uint8_t> wholeFrames;
    ASSERT_TRUE(avireaders::decodeToBgr24(wholeVideo, &wholeFrames));
    // Three bytes a pixel make 921600 bytes a frame, so the complete run must decode to 240 times
    // that, 221184000 bytes.
    const size_t frameBytes = 640u * 480u * 3u;
    ASSERT_EQ(wholeFrames.size(), frameBytes * kPictures);

    for (const int percent : {30, 90}) {
        SCOPED_TRACE(std::to_string(percent) + "%");
        const std::string output = scratch / ("killed" + std::to_string(percent));
        const std::string video = output + "/" + VideoName(format);
        RunningProgram run(ConvertArgs(Call(output)));
        ASSERT_TRUE(run.started());
        bool caught = false;
        // 60000 waits of at least 500 microseconds give the run 30 seconds or more to reach the
        // size.
        for (int wait = 0; wait < 60000; ++wait) {
            // The percentage is of the finished file's bytes, not of the pictures: with a whole
            // video of 10000000 bytes, the 30% kill waits for 3000000.
            if (FileSize(video) >= wholeSize * percent / 100) {
                caught = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The child is killed and waited for before anything is asserted, because a failed ASSERT
        // leaves the test at once.
        run.signal(SIGKILL);
        std::string printed;
        const int status = run.finish(&printed);
        ASSERT_TRUE(caught) << "the video never reached " << percent << "%";
        // A run that had already ended by itself would leave a complete video and prove nothing
        // about a kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

        const CommandResult decoded = DecodeEverything(video);
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_EQ(decoded.errors, "");
        std::vector<uint8_t> frames;
        ASSERT_TRUE(avireaders::decodeToBgr24(video, &frames));
        const size_t count = frames.size() / frameBytes;
        // Half of the share is enough, since the last frames may not be kept: 240 * 30 / 100 / 2
        // is 36 frames, and 108 at 90%. This bound also matters for the comparison below, which an
        // empty result would pass.
        EXPECT_GE(count, static_cast<size_t>(kPictures * percent / 100 / 2)) << "too little kept";
        EXPECT_LT(count, static_cast<size_t>(kPictures));
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), wholeFrames.begin()))
            << "the frames are not the first ones of the complete run";
        EXPECT_EQ(DecodedFrameCount(video), static_cast<int>(count));
    }
}

// Ctrl-C: the run stops after the picture in hand and closes the video whole, with its
// trailer: the count in the summary, the readers' count and the duration agree.
TEST_P(ContainerKilled, AStopClosesTheVideoWhole) {
    const std::string format = GetParam();
    const std::string output = scratch / "stopped";
    const std::string video = output + "/" + VideoName(format);
    RunningProgram run(ConvertArgs(Call(output)));
    ASSERT_TRUE(run.started());
    // One mebibyte in the file means that some frames are in before the stop. If the wait runs out
    // the signal is sent anyway, and the checks on the reported count decide.
    for (int wait = 0; wait < 60000 && FileSize(video) < (1 << 20); ++wait)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    run.signal(SIGINT);
    std::string printed;
    const int status = run.finish(&printed);
    // SIGINT must be handled by the program, not end it. The exit status on the next line has a
    // meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    // A missing summary gives -1, which the next check rejects too.
    const int reported = WrittenInSummary(printed);
    EXPECT_GT(reported, 0) << printed;
    EXPECT_LT(reported, kPictures) << "the stop came after the end";
    EXPECT_EQ(avireaders::countFrames(video, 0), reported);
    EXPECT_EQ(avireaders::mediainfo(video, "Video", "%FrameCount%"), std::to_string(reported));
    char duration[32];
    // Five frames a second, printed with six decimals because the comparison is between strings:
    // 37 frames give "7.400000".
    std::snprintf(duration, sizeof duration, "%.6f", reported / 5.0);
    EXPECT_EQ(ProbeValue(video, "format=duration"), duration);
    const CommandResult decoded = DecodeEverything(video);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerKilled, ::testing::Values("mp4", "mkv"));

class ContainerFullDisk : public ::testing::TestWithParam<const char*> {};

TEST_P(ContainerFullDisk, TheSummarysCountIsWhatReadersFind) {
    SmallDisk disk(96 * 1024);
    if (!disk.available())
        GTEST_SKIP() << disk.reason();
    ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    constexpr int kPictures = 150;
    MakePictures(pictures, kPictures, 96, 64);
    const std::string format = GetParam();
    // Only the output lies on the small disk. Pictures and settings stay in the scratch folder, so
    // they take none of its space.
    const ConvertCall call{pictures, disk.path(), scratch / "kinoloom.ini", format, "MJPG", 4};
    const CommandResult run = RunCommand(ConvertArgs(call));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
    const int reported = WrittenInSummary(run.output);
    EXPECT_GT(reported, 0) << run.output;
    // A count of 150 would mean that the disk never filled.
    EXPECT_LT(reported, kPictures);

    const std::string video = disk.path() + "/" + VideoName(format);
    // The video must be the sole entry, so a leftover temporary file fails the test.
    EXPECT_EQ(FolderNames(disk.path()), std::vector<std::string>{VideoName(format)});
    EXPECT_EQ(avireaders::countFrames(video, 0), reported);
    EXPECT_EQ(DecodedFrameCount(video), reported);
    EXPECT_EQ(avireaders::mediainfo(video, "Video", "%FrameCount%"), std::to_string(reported));
    const CommandResult decoded = DecodeEverything(video);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerFullDisk, ::testing::Values("mp4", "mkv"));

} // namespace
