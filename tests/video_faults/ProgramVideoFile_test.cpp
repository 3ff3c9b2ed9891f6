// Where a real conversion's video goes: written under a hidden name beside Kinoloom.avi and
// renamed over it at its first frame. A run that makes no frame leaves an earlier video as
// it was and no file of its own; a run killed with SIGKILL leaves a Kinoloom.avi that
// ffmpeg reads up to its last checkpoint, with the frames a complete run would have.
#include "support/AviReaders.h"
#include "support/TestTools.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

const std::string Program = KINOLOOM_PROGRAM;

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        for (dirent* entry; (entry = readdir(folder));) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

class ProgramVideoFile : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        mkdir(output.c_str(), 0755);
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    }
    std::vector<std::string> Convert(const std::string& folder, const std::string& codec) {
        return {Program,
                "convert",
                folder,
                "--output",
                output,
                "--settings",
                scratch / "kinoloom.ini",
                "--codec",
                codec,
                "--sort",
                "name"};
    }
    std::string Video() const { return output + "/Kinoloom.avi"; }

    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out";
};

TEST_F(ProgramVideoFile, ARunWithoutFramesLeavesTheEarlierVideo) {
    MakePictures(pictures, 3);
    ASSERT_EQ(RunCommand(Convert(pictures, "MJPG")).exitCode, 0);
    const std::string earlier = ReadTextFile(Video());
    ASSERT_GT(earlier.size(), 0u);

    struct Case {
        const char* name;
        std::vector<std::string> pictures; // names of files that are no pictures
    };
    for (const Case& c :
         {Case{"all bad", {"a.jpg", "b.jpg", "c.jpg"}}, Case{"one bad", {"a.jpg"}}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch / (std::string("bad-") + c.pictures.front() +
                                              std::to_string(c.pictures.size()));
        mkdir(folder.c_str(), 0755);
        for (const std::string& name : c.pictures)
            WriteTextFile(folder + "/" + name, "not a picture");
        const CommandResult run = RunCommand(Convert(folder, "MJPG"));
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.output.find("no video was written"), std::string::npos) << run.output;
        EXPECT_TRUE(ReadTextFile(Video()) == earlier) << "the earlier video was touched";
        EXPECT_EQ(FolderEntries(output), std::vector<std::string>{"Kinoloom.avi"});
    }
}

// A folder named Kinoloom.avi cannot be replaced: the run says so before any picture, as
// it did when the file was opened by its name, and leaves nothing behind.
TEST_F(ProgramVideoFile, AFolderOfTheVideosNameIsRefusedAtTheStart) {
    MakePictures(pictures, 2);
    ASSERT_EQ(mkdir(Video().c_str(), 0755), 0);
    const CommandResult run = RunCommand(Convert(pictures, "MJPG"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("Failed to open file"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Is a directory"), std::string::npos) << run.errors;
    EXPECT_EQ(FolderEntries(output), std::vector<std::string>{"Kinoloom.avi"});
}

TEST_F(ProgramVideoFile, ANewVideoReplacesTheNameNotWhatALinkPointsTo) {
    MakePictures(pictures, 4);
    const std::string elsewhere = scratch / "elsewhere.txt";
    WriteTextFile(elsewhere, "keep me");
    ASSERT_EQ(symlink(elsewhere.c_str(), Video().c_str()), 0);
    const CommandResult run = RunCommand(Convert(pictures, "MJPG"));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ReadTextFile(elsewhere), "keep me");
    struct stat info {};
    ASSERT_EQ(lstat(Video().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "a video gets the mode of any new file";
    EXPECT_EQ(DecodedFrameCount(Video()), 4);
    EXPECT_EQ(FolderEntries(output), std::vector<std::string>{"Kinoloom.avi"});
}

// A run killed before its first frame leaves its hidden file; the next run removes it once
// no live writer holds it and it is not brand new. Anything else stays.
TEST_F(ProgramVideoFile, HiddenVideosOfDeadRunsAreRemovedByTheNextRun) {
    MakePictures(pictures, 2);
    const std::string dead = output + "/.Kinoloom-deadrun00000.avi";
    const std::string held = output + "/.Kinoloom-heldbyalive1.avi";
    const std::string fresh = output + "/.Kinoloom-justmade0000.avi";
    const std::string other = output + "/.Kinoloom-notours.avi";
    for (const std::string& path : {dead, held, fresh, other}) {
        WriteTextFile(path, "RIFF");
    }
    for (const std::string& path : {dead, held, other}) {
        SetModifiedTime(path, 1600000000L);
    }
    const int lock = open(held.c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0); // a writer that is still alive

    ASSERT_EQ(RunCommand(Convert(pictures, "MJPG")).exitCode, 0);
    close(lock);
    EXPECT_EQ(FolderEntries(output),
              (std::vector<std::string>{".Kinoloom-heldbyalive1.avi", ".Kinoloom-justmade0000.avi",
                                        ".Kinoloom-notours.avi", "Kinoloom.avi"}));
}

TEST_F(ProgramVideoFile, AKilledRunLeavesAReadableVideo) {
    // Uncompressed 640x480 frames: about a megabyte each, 300 of them.
    const int total = 300;
    MakePictures(pictures, total, 640, 480);
    WriteTextFile(Video(), "an earlier video");

    std::vector<std::string> args = Convert(pictures, "DIB");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, Program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Kill it once a dozen frames are in: no stop, no clean-up, nothing more written.
    bool running = true;
    for (int wait = 0; wait < 6000 && FileSize(Video()) < (12 << 20); ++wait) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            running = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(running) << "the run ended before it could be killed";
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The video went under its name at its first frame: no hidden video is left (the
    // decoder's bitmap is another matter).
    std::vector<std::string> videos;
    for (const std::string& name : FolderEntries(output)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".avi") == 0)
            videos.push_back(name);
    }
    EXPECT_EQ(videos, std::vector<std::string>{"Kinoloom.avi"});
    const int frames = DecodedFrameCount(Video());
    EXPECT_GE(frames, 1);
    EXPECT_LT(frames, total);
    const CommandResult check =
        RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", Video(), "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.errors, "");

    // The same frames as a complete run of as many pictures.
    std::vector<uint8_t> killed;
    ASSERT_TRUE(avireaders::decodeToBgr24(Video(), &killed));
    const std::string first = scratch / "first";
    mkdir(first.c_str(), 0755);
    for (const std::string& name : FolderEntries(pictures)) {
        if (static_cast<int>(FolderEntries(first).size()) == frames)
            break;
        ASSERT_EQ(symlink((pictures + "/" + name).c_str(), (first + "/" + name).c_str()), 0);
    }
    ASSERT_EQ(RunCommand(Convert(first, "DIB")).exitCode, 0);
    std::vector<uint8_t> complete;
    ASSERT_TRUE(avireaders::decodeToBgr24(Video(), &complete));
    EXPECT_TRUE(killed == complete);
}

} // namespace
