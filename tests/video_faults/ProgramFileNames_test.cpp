// The file-name text stream above 60 frames per second: every frame keeps its name at a
// position of its own, and the run's count is the file's (the second name used to fail
// after its frame was written: 2 frames in the file, "1 frames written").
#include "support/TestTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(ProgramFileNames, EachFrameHasItsNameAbove60FramesPerSecond) {
    ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    const std::string output = scratch / "out";
    mkdir(pictures.c_str(), 0755);
    mkdir(output.c_str(), 0755);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    MakePictures(pictures, 5);
    for (const int fps : {60, 61, 100}) {
        SCOPED_TRACE(fps);
        const CommandResult run =
            RunCommand({KINOLOOM_PROGRAM, "convert", pictures, "--output", output, "--settings",
                        scratch / "kinoloom.ini", "--codec", "MJPG", "--fps", std::to_string(fps),
                        "--file-names"});
        const std::string video = output + "/Kinoloom.avi";
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.output.find("Finished: 5 frames written"), std::string::npos) << run.output;
        EXPECT_EQ(DecodedFrameCount(video), 5);
        const std::vector<long> positions = TextSamplePositions(video);
        EXPECT_EQ(positions, (std::vector<long>{0, 1, 2, 3, 4}));
        EXPECT_EQ(ProbeValue(video, "stream=time_base", "s:0"),
                  "1/" + std::to_string(fps > 60 ? fps : 60));
    }
}
