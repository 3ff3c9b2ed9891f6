// Real faults in the middle of an addition: SIGKILL at twenty points, and a file system
// that fills up. Every old frame still decodes in ffmpeg as before, the new ones up to the
// last checkpoint after them; a killed addition's next run finishes the video as one run
// of all the pictures would have made it.
#include "AppendFixture.h"
#include "video_faults/SmallDisk.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kOld = 30;
constexpr int kNew = 90;
constexpr int kWidth = 160;
constexpr int kHeight = 120;

class AppendFaults : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& folder : {all, pictures, single})
            mkdir(folder.c_str(), 0755);
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        WriteTextFile(settings, "");
        // Uncompressed frames, 57 KB each: the file grows steadily as frames go in.
        MakeRepeatingPictures(all, kOld + kNew, kWidth, kHeight);
        CopyPictures(all, pictures, 0, kOld);
        ASSERT_EQ(RunCommand(ConvertCommand(all, single, settings, {"--codec", "DIB"})).exitCode, 0);
        whole = FrameSums(single + "/Kinoloom.avi", "v");
        wholeNames = FrameSums(single + "/Kinoloom.avi", "s");
        ASSERT_EQ(whole.size(), static_cast<size_t>(kOld + kNew));
    }

    // The first video in `output`; the new pictures then join the folder.
    void MakeOldVideo(const std::string& output) {
        ASSERT_EQ(RunCommand(ConvertCommand(pictures, output, settings, {"--codec", "DIB"})).exitCode,
                  0);
        CopyPictures(all, pictures, kOld, kNew);
    }

    // Every frame ffmpeg reads decodes cleanly, the old ones all there and as before, and
    // every frame is the one a single run puts at its place.
    void ExpectOldFramesAndAPrefix(const std::string& video) {
        const CommandResult check =
            RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-f", "null", "-"});
        EXPECT_EQ(check.exitCode, 0);
        EXPECT_EQ(check.errors, "");
        const std::vector<std::string> frames = FrameSums(video, "v");
        ASSERT_GE(frames.size(), static_cast<size_t>(kOld));
        EXPECT_EQ(FramesDiffer(frames, whole, true), "");
    }

    ScratchFolder scratch;
    std::string all = scratch / "all";
    std::string pictures = scratch / "pictures";
    std::string single = scratch / "single";
    std::string settings = scratch / "kinoloom.ini";
    std::vector<std::string> whole;
    std::vector<std::string> wholeNames;
};

TEST_F(AppendFaults, KilledAtTwentyPointsEveryOldFrameStaysAndTheNextRunFinishes) {
    const std::string output = scratch / "output";
    mkdir(output.c_str(), 0755);
    MakeOldVideo(output);
    const std::string video = output + "/Kinoloom.avi";
    const std::vector<uint8_t> old = FileBytes(video);
    const std::string oldSubtitles = ReadTextFile(output + "/Kinoloom.srt");
    ASSERT_FALSE(oldSubtitles.empty());
    const int64_t growth = int64_t{kNew} * kWidth * kHeight * 3;
    for (int point = 1; point <= 20; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        WriteFileBytes(video, old);
        WriteTextFile(output + "/Kinoloom.srt", oldSubtitles);
        const std::vector<std::string> append =
            ConvertCommand(pictures, output, settings, {"--append", "--jobs", "1"});
        RunningProgram run(append);
        ASSERT_TRUE(run.started());
        // Killed once the file has grown by point/21 of what the new frames take.
        const int64_t at = static_cast<int64_t>(old.size()) + growth * point / 21;
        for (int wait = 0; wait < 20000 && FileSize(video) < at; ++wait)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        run.signal(SIGKILL);
        std::string printed;
        run.finish(&printed);
        ExpectOldFramesAndAPrefix(video);
        ::testing::Test::RecordProperty("framesAfterKill" + std::to_string(point),
                                        static_cast<int>(FrameSums(video, "v").size()));
        // The next night's run goes on from the last checkpoint to the end.
        const int64_t killedSize = FileSize(video);
        const CommandResult next = RunCommand(append);
        EXPECT_EQ(next.exitCode, 0) << next.output << next.errors;
        EXPECT_EQ(FramesDiffer(FrameSums(video, "v"), whole), "")
            << "the kill left " << killedSize << " bytes (the old video " << old.size()
            << "); the next run said:\n"
            << next.output << next.errors;
        // Every frame's name too: a checkpoint counts the name of the frame it follows.
        EXPECT_EQ(FramesDiffer(FrameSums(video, "s"), wholeNames), "");
        // The killed run's frames have no cues (its subtitle file never took its name), but
        // the cues there are numbered one after the other.
        const std::string subtitles = ReadTextFile(output + "/Kinoloom.srt");
        int cue = 0;
        for (size_t at = 0; at < subtitles.size();) {
            EXPECT_EQ(std::atoi(subtitles.c_str() + at), ++cue) << subtitles.substr(at, 40);
            const size_t end = subtitles.find("\n\n", at);
            at = end == std::string::npos ? subtitles.size() : end + 2;
        }
        EXPECT_GE(cue, kOld);
        EXPECT_LE(cue, kOld + kNew);
    }
}

TEST_F(AppendFaults, AFullFileSystemInTheMiddleKeepsTheOldFramesAndTheCheckpointedNewOnes) {
    // The old video (about 2 MB) fits, about half of the new frames after it.
    SmallDisk disk(5u << 20);
    if (!disk.available())
        GTEST_SKIP() << disk.reason();
    MakeOldVideo(disk.path());
    const std::string video = disk.path() + "/Kinoloom.avi";
    const CommandResult run = RunCommand(ConvertCommand(pictures, disk.path(), settings, {"--append"}));
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
    ExpectOldFramesAndAPrefix(video);
    EXPECT_GT(FrameSums(video, "v").size(), static_cast<size_t>(kOld));
}

} // namespace
