// Choosing the container: the words --format takes, the compressors each container takes
// (refused before anything runs, listed by `codecs --format`, a remembered one set aside
// with one line), a stored value out of range, and the libavcodec module MP4 and Matroska
// need: loaded only for them, and missing said in one line with exit status 1.
#include "ContainerRuns.h"
#include "support/ProgramCopy.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using namespace containers;

// Lets a test demand that something is said exactly once, where a plain find would also accept
// repeats. The search moves on by one character, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Runs the real program on three small pictures in a scratch folder. Calls within one test share
// the output folder and the settings file, so a later run meets whatever an earlier one left
// there.
class ContainerChoices : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        MakePictures(pictures, 3);
    }
    // An empty codec leaves the choice to the program, which then takes a remembered compressor or
    // the container's default.
    ConvertCall Call(const std::string& format, const std::string& codec) const {
        return ConvertCall{pictures, output, settings, format, codec, 2, false};
    }

    // Must stay the first member: members are initialised in the order of declaration, and the
    // paths below are built from this one.
    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out"; // not made yet: the run makes it
    std::string settings = scratch / "kinoloom.ini";
};

TEST_F(ContainerChoices, BadChoicesAreRefusedBeforeAnythingRuns) {
    struct Case {
        const char* format;
        const char* codec;
        std::vector<const char*> named; // what the message must name
    };
    // The message has to offer the alternatives as well as name the bad word: the other containers
    // for an unknown format, and the compressors MP4 does take for an unsuitable codec.
    for (const Case& c : {Case{"webm", "MJPG", {"webm", "avi", "mp4", "mkv"}},
                          Case{"mp4", "FFV1", {"MP4", "H264", "MJPG", "copy", "FFV1"}},
                          Case{"mp4", "uncompressed", {"MP4", "H264", "MJPG", "copy"}}}) {
        SCOPED_TRACE(std::string(c.format) + " " + c.codec);
        const CommandResult run = RunCommand(ConvertArgs(Call(c.format, c.codec)));
        // Status 2 marks a refused choice, unlike the status 1 expected further down when the
        // module cannot be found.
        EXPECT_EQ(run.exitCode, 2);
        for (const char* word : c.named)
            EXPECT_NE(run.errors.find(word), std::string::npos) << word << " in: " << run.errors;
        // No row may create the folder, so it is not cleared between rows and its absence also
        // covers the rows before.
        EXPECT_FALSE(fs::exists(output)) << "the run had started";
    }
}

TEST_F(ContainerChoices, EachContainerMakesItsOwnFileWithItsDefaultCompressor) {
    struct Case {
        const char* format;
        const char* codec; // ffprobe's name of the default compressor's frames
    };
    for (const Case& c : {Case{"mp4", "h264"}, Case{"mkv", "mjpeg"}, Case{"avi", "mjpeg"}}) {
        SCOPED_TRACE(c.format);
        // Only the output is cleared, so that the folder listing shows this container's file
        // alone. The settings stay, which makes the order of rows useful: Matroska takes H264 too,
        // so its mjpeg right after the MP4 row shows that the default used there was not picked up
        // as a remembered choice.
        fs::remove_all(output);
        const CommandResult run = RunCommand(ConvertArgs(Call(c.format, "")));
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::string video = output + "/" + VideoName(c.format);
        EXPECT_EQ(FolderNames(output), std::vector<std::string>{VideoName(c.format)});
        EXPECT_NE(run.output.find(video), std::string::npos) << "the summary names " << run.output;
        EXPECT_EQ(ProbeValue(video, "stream=codec_name", "v:0"), c.codec);
    }
}

// A run replaces only its own container's video: the AVI of an earlier run stays.
TEST_F(ContainerChoices, EachContainerReplacesOnlyItsOwnVideo) {
    ASSERT_EQ(RunCommand(ConvertArgs(Call("avi", "MJPG"))).exitCode, 0);
    const std::string avi = ReadTextFile(output + "/Kinoloom.avi");
    // MP4 comes twice so that one run also meets a video of its own container, which must be
    // replaced without adding another name to the folder.
    for (const char* format : {"mp4", "mkv", "mp4"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(RunCommand(ConvertArgs(Call(format, "MJPG"))).exitCode, 0);
    }
    EXPECT_EQ(FolderNames(output),
              (std::vector<std::string>{"Kinoloom.avi", "Kinoloom.mkv", "Kinoloom.mp4"}));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both videos' bytes on a failure.
    EXPECT_TRUE(ReadTextFile(output + "/Kinoloom.avi") == avi);
}

// H.264 is 4:2:0, so a picture of odd sides gets one more edge column and row.
TEST_F(ContainerChoices, OddPicturesMakeAnEvenH264Mp4) {
    const std::string odd = scratch / "odd";
    mkdir(odd.c_str(), 0755);
    MakePictures(odd, 3, 321, 241);
    // No codec is named, so this is MP4's default H.264, the one that needs even sides: 321x241
    // must come out as 322x242.
    ConvertCall call = Call("mp4", "");
    call.pictures = odd;
    const CommandResult run = RunCommand(ConvertArgs(call));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string video = output + "/Kinoloom.mp4";
    EXPECT_EQ(ProbeValue(video, "stream=width,height,pix_fmt", "v:0"), "322\n242\nyuv420p");
    // One frame for each of the three pictures, so the padding costs no frame.
    EXPECT_EQ(DecodedFrameCount(video), 3);
}

TEST_F(ContainerChoices, ARememberedCompressorMp4DoesNotTakeGivesWayWithOneLine) {
    // FFV1, remembered from an earlier run.
    WriteTextFile(settings, SettingsText({}, {"fccType=1935960438", "fccHandler=827737670",
                                               "dwQuality=10000", "dwFlags=8"}));
    // No codec may be named here, as one given on the command line would leave the remembered
    // record out of the question.
    const CommandResult run = RunCommand(ConvertArgs(Call("mp4", "")));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Exactly one mention: the user must be told that FFV1 was set aside, but not once per picture
    // or per stage.
    EXPECT_EQ(Count(run.errors, "FFV1"), 1u) << run.errors;
    EXPECT_NE(run.errors.find("MP4"), std::string::npos) << run.errors;
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.mp4", "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.mp4", "stream=pix_fmt", "v:0"), "yuv420p");
    // Matroska takes it.
    const CommandResult mkv = RunCommand(ConvertArgs(Call("mkv", "")));
    // This run reads the same settings file, so it can only produce ffv1 if the MP4 run left the
    // remembered FFV1 record in place instead of storing its H.264 over it.
    ASSERT_EQ(mkv.exitCode, 0) << mkv.errors;
    EXPECT_EQ(Count(mkv.errors, "FFV1"), 0u) << mkv.errors;
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.mkv", "stream=codec_name", "v:0"), "ffv1");
}

TEST_F(ContainerChoices, AStoredFormatOutOfRangeIsAviWithOneLine) {
    WriteTextFile(settings, SettingsText({"VideoFormat=9"}));
    // The avi given here does not reach the program: it only fills the option that is taken out
    // again below.
    std::vector<std::string> args = ConvertArgs(Call("avi", "MJPG"));
    // No --format: the stored value counts.
    const auto format = std::find(args.begin(), args.end(), "--format");
    // Removes the option and its value, which stand as two neighbouring words. Leaving the value
    // behind would hand the program a stray "avi".
    args.erase(format, format + 2);
    const CommandResult run = RunCommand(args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The odd value is reported but does not fail the run, which goes on and makes an AVI.
    EXPECT_EQ(Count(run.errors, "VideoFormat=9"), 1u) << run.errors;
    EXPECT_EQ(FolderNames(output), std::vector<std::string>{"Kinoloom.avi"});
}

TEST_F(ContainerChoices, CodecsListsWhatEachContainerTakes) {
    const CommandResult mp4 = RunCommand({Program, "codecs", "--format", "mp4"});
    ASSERT_EQ(mp4.exitCode, 0) << mp4.errors;
    // The line break in front and the space behind tie the match to a code at the start of its own
    // line, so a mention of H264 inside another entry's description does not count.
    const size_t h264 = mp4.output.find("\nH264 ");
    const size_t mjpg = mp4.output.find("\nMJPG ");
    const size_t copied = mp4.output.find("\nMJPC ");
    ASSERT_NE(h264, std::string::npos) << mp4.output;
    EXPECT_LT(h264, mjpg) << "H.264 comes first";
    EXPECT_LT(mjpg, copied);
    // These are compressors that MP4 does not take; DIB and FFV1 are asked for again in the
    // Matroska list below, where they must appear.
    for (const char* absent : {"\nDIB ", "\nFFV1 ", "\nFMP4 ", "\nHFYU "})
        EXPECT_EQ(mp4.output.find(absent), std::string::npos) << absent << " in " << mp4.output;

    const CommandResult mkv = RunCommand({Program, "codecs", "--format", "mkv"});
    ASSERT_EQ(mkv.exitCode, 0) << mkv.errors;
    for (const char* present : {"\nDIB ", "\nMJPG ", "\nH264 ", "\nFFV1 ", "\nZMBV "})
        EXPECT_NE(mkv.output.find(present), std::string::npos) << present << " in " << mkv.output;

    // An unknown container is refused with the same status as in a conversion.
    EXPECT_EQ(RunCommand({Program, "codecs", "--format", "webm"}).exitCode, 2);
}

// What the dynamic loader opened while the command ran (LD_DEBUG=files).
std::string LoadedFiles(const std::vector<std::string>& argv, CommandResult* run) {
    // Set in this process because the command inherits its environment, and removed right after so
    // that later commands do not fill their error output with loader lines. The loader writes to
    // standard error, so the returned text mixes its lines with the program's own.
    setenv("LD_DEBUG", "files", 1);
    *run = RunCommand(argv);
    unsetenv("LD_DEBUG");
    return run->errors;
}

TEST_F(ContainerChoices, LibavformatIsLoadedForMp4AndMatroskaOnly) {
    CommandResult run;
    const std::string avi = LoadedFiles(ConvertArgs(Call("avi", "MJPG")), &run);
    ASSERT_EQ(run.exitCode, 0);
    // Guards the check below: if the loader had written nothing, the absence of libavformat would
    // prove nothing.
    ASSERT_NE(avi.find("file="), std::string::npos) << "the loader's words are not there to read";
    EXPECT_EQ(avi.find("file=libavformat"), std::string::npos);
    // Motion JPEG is used here as for the AVI above, so the container alone accounts for the
    // difference.
    for (const char* format : {"mp4", "mkv"}) {
        SCOPED_TRACE(format);
        const std::string loaded = LoadedFiles(ConvertArgs(Call(format, "MJPG")), &run);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_NE(loaded.find("file=libavformat"), std::string::npos);
        EXPECT_NE(loaded.find("kinoloom-libav.so"), std::string::npos);
    }
}

TEST_F(ContainerChoices, WithoutTheModuleMp4AndMatroskaSaySoAndEndWithStatus1) {
    const fs::path program = MirrorProgram(KINOLOOM_PROGRAM, scratch / "program");
    // An empty path means that the copy could not be made. Going on would turn the removal below
    // into one of a bare file name in the current folder.
    ASSERT_FALSE(program.empty());
    // The module is taken from beside the copy, so the built program keeps its own for the other
    // tests.
    fs::remove(program.parent_path() / "kinoloom-libav.so");
    for (const char* format : {"mp4", "mkv"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = ConvertArgs(Call(format, "MJPG"));
        // The first word is the program to run, so this sends the same command to the copy without
        // the module.
        args[0] = program.string();
        const CommandResult run = RunCommand(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find("libavcodec module"), std::string::npos) << run.errors;
        // The missing module has to be noticed before the output folder is made.
        EXPECT_FALSE(fs::exists(output));
    }
    // AVI comes last because its run succeeds and makes the output folder, which the rows above
    // require to be absent.
    std::vector<std::string> avi = ConvertArgs(Call("avi", "MJPG"));
    avi[0] = program.string();
    EXPECT_EQ(RunCommand(avi).exitCode, 0) << "AVI with Motion JPEG needs no module";
}

} // namespace
