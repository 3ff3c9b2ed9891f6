// The desktop (Qt Widgets, Gui, Charts, Network and the dialogs) is a module beside the
// program: no command-line command but a plot maps it, the desktop program and a plot
// still work through it, and without it the command line goes on as before.
#include "support/ProgramCopy.h"
#include "support/TestTools.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs a private copy of the program as a child process and judges it from outside, by its exit
// status, its printed text and the videos or plot it leaves. The fixture gives each test its own
// pictures, output folder and program copy. Two tests go through RunWatchingLoads, which turns on
// the dynamic loader's trace for one command and searches the captured error stream for library
// names. The last test deletes the module from the copy and runs the same kinds of command without
// the trace.
constexpr const char* kModule = "kinoloom-desktop.so";

// What the dynamic loader opened while the command ran (LD_DEBUG=files).
struct Loads {
    // Its errors hold the loader's trace mixed with the program's own messages, so they are not
    // empty even after a good run.
    CommandResult run;
    // Tells an absent library from an absent trace: without it, the two flags below would be false
    // whenever the loader printed nothing.
    bool loaderSpoke = false;
    bool desktopLibraries = false; // any of Qt Widgets, Gui, Charts, Network
    bool module = false;
};

// The child inherits LD_DEBUG from this process, and the loader writes its trace to standard
// error. The variable is removed straight after, so that later children such as the video probes
// run untraced.
Loads RunWatchingLoads(const std::vector<std::string>& argv) {
    setenv("LD_DEBUG", "files", 1);
    Loads loads{RunCommand(argv)};
    unsetenv("LD_DEBUG");
    const std::string& said = loads.run.errors;
    loads.loaderSpoke = said.find("file=libQt6Core") != std::string::npos;
    for (const char* library : {"file=libQt6Widgets", "file=libQt6Gui", "file=libQt6Charts",
                                "file=libQt6Network"}) {
        // The names carry no version suffix, so "file=libQt6Gui" also matches
        // "file=libQt6Gui.so.6"; one hit among the four is enough.
        loads.desktopLibraries |= said.find(library) != std::string::npos;
    }
    // The leading slash asks for the module as the last part of a path, not just its bare name.
    loads.module = said.find(std::string("/") + kModule) != std::string::npos;
    return loads;
}

class DesktopModuleTest : public ::testing::Test {
protected:
    // The program is mirrored into the scratch folder because tests delete the module beside it or
    // write an ini file there, which must not touch the build. A failed assertion here keeps the
    // test body from running.
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        mkdir(output.c_str(), 0755);
        MakePictures(pictures, 3);
        program = MirrorProgram(KINOLOOM_PROGRAM, scratch / "program");
        ASSERT_FALSE(program.empty());
        ASSERT_TRUE(fs::exists(fs::path(program).parent_path() / kModule))
            << "the build puts the module beside the program";
    }

    // Declared first because the initialisers below build their paths from it, and members are
    // initialised in declaration order.
    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out";
    std::string settings = scratch / "kinoloom.ini";
    std::string program;
};

} // namespace

TEST_F(DesktopModuleTest, CommandLineCommandsLoadNoDesktopLibraries) {
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}));
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"--version"},
        {"codecs"},
        {"sysinfo"},
        {"analyze", pictures, "--settings", settings},
        {"convert", pictures, "--output", output, "--settings", settings, "--codec", "MJPG"},
        {"convert", pictures, "--output", output, "--settings", settings, "--codec", "FFV1"},
    };
    // Taken by value, since the program's path is put in front of the arguments.
    for (std::vector<std::string> command : commands) {
        SCOPED_TRACE(command.front());
        command.insert(command.begin(), program);
        const Loads loads = RunWatchingLoads(command);
        EXPECT_EQ(loads.run.exitCode, 0) << loads.run.errors.substr(loads.run.errors.size() - 300);
        // Must come before the two negative checks, which would pass on an empty trace.
        ASSERT_TRUE(loads.loaderSpoke) << "the loader's words are not there to read";
        EXPECT_FALSE(loads.desktopLibraries);
        EXPECT_FALSE(loads.module);
    }
    // Both conversions write to this same path, so ffv1 shows the result of the last one.
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.avi", "stream=codec_name", "v:0"), "ffv1");
}

TEST_F(DesktopModuleTest, APlotAndTheDesktopProgramWorkThroughTheModule) {
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}));
    const std::string plot = scratch / "differences.png";
    const Loads analyzed =
        RunWatchingLoads({program, "analyze", pictures, "--settings", settings, "--plot", plot});
    ASSERT_EQ(analyzed.run.exitCode, 0) << analyzed.run.errors.substr(analyzed.run.errors.size() - 300);
    EXPECT_TRUE(analyzed.module);
    EXPECT_TRUE(analyzed.desktopLibraries);
    // These eight bytes are the PNG signature; a missing or empty plot gives a shorter string and
    // fails the comparison.
    EXPECT_EQ(ReadTextFile(plot).substr(0, 8), "\x89PNG\r\n\x1a\n");

    // The desktop program with AutoRun makes the video and ends by itself.
    WriteTextFile(fs::path(program).replace_extension(".ini"),
                  SettingsText({"JPGPath=" + pictures, "OutputPath=" + output, "AutoRun=1",
                                "RememberCodec=1"},
                               {"fccType=1935960438", "fccHandler=1196444237",
                                "dwQuality=7500"}));
    // With no arguments, the pictures, output folder and codec come from the ini file named after
    // the program and lying beside it.
    const Loads desktop = RunWatchingLoads({program});
    EXPECT_EQ(desktop.run.exitCode, 0);
    EXPECT_TRUE(desktop.module);
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.avi", "stream=codec_name", "v:0"), "mjpeg");
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 3);
}

TEST_F(DesktopModuleTest, WithoutTheModuleTheCommandLineGoesOnAndTheDesktopSaysWhy) {
    fs::remove(fs::path(program).parent_path() / kModule);
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}));
    const std::string line = "kinoloom: the desktop part of the program is not installed: ";

    // Run without the loader's trace, which would share the error stream and spoil the check below
    // that the desktop's message comes first.
    const CommandResult convert = RunCommand(
        {program, "convert", pictures, "--output", output, "--settings", settings});
    EXPECT_EQ(convert.exitCode, 0) << convert.errors;
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 3);

    const CommandResult desktop = RunCommand({program});
    EXPECT_EQ(desktop.exitCode, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(desktop.errors.rfind(line, 0), 0u) << desktop.errors;
    EXPECT_NE(desktop.errors.find(kModule), std::string::npos) << desktop.errors;

    const std::string plot = scratch / "differences.png";
    const CommandResult analyzed =
        RunCommand({program, "analyze", pictures, "--settings", settings, "--plot", plot});
    // The missing plot alone turns the status to 1: the analysis itself still finishes and prints
    // its summary, as the last check shows.
    EXPECT_EQ(analyzed.exitCode, 1);
    EXPECT_NE(analyzed.errors.find(line), std::string::npos) << analyzed.errors;
    EXPECT_NE(analyzed.errors.find("kinoloom: the plot could not be written to " + plot),
              std::string::npos)
        << analyzed.errors;
    EXPECT_NE(analyzed.output.find("Analysed: 3 pictures"), std::string::npos) << analyzed.output;
}
