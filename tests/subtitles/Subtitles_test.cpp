// Kinoloom.srt from a real run, read back with ffprobe and ffmpeg.
#include "support/ProgramCopy.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// The program from a folder of this test's own, so what it writes beside itself stays there.
const std::string& Program() {
    // A static local, so the copy is made on the first call and shared by the later tests of this
    // process.
    static const std::string program = ProgramCopy(KINOLOOM_PROGRAM);
    return program;
}

// A cue's span in milliseconds from the start of the video.
struct Cue {
    long startMs;
    long endMs;
};

// What ffprobe reads from the subtitle file: each packet's start and duration.
std::vector<Cue> ProbedCues(const std::string& path) {
    // A probe that fails yields no lines and so no cues; callers check the count before they index
    // the result.
    const CommandResult probe = RunCommand(
        {"ffprobe", "-v", "error", "-show_entries", "packet=pts,duration", "-of", "csv=p=0", path});
    std::vector<Cue> cues;
    std::istringstream lines(probe.output);
    std::string line;
    while (std::getline(lines, line)) {
        long pts = 0;
        long duration = 0;
        // Lines without two numbers are skipped. ffprobe gives a duration, so the end is worked
        // out as start plus duration.
        if (std::sscanf(line.c_str(), "%ld,%ld", &pts, &duration) == 2) {
            cues.push_back({pts, pts + duration});
        }
    }
    return cues;
}

// The cues' texts as ffmpeg decodes them (into plain text, one line per cue).
std::vector<std::string> DecodedTexts(const std::string& path) {
    const CommandResult decode =
        RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "srt", "-"});
    std::vector<std::string> texts;
    std::istringstream lines(decode.output);
    std::string line;
    // A blank line returns to 0. State 2 lasts until then, so a cue with two lines of text gives
    // two entries in the result.
    int state = 0; // 0 number, 1 times, 2 text
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back(); // ffmpeg ends the lines inside a cue with CR LF
        }
        if (line.empty()) {
            state = 0;
        } else if (state == 0) {
            state = 1;
        } else if (state == 1) {
            state = 2;
        } else {
            texts.push_back(line);
        }
    }
    return texts;
}

// Names that start with a point, which is where a subtitle file left unpublished would show up.
std::vector<std::string> HiddenFiles(const std::string& folder) {
    std::vector<std::string> names = FolderNames(folder);
    std::erase_if(names, [](const std::string& name) { return name[0] != '.'; });
    return names;
}

// Runs the real program on pictures in a scratch folder. A test fills the pictures folder, calls
// Convert with its options, and then examines the subtitle file and sometimes the video beside it.
class SubtitlesRun : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(pictures.c_str(), 0755);
        mkdir(output.c_str(), 0755);
        // Set in the test process for the programs it starts to inherit, so they do not use the
        // user's own data folder.
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    }
    // The settings file is always named but need not exist; only a test that wants stored values
    // writes it.
    CommandResult Convert(std::vector<std::string> extra) {
        std::vector<std::string> args = {Program(),    "convert", pictures,  "--output", output,
                                         "--settings", settings,  "--codec", "MJPG"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCommand(args);
    }

    ScratchFolder scratch;
    // These paths build on scratch, and subtitles on output, so the order of declaration matters.
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "out";
    std::string settings = scratch / "kinoloom.ini";
    std::string subtitles = output + "/Kinoloom.srt";
};

TEST_F(SubtitlesRun, OneCuePerWrittenFrameFromItsStartToTheNextFramesStart) {
    // The names hold a letter outside ASCII, so UTF-8 is followed from the folder through the
    // subtitle file to the decoder.
    const std::vector<std::string> names = MakePictures(pictures, 7, 64, 48, "Bild_ä_");
    const CommandResult run = Convert({"--fps", "3", "--sort", "name", "--subtitles"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    const std::vector<Cue> cues = ProbedCues(subtitles);
    ASSERT_EQ(cues.size(), 7u) << ReadTextFile(subtitles);
    // (i * 2000 + 3) / 6 is i * 1000 / 3 rounded in whole numbers: i = 2 gives 4003 / 6 = 667,
    // where plain division would give 666.
    for (size_t i = 0; i < cues.size(); ++i) {
        // Rounded, not truncated: frame 2 of 3 per second starts at 666.67 ms.
        const long start = static_cast<long>((i * 2000 + 3) / 6);
        const long end = static_cast<long>(((i + 1) * 2000 + 3) / 6);
        EXPECT_EQ(cues[i].startMs, start) << "cue " << i;
        EXPECT_EQ(cues[i].endMs, end) << "cue " << i;
    }
    EXPECT_EQ(ProbeValue(subtitles, "stream=codec_name"), "subrip");

    std::vector<std::string> expected;
    // MakePictures returns paths while the cues hold file names, so each is cut after its last
    // slash.
    for (const std::string& path : names) {
        expected.push_back(path.substr(path.rfind('/') + 1));
    }
    EXPECT_EQ(DecodedTexts(subtitles), expected);
    EXPECT_TRUE(HiddenFiles(output).empty());
}

TEST_F(SubtitlesRun, NamesOnlyTheFramesThatWereWritten) {
    // Three pictures of one colour: with a difference threshold only the first is written.
    MakePicture(pictures + "/a.jpg", 64, 48, "red");
    // b repeats a and is left out. d is a copy of a as well, but it follows c, which differs, so
    // it is kept.
    CopyFile(pictures + "/a.jpg", pictures + "/b.jpg");
    MakePicture(pictures + "/c.jpg", 64, 48, "blue");
    CopyFile(pictures + "/a.jpg", pictures + "/d.jpg");
    const CommandResult run =
        Convert({"--fps", "5", "--sort", "name", "--difference", "10", "--subtitles"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(DecodedTexts(subtitles), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg"}));
    const std::vector<Cue> cues = ProbedCues(subtitles);
    ASSERT_EQ(cues.size(), 3u);
    // The third written frame starts at 2 * 200 = 400 ms. If the left-out picture took up time, d
    // would start at 600.
    EXPECT_EQ(cues[2].startMs, 400);
    EXPECT_EQ(cues[2].endMs, 600);
    // The video must hold as many frames as there are cues, or the names would drift from the
    // pictures.
    EXPECT_EQ(DecodedFrameCount(output + "/Kinoloom.avi"), 3);
}

TEST_F(SubtitlesRun, SayWhenEachPictureWasTakenWhenThatIsTheOrder) {
    MakePicture(pictures + "/a.jpg", 64, 48, "red");
    MakePicture(pictures + "/b.jpg", 64, 48, "green");
    MakePicture(pictures + "/c.jpg", 64, 48, "blue");
    // Returns nothing because ASSERT_EQ needs a void function; a failure in it leaves only the
    // lambda, not the test.
    const auto tag = [](const std::string& path, const std::string& when, const std::string& sub) {
        std::vector<std::string> args = {"exiftool", "-q", "-overwrite_original",
                                         "-DateTimeOriginal=" + when, path};
        if (!sub.empty()) {
            // Inserted before the last argument, so the path stays at the end.
            args.insert(args.end() - 1, "-SubSecTimeOriginal=" + sub);
        }
        ASSERT_EQ(RunCommand(args).exitCode, 0) << path;
    };
    // Capture order is c, b, a, the reverse of name order, so sorting by name cannot pass by
    // chance.
    tag(pictures + "/a.jpg", "2021:03:04 05:06:08", "");
    tag(pictures + "/b.jpg", "2021:03:04 05:06:07", "6");
    tag(pictures + "/c.jpg", "2021:03:04 05:06:07", "50"); // .50 comes before .6
    const CommandResult run = Convert({"--sort", "taken", "--subtitles"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Looks at the raw file, because DecodedTexts loses the borders between cues: name and time
    // must be two lines of one cue, closed by a blank line.
    EXPECT_NE(ReadTextFile(subtitles).find("c.jpg\n2021-03-04 05:06:07.50\n\n"), std::string::npos);
    EXPECT_EQ(DecodedTexts(subtitles),
              (std::vector<std::string>{"c.jpg", "2021-03-04 05:06:07.50", "b.jpg",
                                        "2021-03-04 05:06:07.6", "a.jpg", "2021-03-04 05:06:08"}));

    // In any other order the cue holds the name alone.
    const CommandResult byName = Convert({"--sort", "name", "--subtitles"});
    // This run writes to the same output folder, so its subtitle file replaces the one just
    // checked.
    ASSERT_EQ(byName.exitCode, 0) << byName.errors;
    EXPECT_EQ(DecodedTexts(subtitles), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(SubtitlesRun, ComeFromTheSettingsFileAndAreIndependentOfTheTextStream) {
    MakePictures(pictures, 3);
    // No option asks for subtitles below, so the stored value alone turns them on.
    WriteTextFile(settings, SettingsText({"WriteSubtitles=1"}));
    const CommandResult run = Convert({});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ProbedCues(subtitles).size(), 3u);
    // The subtitle file does not bring a text stream into the video; the next test checks the
    // opposite case.
    EXPECT_TRUE(TextSamplePositions(output + "/Kinoloom.avi").empty());
}

TEST_F(SubtitlesRun, AreNotWrittenUnlessAsked) {
    MakePictures(pictures, 3);
    // --file-names puts the names into the video's text stream, one for each of the three frames,
    // and must not create a subtitle file.
    const CommandResult run = Convert({"--file-names"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(FileExists(subtitles));
    EXPECT_EQ(TextSamplePositions(output + "/Kinoloom.avi").size(), 3u);
}

TEST_F(SubtitlesRun, NeverWriteThroughALinkAtTheirName) {
    MakePictures(pictures, 2);
    WriteTextFile(scratch / "precious.txt", "keep me");
    // The link stands at the exact name the run will publish, so writing through it would change
    // precious.txt.
    ASSERT_EQ(symlink((scratch / "precious.txt").c_str(), subtitles.c_str()), 0);
    const CommandResult run = Convert({"--subtitles"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ReadTextFile(scratch / "precious.txt"), "keep me");
    struct stat info {};
    // lstat does not follow links, so this shows that the link itself was replaced by a regular
    // file.
    ASSERT_EQ(lstat(subtitles.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ProbedCues(subtitles).size(), 2u);
}

// Kinoloom.srt belongs to the folder's latest video: a new video made without subtitles,
// of any container, takes the earlier video's file with it (and the summary says so),
// while a run that makes no video, and a file of that name that is not ours, leave it.
TEST_F(SubtitlesRun, GoWhenANewVideoWithoutThemReplacesTheirs) {
    MakePictures(pictures, 3);
    ASSERT_EQ(Convert({"--subtitles"}).exitCode, 0);
    ASSERT_TRUE(FileExists(subtitles));
    const std::string ours = ReadTextFile(subtitles);

    // No video: every picture fails, so the earlier video and its subtitles stay.
    const std::string bad = scratch / "bad";
    mkdir(bad.c_str(), 0755);
    WriteTextFile(bad + "/x.jpg", "not a picture");
    const CommandResult failed = RunCommand({Program(), "convert", bad, "--output", output,
                                             "--settings", settings, "--codec", "MJPG"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(ReadTextFile(subtitles), ours);

    // The new video is the folder's latest whatever its container.
    const CommandResult replaced = Convert({"--format", "mkv"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.errors;
    EXPECT_TRUE(FileExists(output + "/Kinoloom.mkv"));
    EXPECT_FALSE(FileExists(subtitles));
    EXPECT_NE(replaced.output.find("Removed the previous video's subtitle file: " + subtitles + "\n"),
              std::string::npos)
        << replaced.output;

    // Someone's own file under the name is not ours to remove.
    const std::string theirs = "1\n00:00:01,000 --> 00:00:04,000\nOur holiday\n\n";
    WriteTextFile(subtitles, theirs);
    const CommandResult kept = Convert({});
    ASSERT_EQ(kept.exitCode, 0) << kept.errors;
    EXPECT_EQ(ReadTextFile(subtitles), theirs);
    EXPECT_EQ(kept.output.find("Removed"), std::string::npos) << kept.output;
}

} // namespace
