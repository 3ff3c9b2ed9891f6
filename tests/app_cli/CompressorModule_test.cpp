// The libavcodec compressors come from a module beside the program: a Motion JPEG run never
// loads it (nor libavcodec), the others still work through it, and a program folder whose
// module is missing or broken goes on with the built-in compressors.
#include "support/ProgramCopy.h"
#include "support/TestTools.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The same name serves to place the file, to find it in the loader's output and to check that the
// error message mentions it.
constexpr const char* kModule = "kinoloom-libav.so";

// What the dynamic loader says it opened while the command ran (LD_DEBUG=files), and the run.
struct LoadedFiles {
    CommandResult run;
    bool libavcodec = false;
    bool module = false;
};

// The child inherits LD_DEBUG, and the loader then reports on standard error, so its lines arrive
// in run.errors among the program's own. The variable is removed right after the run; otherwise
// the output of later commands would be full of such lines too.
LoadedFiles RunWatchingLoads(const std::vector<std::string>& argv) {
    setenv("LD_DEBUG", "files", 1);
    // Only run is given here; both flags keep their default of false until the searches below set
    // them.
    LoadedFiles loaded{RunCommand(argv)};
    unsetenv("LD_DEBUG");
    loaded.libavcodec = loaded.run.errors.find("file=libavcodec") != std::string::npos;
    loaded.module = loaded.run.errors.find(std::string("/") + kModule) != std::string::npos;
    return loaded;
}

// Each test gets four pictures and a program folder of its own, because the tests change what lies
// beside the program and must not touch the build's folder.
class CompressorModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        mkdir(output.c_str(), 0755);
        MakePictures(pictures, 4);
    }
    // The program in a folder of this test's own; `module` is what lies at its module's place.
    std::string ProgramWithModule(const std::string& module) {
        const fs::path program = MirrorProgram(KINOLOOM_PROGRAM, scratch / "program");
        EXPECT_FALSE(program.empty());
        const fs::path at = program.parent_path() / kModule;
        EXPECT_TRUE(fs::exists(at)) << "the build puts the module beside the program";
        // Whatever the mirror put here goes first, so that each case starts from an empty place.
        // create_symlink would fail on an existing name, and writing to a link would change the
        // file it points to. "real" then links the built module, an empty string leaves the place
        // empty, and other text becomes the file's content.
        fs::remove(at);
        if (module == "real") {
            fs::create_symlink(fs::path(KINOLOOM_PROGRAM).parent_path() / kModule, at);
        } else if (!module.empty()) {
            WriteTextFile(at, module);
        }
        return program;
    }
    std::vector<std::string> Convert(const std::string& program, const std::string& codec) {
        return {program, "convert", pictures, "--output", output, "--settings", settings,
                "--codec", codec, "--jobs", "1"};
    }

    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out";
    std::string settings = scratch / "kinoloom.ini";
};

} // namespace

TEST_F(CompressorModuleTest, MotionJpegRunsWithoutLoadingLibavcodecAndFfv1ThroughTheModule) {
    const std::string program = ProgramWithModule("real");
    const std::string video = output + "/Kinoloom.avi";
    for (const std::string codec : {"MJPG", "copy", "uncompressed"}) {
        SCOPED_TRACE(codec);
        const LoadedFiles loaded = RunWatchingLoads(Convert(program, codec));
        ASSERT_EQ(loaded.run.exitCode, 0) << loaded.run.errors;
        // Without any loader output both flags would be false for the wrong reason, and the two
        // expectations below would pass without having tested anything.
        ASSERT_NE(loaded.run.errors.find("file="), std::string::npos)
            << "the loader's words are not there to read";
        EXPECT_FALSE(loaded.libavcodec);
        EXPECT_FALSE(loaded.module);
        EXPECT_EQ(DecodedFrameCount(video), 4);
    }
    // Each run writes to the same path, so this sees the video of the loop's last entry,
    // "uncompressed". Reordering the list would break it.
    EXPECT_EQ(ProbeValue(video, "stream=codec_name", "v:0"), "rawvideo");

    const LoadedFiles ffv1 = RunWatchingLoads(Convert(program, "FFV1"));
    ASSERT_EQ(ffv1.run.exitCode, 0) << ffv1.run.errors;
    EXPECT_TRUE(ffv1.module);
    EXPECT_TRUE(ffv1.libavcodec);
    EXPECT_EQ(ProbeValue(video, "stream=codec_name", "v:0"), "ffv1");
    EXPECT_EQ(DecodedFrameCount(video), 4);
    // Lower case names it too, as before.
    const CommandResult huffyuv = RunCommand(Convert(program, "hfyu"));
    ASSERT_EQ(huffyuv.exitCode, 0) << huffyuv.errors;
    EXPECT_EQ(ProbeValue(video, "stream=codec_name", "v:0"), "huffyuv");
    EXPECT_EQ(DecodedFrameCount(video), 4);
}

TEST_F(CompressorModuleTest, AMissingOrBrokenModuleLeavesItsCompressorsOutWithOneLine) {
    const std::vector<std::string> cases = {"", "not a shared library\n"};
    for (const std::string& module : cases) {
        SCOPED_TRACE(module.empty() ? "missing" : "broken");
        // The folder of the previous case is cleared, so the second program is mirrored into a
        // fresh place.
        fs::remove_all(scratch / "program");
        const std::string program = ProgramWithModule(module);

        const CommandResult codecs = RunCommand({program, "codecs"});
        EXPECT_EQ(codecs.exitCode, 0) << codecs.errors;
        EXPECT_NE(codecs.output.find("MJPG "), std::string::npos);
        EXPECT_NE(codecs.output.find("MJPC "), std::string::npos);
        // The module's compressors have to vanish from the list, while the built-in MJPG and MJPC
        // stay and the command still succeeds.
        EXPECT_EQ(codecs.output.find("FFV1"), std::string::npos) << codecs.output;
        EXPECT_EQ(codecs.output.find("H264"), std::string::npos) << codecs.output;
        const std::string line = "kinoloom: the libavcodec compressors are not installed: ";
        ASSERT_EQ(codecs.errors.rfind(line, 0), 0u) << codecs.errors;
        EXPECT_NE(codecs.errors.find(kModule), std::string::npos) << codecs.errors;
        // The first newline being the last character means that there is exactly one line. Empty
        // output cannot get this far, since the ASSERT above needs the line's beginning.
        EXPECT_EQ(codecs.errors.find('\n'), codecs.errors.size() - 1) << "one line";

        const CommandResult ffv1 = RunCommand(Convert(program, "FFV1"));
        // Naming a compressor that is not there counts as a wrong command line, hence 2 and not
        // the 1 of a failed run.
        EXPECT_EQ(ffv1.exitCode, 2);
        EXPECT_NE(ffv1.errors.find("no compressor 'FFV1' is installed"), std::string::npos)
            << ffv1.errors;

        const CommandResult mjpg = RunCommand(Convert(program, "MJPG"));
        EXPECT_EQ(mjpg.exitCode, 0) << mjpg.errors;
        // The same damaged folder must not disturb a Motion JPEG run: it succeeds and says nothing
        // about the module, unlike the codecs command above.
        EXPECT_EQ(mjpg.errors.find("libavcodec"), std::string::npos) << "never asked for";
        EXPECT_EQ(ProbeValue(output + "/Kinoloom.avi", "stream=codec_name", "v:0"), "mjpeg");
        EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 4);
    }
}
