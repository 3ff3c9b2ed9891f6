// Hostile pictures among good ones through the real program: each fails with its reason
// and costs neither the memory nor the time it claims, the rest of the folder is written;
// a legal picture that takes seconds is stopped during its decode, or failed by the time
// limit while the run goes on.
#include "support/HostileJpegs.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

const std::string Program = KINOLOOM_PROGRAM;

std::string Variety(const std::string& name) {
    return TestDataDir() + "/variety/" + name;
}

std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.rfind('\n') + 1);
}

// The resident memory of process `pid` in bytes, from /proc.
uint64_t ResidentBytes(int pid) {
    const std::string status = ReadTextFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}

// A real memory control group of `bytes`, removed at the end (once empty); none where this
// machine lets us make none (not root, no memory controller).
class MemoryGroup {
public:
    explicit MemoryGroup(uint64_t bytes) {
        const std::string name = "/kinoloom-test-" + std::to_string(getpid());
        const struct {
            const char* hierarchy;
            const char* file;
        } places[] = {{"/sys/fs/cgroup/memory", "memory.limit_in_bytes"},
                      {"/sys/fs/cgroup", "memory.max"},
                      {"/sys/fs/cgroup/unified", "memory.max"}};
        for (const auto& place : places) {
            const std::string folder = place.hierarchy + name;
            if (mkdir(folder.c_str(), 0755) != 0) {
                continue;
            }
            const std::string limit = folder + "/" + place.file;
            if (FileExists(limit)) {
                WriteTextFile(limit, std::to_string(bytes));
                if (std::strtoull(ReadTextFile(limit).c_str(), nullptr, 10) == bytes) {
                    path_ = folder;
                    return;
                }
            }
            rmdir(folder.c_str());
        }
    }
    ~MemoryGroup() {
        if (!path_.empty()) {
            rmdir(path_.c_str());
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class HostileFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        mkdir(output.c_str(), 0755);
    }
    std::vector<std::string> Convert(const std::vector<std::string>& extra) {
        std::vector<std::string> args{Program,  "convert", pictures, "--output", output,
                                      "--settings", settings, "--sort", "name", "--codec", "MJPG"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out";
    std::string settings = scratch / "kinoloom.ini";
};

} // namespace

TEST_F(HostileFolderTest, EachHostilePictureFailsWithItsReasonAndTheRestIsWritten) {
    MakePictures(pictures, 6, 64, 48, "good");
    const std::vector<uint8_t> huge =
        WithFrameSize(ReadFileBytesWhole(Variety("01_baseline420_oddwidth__testorig.jpg")), 30000, 23000);
    const std::vector<uint8_t> progressive = WithFrameSize(
        ReadFileBytesWhole(Variety("06_progressive422_camera__32-lens_data.jpeg")), 30000, 23000);
    WriteFileBytes(pictures + "/huge.jpg", huge);
    WriteFileBytes(pictures + "/hidden.jpg", WithEmptyCommentFirst(progressive));
    WriteFileBytes(pictures + "/scans.jpg", ManyScanJpeg(1024, 2000));
    WriteFileBytes(pictures + "/arithmetic.jpg",
                   WithFrameSize(ReadFileBytesWhole(Variety("02_arithmetic__testimgari.jpg")), 30000, 23000));
    for (const std::string& jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const CommandResult run = RunCommand(Convert({"--memory", "512", "--jobs", jobs}));
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const std::string& said = run.output;
        EXPECT_NE(said.find("Summary: 6 written, 0 left out as identical, 0 of another size, 4 failed"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("  failed: huge.jpg (A file of " + std::to_string(huge.size()) +
                            " bytes cannot hold the 30000x23000 picture its header claims"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("  failed: hidden.jpg (A file of " +
                            std::to_string(progressive.size() + 4) +
                            " bytes cannot hold the 30000x23000 picture its header claims"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("  failed: scans.jpg (Scan number 501 exceeds maximum scans (500))"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("  failed: arithmetic.jpg (The picture needs "), std::string::npos) << said;
        EXPECT_NE(said.find(", more than the 512 MB the run may use.)"), std::string::npos) << said;
        EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 6);
    }
}

// Stop (SIGTERM) during the decode of a legal picture of 480 scans over 14000x14000, which
// takes seconds: the run ends without it, having written nothing of it.
TEST_F(HostileFolderTest, AStopIsSeenDuringTheDecodeOfAPictureOfManyScans) {
    WriteFileBytes(pictures + "/a-slow.jpg", ManyScanJpeg(14000, 480));
    MakePictures(pictures, 3, 64, 48, "good");
    RunningProgram run(Convert({"--jobs", "1"}));
    ASSERT_TRUE(run.started());
    // Once its coefficients fill memory it is decoding the scans.
    const int pid = run.pid();
    for (int wait = 0; wait < 6000 && ResidentBytes(pid) < (uint64_t{200} << 20); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.signal(SIGTERM);
    std::string printed;
    const int status = run.finish(&printed);
    ASSERT_TRUE(WIFEXITED(status));
    // Stopped before the first frame: no video, and no word of the slow picture decoded.
    EXPECT_EQ(WEXITSTATUS(status), 1) << printed;
    EXPECT_EQ(LastLine(printed).rfind("Failed: 0 frames written", 0), 0u) << printed;
    EXPECT_FALSE(FileExists(output + "/Kinoloom.avi"));
}

// The time limit ends the built-in decoder's work on such a picture: it fails with the
// reason and the run goes on to the others.
TEST_F(HostileFolderTest, ADecodePastTheTimeLimitFailsItsPictureAndTheRunGoesOn) {
    WriteFileBytes(pictures + "/b-slow.jpg", ManyScanJpeg(14000, 480));
    MakePictures(pictures, 3, 64, 48, "a-good");
    MakePictures(pictures, 3, 64, 48, "c-good");
    const CommandResult run = RunCommand(Convert({"--decoder-time-limit", "1", "--jobs", "2"}));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("Summary: 6 written, 0 left out as identical, 0 of another size, 1 failed"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("  failed: b-slow.jpg (The decoder was ended after 1 seconds.)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 6);
}

// The automatic limit follows the control group the program runs in: in a real memory group
// of 1 GB (whatever the machine has) the run may use 256 MB, so a legal picture that needs
// 330 MB fails saying so, before it takes them, and the rest is written.
TEST_F(HostileFolderTest, TheAutomaticLimitIsAQuarterOfTheControlGroupsLimit) {
    const MemoryGroup group(uint64_t{1} << 30);
    if (group.path().empty()) {
        GTEST_SKIP() << "no memory control group can be made here";
    }
    WriteFileBytes(pictures + "/big.jpg", ManyScanJpeg(8000, 2));
    MakePictures(pictures, 3, 64, 48, "good");
    std::vector<std::string> args{"sh", "-c", "echo $$ > \"$0\"/cgroup.procs && exec \"$@\"",
                                  group.path()};
    const std::vector<std::string> convert = Convert({});
    args.insert(args.end(), convert.begin(), convert.end());
    const CommandResult run = RunCommand(args);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("  failed: big.jpg (The picture needs "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" MB, more than the 256 MB the run may use.)"), std::string::npos)
        << run.output;
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 3);
}
