// The command-line mode, through the real program.
#include "support/ProgramCopy.h"
#include "support/TestData.h"
#include "support/TestTools.h"
#include "support/WaitFor.h"

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The program from a folder of this test's own, so what it writes beside itself stays there.
const std::string& Program() {
    // The copy is made on the first call and kept for the life of the test process, so the tests
    // share one program path. A file the program writes beside itself therefore outlasts the test
    // that caused it.
    static const std::string program = ProgramCopy(KINOLOOM_PROGRAM);
    return program;
}

// Trailing newlines are dropped first, so "a\nb\n\n" gives "b" and not an empty line. For text of
// a single line rfind returns npos, and npos + 1 wraps to 0, which makes the whole text the
// result.
std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

// Googletest builds a new fixture for each test, so the folders and the settings path are not
// shared between tests. SetUp makes the two folders but no settings file; a test that needs stored
// values writes them itself before it starts the program.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        mkdir(output.c_str(), 0755);
        // Set in the test process and inherited by the program it starts, so per-user data goes to
        // the scratch folder and not to the home folder of whoever runs the tests. The check for
        // data/Trash depends on this path.
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    }
    CommandResult Kinoloom(std::vector<std::string> args) {
        // The vector is taken by value, so putting the program path in front as the first argument
        // leaves the caller's list alone.
        args.insert(args.begin(), Program());
        return RunCommand(args);
    }

    // Members are initialised in the order they are declared, and the three paths below are built
    // from this one, so it has to stay first.
    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out";
    std::string settings = scratch / "kinoloom.ini";
};

TEST_F(CommandLineTest, ConvertsAFolderWithoutTouchingTheSettingsFile) {
    MakePictures(pictures, 5);
    // The stored values differ from the options on purpose: 3 frames a second against --fps 7, and
    // /nowhere against a real folder. The results below then show that the options won, and the
    // kept text shows that they were not written back.
    const std::string before =
        SettingsText({"JPGPath=/nowhere", "FramesPerSec=3", "RememberCodec=0"}, {"fccHandler=0"});
    WriteTextFile(settings, before);
    const CommandResult run = Kinoloom({"convert", pictures, "--output", output, "--settings",
                                        settings, "--fps", "7", "--codec", "MJPG", "--quality",
                                        "60", "--file-names", "--sort", "name", "--keep-temp"});

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string video = output + "/Kinoloom.avi";
    EXPECT_EQ(LastLine(run.output),
              "Finished: 5 frames written, 0 left out, 0 failed; video: " + video);
    EXPECT_EQ(DecodedFrameCount(video), 5);
    EXPECT_EQ(ProbeValue(video, "stream=codec_name", "v:0"), "mjpeg");
    // 7/1 comes from --fps; the stored rate would have given 3/1.
    EXPECT_EQ(ProbeValue(video, "stream=avg_frame_rate", "v:0"), "7/1");
    EXPECT_EQ(TextSamplePositions(video).size(), 5u);
    // The bitmap is still there because of --keep-temp. The next test runs without that option and
    // expects it to be gone.
    EXPECT_TRUE(FileExists(output + "/Kinoloom.bmp"));
    EXPECT_EQ(ReadTextFile(settings), before);
}

TEST_F(CommandLineTest, UsesTheRememberedCompressorWithoutCodecOption) {
    MakePictures(pictures, 3);
    WriteTextFile(settings, SettingsText({"JPGPath=" + pictures, "OutputPath=" + output},
                                         {"fccType=1935960438", "fccHandler=541215044",
                                          "dwQuality=10000", "dwFlags=8"}));
    // Neither folder is given here, so both must come from JPGPath and OutputPath, and the
    // compressor from the stored handler.
    const CommandResult run = Kinoloom({"convert", "--settings", settings});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.avi", "stream=codec_name", "v:0"), "rawvideo");
    EXPECT_FALSE(FileExists(output + "/Kinoloom.bmp")); // deleted
    // The bitmap is removed outright and not moved to the trash, which would have appeared under
    // the XDG_DATA_HOME that SetUp chose.
    EXPECT_FALSE(FileExists(scratch / "data/Trash"));
}

TEST_F(CommandLineTest, WithoutAPictureFolderExplainsAndFails) {
    WriteTextFile(settings, SettingsText({"OutputPath=" + output}));
    const CommandResult run = Kinoloom({"convert", "--settings", settings});
    EXPECT_NE(run.exitCode, 0);
    // The search is case-sensitive: the error output has a small "no" here, while the log checked
    // in a later test begins the same message with a capital.
    EXPECT_NE(run.errors.find("no picture folder is set"), std::string::npos) << run.errors;
    EXPECT_FALSE(FileExists(output + "/Kinoloom.avi"));
}

TEST_F(CommandLineTest, EmptyFolderFailsWithTheRunsMessage) {
    const CommandResult run =
        Kinoloom({"convert", pictures, "--output", output, "--settings", settings});
    // Exit code 1 stands for a run that failed; a command line that is refused gives 2, as
    // WrongCommandLinesAreRefused checks.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("There are no JPGs to process."), std::string::npos) << run.errors;
    EXPECT_EQ(LastLine(run.output),
              "Failed: 0 frames written, 0 left out, 0 failed; no video was written");
}

TEST_F(CommandLineTest, TheEndSummaryNamesThePicturesEvenThroughAPipe) {
    // Standard output is a pipe here, as under cron or in a script.
    MakePictures(pictures, 3);
    // Two of the three pictures are replaced, img001 by a file that is no JPEG and img002 by a
    // 16x16 one. That leaves img000 as the one frame to write, and sorting by name puts it first,
    // so 64x48 is the size img002 is compared with.
    CopyFile(TestDataDir() + "/variety/19_not_jpeg_png__jpg-size-6x6.jpg",
             pictures + "/img001.jpg");
    MakePicture(pictures + "/img002.jpg", 16, 16);
    const CommandResult run =
        Kinoloom({"convert", pictures, "--output", output, "--settings", settings, "--sort", "name",
                  "--codec", "uncompressed", "--log"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The summary keeps identical pictures and those of another size apart (0 and 1), while the
    // last line adds them up as "1 left out". One failed picture among good ones still ends with
    // exit code 0.
    EXPECT_NE(run.output.find("Summary: 1 written, 0 left out as identical, 1 of another size, "
                              "1 failed, 0 kept with a warning\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("  failed: img001.jpg ("), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  another size: img002.jpg (16x16, not 64x48)"), std::string::npos)
        << run.output;
    // --log names no file, so the program picks the place; the slash checks that it prints the
    // full path.
    EXPECT_NE(run.output.find("\nRun log: /"), std::string::npos) << run.output;
    EXPECT_EQ(LastLine(run.output), "Finished: 1 frames written, 1 left out, 1 failed; video: " +
                                        output + "/Kinoloom.avi");
}

TEST_F(CommandLineTest, TheEndSummaryNamesAPictureKeptWithAWarning) {
    CopyFile(TestDataDir() + "/variety/21_warning_extraneous_bytes__junk_jpeg_header.jpg",
             pictures + "/junk.jpg");
    const CommandResult run = Kinoloom({"convert", pictures, "--output", output, "--settings",
                                        settings, "--codec", "uncompressed"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // A picture with a decoder warning counts as written and not as failed, so the exit code stays
    // 0 and the warning text is quoted after the file name.
    EXPECT_NE(run.output.find("0 failed, 1 kept with a warning"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  kept with a warning: junk.jpg (Corrupt JPEG data: 5 extraneous "
                              "bytes before marker 0xdb)"),
              std::string::npos)
        << run.output;
}

TEST_F(CommandLineTest, AllBadPicturesMakeNoVideoCountTheFailuresAndExitOne) {
    // The same undecodable file goes in under two names, so the count of 2 shows that the run goes
    // on after the first failure instead of stopping there.
    for (const char* name : {"a.jpg", "b.jpg"}) {
        CopyFile(TestDataDir() + "/variety/20_not_jpeg_empty__empty.jpg", pictures + "/" + name);
    }
    // A video of an earlier run stays as it was.
    const std::string earlier = output + "/Kinoloom.avi";
    // Plain text is enough here, since it is compared as text afterwards. It would be lost if the
    // run opened or emptied its output file before it had a picture to write.
    WriteTextFile(earlier, "an earlier video");
    const std::string log = scratch / "why.log";
    const CommandResult run = Kinoloom({"convert", pictures, "--output", output, "--settings",
                                        settings, "--codec", "uncompressed", "--log-file", log});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("  failed: a.jpg"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  failed: b.jpg"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Run log: " + log), std::string::npos) << run.output;
    EXPECT_EQ(LastLine(run.output),
              "Failed: 0 frames written, 0 left out, 2 failed; no video was written");
    EXPECT_EQ(ReadTextFile(earlier), "an earlier video");
    // The run could not start, and its log says what it saw and why.
    const std::string written = ReadTextFile(log);
    // Picture lines in the log end in CR LF, so including it in the search also checks that
    // nothing follows the name on its line.
    EXPECT_NE(written.find("a.jpg\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("b.jpg\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("No picture could be decoded, so no video was made."), std::string::npos)
        << written;
}

TEST_F(CommandLineTest, AnEmptyFolderStillLeavesTheLogThatWasAskedFor) {
    const std::string log = scratch / "empty.log";
    const CommandResult run = Kinoloom(
        {"convert", pictures, "--output", output, "--settings", settings, "--log-file", log});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(ReadTextFile(log).find("There are no JPGs to process."), std::string::npos);
}

// Refused before the run begins, a run still leaves the log it was asked for (by
// --log-file or by CreateLogFile), and the log says why it did not start.
TEST_F(CommandLineTest, ARunRefusedBeforeItStartsStillLeavesTheLogThatWasAskedFor) {
    const std::string missing = scratch / "no such folder";
    // Where the log goes when CreateLogFile=1 asks for it and no --log-file is given. As the
    // program copy is shared, so is this file.
    const std::string besideProgram = Program() + ".log";
    struct Case {
        const char* what;
        std::vector<std::string> config;
        std::vector<std::string> folder; // the picture folder argument, if any
        std::string why;
    };
    // The first case stores a folder that exists and passes one that does not, so the refusal also
    // shows that the argument outranks JPGPath. The second passes no folder and stores an empty
    // one, which leaves nothing to fall back on.
    const Case cases[] = {
        {"missing folder", {"JPGPath=" + pictures}, {missing},
         "the picture folder " + missing + " does not exist"},
        {"no folder set", {"JPGPath="}, {}, "No picture folder is set."},
    };
    for (const Case& c : cases) {
        for (const bool byOption : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (byOption ? ", --log-file" : ", CreateLogFile=1"));
            std::vector<std::string> config = c.config;
            // Just one of the two ways to ask for a log is switched on in a round, so a log that
            // appears can be put down to that way alone.
            config.push_back(byOption ? "CreateLogFile=0" : "CreateLogFile=1");
            WriteTextFile(settings, SettingsText(config, {}));
            const std::string log = byOption ? std::string(scratch / "refused.log") : besideProgram;
            // Both cases use the same two log paths. Without this a log from the round before
            // would satisfy the FileExists check. Removing a file that is not there is no error.
            std::filesystem::remove(log);
            std::vector<std::string> args = {"convert"};
            args.insert(args.end(), c.folder.begin(), c.folder.end());
            args.insert(args.end(), {"--output", output, "--settings", settings});
            if (byOption) {
                args.insert(args.end(), {"--log-file", log});
            }
            const CommandResult run = Kinoloom(args);
            // The command line itself is well formed, so this counts as a failed run with code 1
            // and not as a usage error with code 2.
            EXPECT_EQ(run.exitCode, 1) << run.errors;
            ASSERT_TRUE(FileExists(log)) << run.errors;
            // The newline in the search makes the reason the end of its log line, so a longer
            // message that merely starts the same way does not pass.
            EXPECT_NE(ReadTextFile(log).find(c.why + "\n"), std::string::npos) << ReadTextFile(log);
        }
    }
}

TEST_F(CommandLineTest, WrongCommandLinesAreRefused) {
    // The first entry spells out its type because the element type of the braced list is deduced
    // from it; the bare braces after it give none. Several entries sit just outside a limit: --fps
    // 0 and 1001 on either side of 1 to 1000, --quality 101 just past 100.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"convert", "--bogus"},
                                                 {"convert", "--fps", "0"},
                                                 {"convert", "--sort", "size"},
                                                 {"convert", "--quality", "101"},
                                                 {"convert", pictures, "--codec", "ZZZZ"},
                                                 {"convert", "--fps", "1001"},
                                                 {"convert", "--fps", "-3"},
                                                 {"convert", "--fps"},
                                                 {"convert", "--jobs", "0"},
                                                 {"convert", "--decoder", "foo"},
                                                 {"convert", "--decoder-time-limit", "0"},
                                                 {"convert", "--decoder-time-limit", "3601"},
                                                 {"convert", "--orientation", "sideways"},
                                                 {"convert", "--warnings", "ignore"},
                                                 {"convert", "--grayscale", "drop"},
                                                 {"convert", "--max-files", "0"},
                                                 {"convert", "--difference", "442"},
                                                 {"convert", pictures, output},
                                                 {"convert", "--size", "0x0"},
                                                 {"convert", "--size", "1920x"},
                                                 {"convert", "--size", "1e9x2"},
                                                 {"convert", "--size", "-1920"},
                                                 {"convert", "--memory", "1"},
                                                 {"convert", "--fit", "round"},
                                                 {"convert", "--other-sizes", "grow"},
                                                 {"convert", "--format", "webm"},
                                                 {"codecs", "--width"}}) {
        const CommandResult run = Kinoloom(args);
        std::string line;
        for (const std::string& arg : args) {
            line += arg + " ";
        }
        // A refusal has its own exit code, says why on the error output and leaves standard output
        // empty, so a script that reads the output gets nothing to mistake for a result.
        EXPECT_EQ(run.exitCode, 2) << line;
        EXPECT_FALSE(run.errors.empty()) << line;
        EXPECT_TRUE(run.output.empty()) << line;
        EXPECT_FALSE(FileExists(output + "/Kinoloom.avi")) << line;
    }
    const CommandResult fps = Kinoloom({"convert", "--fps", "0"});
    EXPECT_NE(fps.errors.find("1 to 1000"), std::string::npos) << fps.errors;
    // Each refusal's first line names the option and what it takes.
    const std::pair<std::vector<std::string>, std::string> named[] = {
        {{"convert", "--size", "1e9x2"}, "16 to 16384"},
        {{"convert", "--memory", "1"}, "64 to "},
        {{"convert", "--fit", "round"}, "letterbox, crop, stretch"},
        {{"convert", "--format", "webm"}, "avi, mp4, mkv"},
    };
    // The option is looked up as args[1], so a new row must keep it directly after the command. If
    // the error text has no newline, substr takes all of it as the first line.
    for (const auto& [args, range] : named) {
        const CommandResult run = Kinoloom(args);
        const std::string firstLine = run.errors.substr(0, run.errors.find('\n'));
        EXPECT_NE(firstLine.find(args[1]), std::string::npos) << run.errors;
        EXPECT_NE(firstLine.find(range), std::string::npos) << run.errors;
    }
}

// The one frame-rate limit is the same in --help, on the option's own line.
TEST_F(CommandLineTest, HelpShowsEachOptionsRangeOnItsOwnLine) {
    const CommandResult help = Kinoloom({"convert", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Finds the help line that starts with two spaces and the option. The space after the option
    // keeps "--decoder" from matching "--decoder-time-limit". With the newline before the line at
    // 10 and the next one at 40, it returns the 29 characters from 11 on. An option that is not
    // listed gives an empty string, in which no range is found.
    auto lineOf = [&](const std::string& option) {
        const size_t at = help.output.find("\n  " + option + " ");
        if (at == std::string::npos) {
            return std::string();
        }
        return help.output.substr(at + 1, help.output.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(lineOf("--fps").find("1 to 1000"), std::string::npos) << lineOf("--fps");
    EXPECT_NE(lineOf("--quality").find("1 to 100"), std::string::npos);
    for (const char* option :
         {"--orientation", "--warnings", "--grayscale", "--subtitles", "--pattern", "--decoder",
          "--decoder-time-limit", "--jobs", "--log-file", "--sort"}) {
        EXPECT_NE(help.output.find(std::string("\n  ") + option), std::string::npos) << option;
    }
    EXPECT_NE(help.output.find("natural"), std::string::npos);
    EXPECT_NE(help.output.find("taken"), std::string::npos);
}

TEST_F(CommandLineTest, DoubleDashEndsTheOptionsSoAFolderMayStartWithADash) {
    const std::string dashed = scratch / "-x";
    ASSERT_EQ(mkdir(dashed.c_str(), 0755), 0);
    MakePictures(dashed, 2);
    // The folder has to be passed as the bare name -x, because a full path would start with a
    // slash and prove nothing. The program inherits this working directory and so finds the name
    // relative to it.
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    const CommandResult refused = Kinoloom({"convert", "--settings", settings, "-x"});
    EXPECT_EQ(refused.exitCode, 2) << "without --, -x is an option";
    const CommandResult run = Kinoloom({"convert", "--settings", settings, "--output", output,
                                        "--codec", "uncompressed", "--", "-x"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 2);
}

// File names are bytes: a folder whose name is no valid UTF-8 is found as it was given.
TEST_F(CommandLineTest, FoldersWhoseNamesAreNotTextAreTakenAsGiven) {
    // The byte E9 opens a multi-byte sequence in UTF-8 and nothing valid follows it, so neither
    // name is valid text. The output folder is not made here: the program has to create it under
    // exactly these bytes. The --output=value spelling is used on the way.
    const std::string folder = scratch / "caf\xe9";
    const std::string videos = scratch / "vid\xe9os";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    MakePictures(folder, 2);
    const CommandResult run = Kinoloom({"convert", "--settings", settings, "--output=" + videos,
                                        "--codec", "uncompressed", folder});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(DecodedFrameCount(videos + "/Kinoloom.avi"), 2);
}

TEST_F(CommandLineTest, AStoredValueThatCannotWorkIsNamedAndReplaced) {
    MakePictures(pictures, 2);
    WriteTextFile(settings, "[Config]\nFramesPerSec=0\nDecoder=foo\nMaxFiles=-1\n");
    const CommandResult run = Kinoloom({"convert", pictures, "--settings", settings, "--output",
                                        output, "--codec", "uncompressed"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    for (const char* named : {"FramesPerSec=0", "Decoder=foo", "MaxFiles=-1"}) {
        // Looks for the stored value once and then again from just after it, so a second mention
        // fails the test. If the first search finds nothing, at + 1 wraps to 0 and the second
        // simply finds nothing too.
        const size_t at = run.errors.find(named);
        EXPECT_NE(at, std::string::npos) << named << ": " << run.errors;
        EXPECT_EQ(run.errors.find(named, at + 1), std::string::npos) << "one line: " << named;
    }
    // The rate that replaces the stored 0 is 5 frames a second.
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.avi", "stream=avg_frame_rate", "v:0"), "5/1");
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 2);
}

TEST_F(CommandLineTest, HelpVersionCodecsAndSysinfo) {
    const CommandResult help = Kinoloom({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--output", "--pattern", "--sort", "--fps", "--difference",
                               "--codec", "--quality", "--file-names", "--log", "--keep-temp",
                               "--max-files", "--settings", "codecs", "sysinfo", "--version"}) {
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
    const CommandResult version = Kinoloom({"--version"});
    // rfind with position 0 can match at the very start alone, which makes this a test for a
    // prefix.
    EXPECT_EQ(version.output.rfind("Kinoloom ", 0), 0u) << version.output;

    const CommandResult codecs = Kinoloom({"codecs", "--width", "64", "--height", "48"});
    EXPECT_EQ(codecs.exitCode, 0);
    EXPECT_NE(codecs.output.find("DIB "), std::string::npos);
    EXPECT_NE(codecs.output.find("MJPG"), std::string::npos) << codecs.output;

    const CommandResult sysinfo = Kinoloom({"sysinfo"});
    EXPECT_EQ(sysinfo.exitCode, 0);
    // The last line sysinfo prints is the path of a file, and that file must exist.
    EXPECT_TRUE(FileExists(LastLine(sysinfo.output))) << sysinfo.output;
}

TEST_F(CommandLineTest, TerminateStopsAfterThePictureAndLeavesACompleteVideo) {
    // 450 pictures: the sequence three times over.
    const std::string sequence = TestDataDir() + "/sequence";
    DIR* folder = opendir(sequence.c_str());
    ASSERT_NE(folder, nullptr);
    int total = 0;
    for (dirent* entry; (entry = readdir(folder));) {
        const std::string name = entry->d_name;
        // The length test comes first so that compare does not start before the beginning of short
        // names such as "." and "..".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) {
            for (int copy = 0; copy < 3; ++copy) {
                // Links save copying the pictures. The copy number in front keeps the three names
                // apart, as in "0name.jpg" and "1name.jpg", and sorting by name then plays the
                // sequence through once per copy.
                symlink((sequence + "/" + name).c_str(),
                        (pictures + "/" + std::to_string(copy) + name).c_str());
                ++total;
            }
        }
    }
    closedir(folder);
    // The child decoder: slow enough that the stop comes while pictures are left.
    WriteTextFile(settings, SettingsText({"Decoder=djpeg"}));

    std::vector<std::string> args = {Program(), "convert",    pictures,      "--output",
                                     output,    "--settings", settings,      "--sort",
                                     "name",    "--codec",    "uncompressed"};
    // Started without waiting for its end, which Kinoloom() cannot do, because the signal has to
    // arrive while the run is under way.
    RunningProgram run(args);
    ASSERT_TRUE(run.started());

    // Once the first pictures are through, ask it to stop.
    EXPECT_TRUE(WaitFor([&] { return FileExists(output + "/Kinoloom.avi"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.signal(SIGTERM);
    std::string printed;
    const int status = run.finish(&printed);

    // SIGTERM kills a program that does not handle it, and WIFEXITED would then be false. A normal
    // exit with code 0 shows that the program caught the signal and finished by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(LastLine(printed).rfind("Stopped: ", 0), 0u) << printed;
    // "Stopped: " is 9 characters long, so atoi starts at the number: "Stopped: 37 frames" would
    // give 37. The decoded frames are then held against this count, which shows that the video was
    // closed properly and not cut off.
    const int written = std::atoi(LastLine(printed).c_str() + 9);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, total);
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), written);
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.avi", "format_tags=subject"), "Kinoloom");
}

} // namespace

namespace {

// Reads in pieces of up to 64 KiB and keeps zero bytes, so videos and pictures can be compared
// whole. A file that cannot be opened gives an empty string, so a caller comparing two files must
// also check that they are not empty.
std::string FileBytes(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// Frames compressed on one encoder thread or on several make the very same file, which
// ffmpeg decodes whole: intra-only compressors in parallel, temporal ones and the
// uncompressed frames in order. An odd picture size takes the encoders' edge paths.
TEST_F(CommandLineTest, OneJobAndManyWriteTheSameVideo) {
    // 227 and 149 leave 3 and 5 over when divided by 8, so the blocks at the right and bottom
    // edges are partly filled. 23 pictures do not divide evenly among 7 jobs either.
    MakePictures(pictures, 23, 227, 149);
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));
    for (const char* codec : {"MJPG", "FFV1", "HFYU", "MPNG", "FMP4", "uncompressed"}) {
        SCOPED_TRACE(codec);
        std::string videos[2];
        int slot = 0;
        for (const char* jobs : {"1", "7"}) {
            // A folder for each codec and job count, such as MJPG-1 and MJPG-7, keeps the second
            // video from replacing the first.
            const std::string folder = output + "/" + codec + "-" + jobs;
            mkdir(folder.c_str(), 0755);
            const CommandResult run =
                Kinoloom({"convert", pictures, "--output", folder, "--settings", settings,
                          "--codec", codec, "--jobs", jobs, "--file-names", "--sort", "name"});
            ASSERT_EQ(run.exitCode, 0) << run.errors;
            const std::string video = folder + "/Kinoloom.avi";
            EXPECT_EQ(DecodedFrameCount(video), 23);
            EXPECT_EQ(TextSamplePositions(video).size(), 23u);
            videos[slot++] = FileBytes(video);
        }
        // Two unreadable files would both be empty and so count as equal; this rules that out.
        EXPECT_FALSE(videos[0].empty());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files in full when they
        // differ.
        EXPECT_TRUE(videos[0] == videos[1]) << "the files differ";
    }
}

// What `codecs` offers at a size is what converts at that size.
TEST_F(CommandLineTest, CodecsOffersACompressorOnlyAtSizesItTakes) {
    // Lists the codecs for one size and returns "yes", "no" or "missing" for the row that starts
    // with the code. Telling "missing" from "no" matters: a compressor that is not listed must not
    // pass for one that is listed and refuses the size.
    const auto accepts = [this](const char* width, const char* height, const std::string& code) {
        const CommandResult listed = Kinoloom({"codecs", "--width", width, "--height", height});
        const size_t at = listed.output.find("\n" + code + " ");
        if (at == std::string::npos)
            return std::string("missing");
        const std::string line =
            listed.output.substr(at + 1, listed.output.find('\n', at + 1) - at - 1);
        // The "accepts" column starts at the 17th character.
        return line.size() > 19 && line.substr(16, 3) == "yes" ? std::string("yes")
                                                               : std::string("no");
    };
    EXPECT_EQ(accepts("10000", "9000", "MJPG"), "yes");
    // The pairs stand on either side of a limit: FMP4 takes a width of 8191 but not 8192, and H264
    // takes 16384 but not 16386.
    EXPECT_EQ(accepts("8191", "64", "FMP4"), "yes");
    EXPECT_EQ(accepts("8192", "64", "FMP4"), "no");
    EXPECT_EQ(accepts("16384", "64", "H264"), "yes");
    EXPECT_EQ(accepts("16386", "64", "H264"), "no");
    EXPECT_EQ(accepts("30000", "30000", "DIB"), "no");
    EXPECT_EQ(accepts("20000", "20000", "DIB"), "yes");

    // Motion JPEG really converts at 10000x9000.
    MakePictures(pictures, 2, 10000, 9000);
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));
    const CommandResult run = Kinoloom({"convert", pictures, "--output", output, "--settings",
                                        settings, "--codec", "MJPG", "--jobs", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 2);
}

// "Motion JPEG (pictures as they are)": each baseline picture's bytes become its frame as
// they are; a progressive or a turned one is compressed again, and the log says so under
// its name. ffmpeg and mediainfo read the video as Motion JPEG.
TEST_F(CommandLineTest, CopyWritesThePicturesOwnBytesAndCompressesTheRestAgain) {
    // Square on purpose: a 64x48 picture turned a quarter would become 48x64, another size than
    // the rest, and there would be no turned frame to compare.
    const std::vector<std::string> made = MakePictures(pictures, 6, 64, 64);
    ASSERT_EQ(made.size(), 6u);
    // img002 progressive, img004 turned a quarter (still 64x64 upright).
    const std::string progressive = pictures + "/img002.jpg";
    const std::string ppm = scratch / "two.ppm";
    // The picture goes through a PPM file because cjpeg writes its result over the very file djpeg
    // has just read.
    ASSERT_EQ(RunCommand({"djpeg", "-pnm", "-outfile", ppm, progressive}).exitCode, 0);
    ASSERT_EQ(RunCommand({"cjpeg", "-progressive", "-outfile", progressive, ppm}).exitCode, 0);
    // With -n the orientation is given as its number, and -overwrite_original keeps exiftool from
    // leaving a backup beside the picture in the folder to be converted.
    ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-Orientation=6", "-n",
                          pictures + "/img004.jpg"})
                  .exitCode,
              0);
    const std::string log = scratch / "run.log";
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));
    const CommandResult run =
        Kinoloom({"convert", pictures, "--output", output, "--settings", settings, "--codec",
                  "copy", "--sort", "name", "--jobs", "3", "--log-file", log});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string video = output + "/Kinoloom.avi";
    EXPECT_EQ(DecodedFrameCount(video), 6);
    EXPECT_EQ(ProbeValue(video, "stream=codec_name", "v:0"), "mjpeg");
    // The stream carries the ordinary MJPG tag; "copy" is a way of making the frames and does not
    // show in the video as a format of its own.
    EXPECT_EQ(ProbeValue(video, "stream=codec_tag_string", "v:0"), "MJPG");
    EXPECT_EQ(RunCommand({"mediainfo", "--Inform=Video;%Format%", video}).output, "JPEG\n");

    // The frames, taken out of the file as they are stored.
    const auto frames = StoredFrames(video, scratch / "frames");
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 6u);
    for (int i = 0; i < 6; ++i) {
        char picture[64];
        std::snprintf(picture, sizeof picture, "/img%03d.jpg", i);
        const std::string& frame = (*frames)[static_cast<size_t>(i)];
        // Pictures 0, 1, 3 and 5 must match byte for byte, and 2 and 4 must not. The comparison
        // works both ways, so copying the progressive or the turned picture unchanged fails as
        // well.
        const bool copied = i != 2 && i != 4;
        EXPECT_EQ(frame == FileBytes(pictures + picture), copied) << picture;
        // Compressed again means baseline (a start-of-frame 0 marker).
        EXPECT_NE(frame.find("\xFF\xC0"), std::string::npos) << picture;
    }
    const std::string written = ReadTextFile(log);
    for (const char* name : {"img002.jpg", "img004.jpg"}) {
        const size_t at = written.find(name);
        ASSERT_NE(at, std::string::npos) << written;
        // The note must come before the next picture's name, or it would belong to that one. The
        // names are 10 characters long, so at + 10 starts the search just behind this one. A note
        // that is not found is npos, the largest value, and fails the comparison.
        const size_t note = written.find("Compressed again as baseline Motion JPEG", at);
        EXPECT_LT(note, written.find("img00", at + 10)) << name << "\n" << written;
    }
    EXPECT_NE(written.find("not copied: progressive"), std::string::npos) << written;
    EXPECT_NE(written.find("not copied: turned by its orientation"), std::string::npos);
    // A copied picture gets no such note directly under its name.
    EXPECT_EQ(written.find("img000.jpg\r\nCompressed again"), std::string::npos);
}

// The copying choice is remembered under its own code, MJPC, and comes back as copying.
TEST_F(CommandLineTest, ARememberedCopyingChoiceCopies) {
    MakePictures(pictures, 3);
    // The first letter goes into the lowest byte: 77 + 18944 + 5242880 + 1124073472 = 1129335373.
    // The settings file holds this as a decimal number.
    const unsigned copied = 'M' | 'J' << 8 | 'P' << 16 | 'C' << 24; // "MJPC"
    WriteTextFile(settings,
                  SettingsText({"RememberCodec=1"},
                               {"fccType=1935960438", "fccHandler=" + std::to_string(copied),
                                "dwQuality=7500", "dwFlags=8"}));
    // No --codec is given, so copying can come from the stored handler alone.
    const CommandResult run = Kinoloom(
        {"convert", pictures, "--output", output, "--settings", settings, "--sort", "name"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string video = output + "/Kinoloom.avi";
    EXPECT_EQ(ProbeValue(video, "stream=codec_tag_string", "v:0"), "MJPG");
    const auto frames = StoredFrames(video, scratch / "frames");
    ASSERT_TRUE(frames);
    ASSERT_FALSE(frames->empty());
    // Equal bytes are the proof of copying, since the MJPG tag would be the same had the pictures
    // been compressed again. Sorting by name makes img000 the first frame.
    EXPECT_TRUE(frames->front() == FileBytes(pictures + "/img000.jpg"));
}

} // namespace
