// `kinoloom analyze` through the real program, its counts held against `kinoloom convert`
// on the camera sequence, and its plot read back by ffprobe.
#include "support/ProgramCopy.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program from a folder of this test's own, so what it writes beside itself stays there.
const std::string& Program() {
    // The static is filled on the first call, so all tests of one process share a single copy.
    static const std::string program = ProgramCopy(KINOLOOM_PROGRAM);
    return program;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "Finished: N frames written, M left out, K failed; ..." -> {N, M, K}
std::vector<int> ConvertCounts(const std::string& output) {
    const std::vector<std::string> lines = Lines(output);
    // A count that sscanf does not reach stays -1, so output without the closing line can never
    // equal an expected set of counts.
    int written = -1, leftOut = -1, failed = -1;
    if (!lines.empty()) {
        std::sscanf(lines.back().c_str(), "Finished: %d frames written, %d left out, %d failed",
                    &written, &leftOut, &failed);
    }
    return {written, leftOut, failed};
}

// The summary: threshold -> frames kept.
std::map<int, int> SummaryCounts(const std::string& output) {
    std::map<int, int> counts;
    for (const std::string& line : Lines(output)) {
        int threshold = 0, frames = 0;
        // Both numbers must be read for a line to count, which passes over the table's rows and
        // any other text.
        if (std::sscanf(line.c_str(), "Difference %d keeps %d frames", &threshold, &frames) == 2) {
            counts[threshold] = frames;
        }
    }
    return counts;
}

// The table's rows: name -> words after the numbers.
struct Row {
    // The two measures are kept as text because the first picture shows "-" instead of a number.
    std::string name, difference, toLastKept, verdict;
};
std::vector<Row> TableRows(const std::string& output) {
    std::vector<Row> rows;
    const std::vector<std::string> lines = Lines(output);
    // Starts at 1 to pass over the heading and ends at the first blank line, so the summary after
    // the table is not read as rows.
    for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
        std::istringstream words(lines[i]);
        Row row;
        words >> row.name >> row.difference >> row.toLastKept;
        // A verdict may hold a blank ("left out", "another size"), so it takes the rest of the
        // line, once std::ws has dropped the padding in front.
        std::getline(words >> std::ws, row.verdict);
        rows.push_back(row);
    }
    return rows;
}

// Gives each test a scratch folder with its own output folder and settings file, and runs the
// program against them. GoogleTest builds a new fixture for every test, so no test sees the files
// of another.
class AnalyzeCommand : public ::testing::Test {
protected:
    const std::string Sequence = TestDataDir() + "/sequence";
    const std::string Variety = TestDataDir() + "/variety";

    void SetUp() override {
        mkdir(output.c_str(), 0755);
        // Set in the test's own environment for the programs it starts to inherit, so data they
        // keep under this folder lands in the scratch folder instead of the user's home.
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    }
    CommandResult Kinoloom(std::vector<std::string> args) {
        // Options first, so a case may end on a value left out.
        args.insert(args.begin() + 1, {"--settings", settings});
        // The program goes in last, since the insertion above counts on the subcommand being
        // first: {"analyze", folder} becomes program, analyze, --settings, file, folder. Were the
        // settings appended at the end instead, a case ending on "--plot" would find "--settings"
        // standing where its missing value belongs.
        args.insert(args.begin(), Program());
        return RunCommand(args);
    }
    CommandResult Convert(const std::string& folder, int difference) {
        // One folder per threshold keeps conversions that run at the same time from writing into
        // each other's output.
        const std::string videos = output + "/" + std::to_string(difference);
        mkdir(videos.c_str(), 0755);
        return Kinoloom({"convert", folder, "--output", videos, "--codec", "MJPG", "--sort", "name",
                         "--difference", std::to_string(difference)});
    }

    // Must stay declared before the two paths below, which are built from it; members are
    // initialised in the order of their declaration.
    ScratchFolder scratch;
    std::string output = scratch / "out";
    std::string settings = scratch / "kinoloom.ini";
};

// Holds the summary's count for each threshold against a real conversion with that threshold, then
// checks the table's verdicts against a conversion with the chosen one.
TEST_F(AnalyzeCommand, CountsWhatConvertWritesForEveryThresholdOnTheCameraSequence) {
    const CommandResult analysis =
        Kinoloom({"analyze", Sequence, "--sort", "name", "--difference", "9"});
    ASSERT_EQ(analysis.exitCode, 0) << analysis.errors;
    const std::map<int, int> summary = SummaryCounts(analysis.output);
    // Ten lines, for 5 to 50 in steps of 5. The chosen 9 is not one of them and is checked through
    // the table further down.
    ASSERT_EQ(summary.size(), 10u) << analysis.output;
    std::map<int, std::future<CommandResult>> runs;
    for (const auto& [t, frames] : summary) {
        // The conversions run side by side. Each task copies t, as the loop's binding is gone by
        // the next round. If an assertion below leaves early, the futures' destructors wait for
        // the remaining tasks, so none outlives the fixture it uses.
        runs[t] = std::async(std::launch::async, [this, t = t] { return Convert(Sequence, t); });
    }
    int threshold = 5;
    // The map is ordered by threshold, so this walk meets 5 first and a missing or extra threshold
    // shows at once.
    for (const auto& [t, frames] : summary) {
        EXPECT_EQ(t, threshold);
        threshold += 5;
        const CommandResult run = runs[t].get();
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // No picture of the sequence may fail, so those not written must all be left out: 40
        // written would mean 110 left out.
        EXPECT_EQ(ConvertCounts(run.output), (std::vector<int>{frames, 150 - frames, 0}))
            << "Difference " << t;
    }

    // The table: 150 rows in the run's order; the chosen threshold's verdicts add up to
    // what convert writes with it.
    const std::vector<Row> rows = TableRows(analysis.output);
    // The names run from 941 to 1090, both included, which makes 150.
    ASSERT_EQ(rows.size(), 150u);
    EXPECT_EQ(rows.front().name, "in000941.jpg");
    EXPECT_EQ(rows.front().difference, "-");
    EXPECT_EQ(rows.back().name, "in001090.jpg");
    int kept = 0;
    for (const Row& row : rows) {
        ASSERT_TRUE(row.verdict == "kept" || row.verdict == "left out") << row.verdict;
        kept += row.verdict == "kept";
        // The first row is told apart by its address and passed over: its "-" would make std::stod
        // throw.
        if (&row != &rows.front()) {
            EXPECT_GT(std::stod(row.difference), 0.0) << row.name;
        }
    }
    // A run of its own, because 9 was not among the thresholds converted above.
    const CommandResult run = Convert(Sequence, 9);
    EXPECT_EQ(ConvertCounts(run.output)[0], kept);
    EXPECT_NE(
        analysis.output.find("Analysed: 150 pictures, " + std::to_string(kept) + " frames kept"),
        std::string::npos);
}

// Puts an undecodable file and a picture of another size among twenty camera pictures. Both must
// get a verdict of their own and must not disturb what is kept around them.
TEST_F(AnalyzeCommand, PicturesThatFailOrHaveAnotherSizeAreNamedAndCountedAsConvertCountsThem) {
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    for (int i = 941; i < 961; ++i) {
        const std::string name = "in000" + std::to_string(i) + ".jpg";
        CopyFile(Sequence + "/" + name, pictures + "/" + name);
    }
    // The "b" sorts this one right after in000945.jpg, so it falls in the middle of the run, where
    // the pictures around it still have to be measured against each other.
    CopyFile(Variety + "/20_not_jpeg_empty__empty.jpg", pictures + "/in000945b.jpg");
    CopyFile(Variety + "/04_422_restart_camera__fujifilm-mx1700.jpg", pictures + "/in000950b.jpg");

    const CommandResult analysis =
        Kinoloom({"analyze", pictures, "--sort", "name", "--difference", "8"});
    ASSERT_EQ(analysis.exitCode, 0) << analysis.errors;
    // Keyed by name, which loses nothing since the names within one folder differ.
    std::map<std::string, std::string> verdicts;
    for (const Row& row : TableRows(analysis.output)) {
        verdicts[row.name] = row.verdict;
    }
    EXPECT_EQ(verdicts["in000945b.jpg"], "failed");
    EXPECT_EQ(verdicts["in000950b.jpg"], "another size");
    int kept = 0, leftOut = 0;
    for (const auto& [name, verdict] : verdicts) {
        kept += verdict == "kept";
        // The analysis tells the two reasons apart, while convert reports them as one number, so
        // they are added before comparing.
        leftOut += verdict == "left out" || verdict == "another size";
    }
    const CommandResult run = Convert(pictures, 8);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ConvertCounts(run.output), (std::vector<int>{kept, leftOut, 1}));
}

// With a video size, the frames measured are the scaled ones convert writes: fitted, every
// picture that decodes counts; not fitted, pictures of another size than the first are left
// out by their own size, as convert leaves them out.
TEST_F(AnalyzeCommand, AVideoSizeAndItsFitCountAsConvertCounts) {
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    // Thirty pictures, 941 to 970, so that all three added ones have camera pictures on both
    // sides.
    for (int i = 941; i < 971; ++i) {
        const std::string name = "in000" + std::to_string(i) + ".jpg";
        CopyFile(Sequence + "/" + name, pictures + "/" + name);
    }
    CopyFile(Variety + "/20_not_jpeg_empty__empty.jpg", pictures + "/in000945b.jpg");
    CopyFile(Variety + "/04_422_restart_camera__fujifilm-mx1700.jpg", pictures + "/in000950b.jpg");
    CopyFile(Variety + "/12_exif_orientation6__landscape_6.jpg", pictures + "/in000960b.jpg");
    // The first two ways fit pictures of other sizes, by the default fit and by cropping. The last
    // gives a width alone and no --other-sizes, so the height follows the first picture and other
    // sizes are left out.
    const std::vector<std::vector<std::string>> ways = {
        {"--size", "160x90", "--other-sizes", "fit"},
        {"--size", "200x200", "--other-sizes", "fit", "--fit", "crop"},
        {"--size", "200"},
    };
    for (const std::vector<std::string>& way : ways) {
        std::vector<std::string> analyze = {"analyze", pictures, "--sort", "name", "--difference", "6"};
        // The same options go to both commands; a difference between the two lists would make the
        // counts incomparable.
        analyze.insert(analyze.end(), way.begin(), way.end());
        const CommandResult analysis = Kinoloom(analyze);
        ASSERT_EQ(analysis.exitCode, 0) << analysis.errors;
        int kept = 0, leftOut = 0, failed = 0;
        for (const Row& row : TableRows(analysis.output)) {
            kept += row.verdict == "kept";
            leftOut += row.verdict == "left out" || row.verdict == "another size";
            failed += row.verdict == "failed";
        }
        std::vector<std::string> convert = {"convert", pictures, "--output", output, "--codec",
                                            "MJPG", "--sort", "name", "--difference", "6"};
        convert.insert(convert.end(), way.begin(), way.end());
        const CommandResult run = Kinoloom(convert);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // The size, way[1], names the way that failed.
        EXPECT_EQ(ConvertCounts(run.output), (std::vector<int>{kept, leftOut, failed})) << way[1];
        // The empty file fails under each of the ways, as there is no picture in it to scale.
        EXPECT_EQ(failed, 1);
    }
}

TEST_F(AnalyzeCommand, PlotsTheDifferencesIntoAPictureWithoutADisplay) {
    const std::string plot = scratch / "differences.png";
    setenv("DISPLAY", ":nowhere", 1); // a display that cannot be reached changes nothing
    const CommandResult analysis =
        Kinoloom({"analyze", Sequence, "--difference", "10", "--plot", plot});
    // Comes before the first assertion, which could leave the test early and pass the unreachable
    // display on to later tests.
    unsetenv("DISPLAY");
    ASSERT_EQ(analysis.exitCode, 0) << analysis.errors;
    EXPECT_EQ(ProbeValue(plot, "stream=codec_name"), "png");
    EXPECT_EQ(ProbeValue(plot, "stream=width"), "1000");
    EXPECT_EQ(ProbeValue(plot, "stream=height"), "500");

    // The folder is never made, so the plot has nowhere to go. The exit code is 1, unlike the 2 of
    // a wrong command line.
    const CommandResult unwritable =
        Kinoloom({"analyze", Sequence, "--plot", scratch / "no/such/folder/p.png"});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.errors.find("the plot could not be written"), std::string::npos);
}

// Three pictures decode, the fourth hangs, and SIGTERM arrives while it does. The program must end
// by itself and print the rows it has.
TEST_F(AnalyzeCommand, ASignalStopsItAndWhatWasMeasuredIsStillShown) {
    // The program in a folder of its own, beside a decoder that never finishes one picture.
    const std::string bin = scratch / "bin";
    const std::string program = MirrorProgram(Program(), bin).string();
    ASSERT_FALSE(program.empty());
    const std::string marker = scratch / "stuck-started";
    // Removed first so that the write makes a new file. If the entry were a link, writing through
    // it would change the file it points to.
    std::remove((bin + "/djpeg").c_str());
    // The loop leaves the last argument, the picture's path, in $last. For the stuck picture the
    // script creates the marker and becomes a sleep; exec leaves no shell in between, so ending
    // the process ends the sleep too. Other pictures go to the djpeg found on the PATH.
    WriteTextFile(bin + "/djpeg", "#!/bin/sh\nfor last; do :; done\ncase \"$last\" in\n"
                                  "  *stuck.jpg) : > '" +
                                      marker +
                                      "'; exec sleep 60;;\nesac\n"
                                      "exec djpeg \"$@\"\n");
    ASSERT_EQ(chmod((bin + "/djpeg").c_str(), 0755), 0);
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    for (const char* name : {"in000941.jpg", "in000942.jpg", "in000943.jpg"}) {
        CopyFile(Sequence + "/" + name, pictures + "/" + name);
    }
    // Sorts between 943 and 945: three pictures come before it, and the one after it must not
    // appear in the table.
    CopyFile(Sequence + "/in000944.jpg", pictures + "/in000944stuck.jpg");
    CopyFile(Sequence + "/in000945.jpg", pictures + "/in000945.jpg");

    std::vector<std::string> args = {program,  "analyze",      pictures,    "--settings", settings,
                                     "--sort", "name",         "--decoder", "djpeg",      "--jobs",
                                     "1",      "--difference", "5"};
    RunningProgram run(args);
    ASSERT_TRUE(run.started());
    // Once the stuck picture is in hand, stop.
    for (int wait = 0; wait < 3000 && !FileExists(marker); ++wait) {
        // 3000 waits of 10 ms give the program about 30 seconds to reach the stuck picture; the
        // assertion after the loop reports a timeout.
        usleep(10000);
    }
    ASSERT_TRUE(FileExists(marker));
    run.signal(SIGTERM);
    std::string output;
    const int status = run.finish(&output);
    // True only if the program returned by itself. Death by the signal would fail here, and the
    // exit status means something only after this check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    const std::vector<Row> rows = TableRows(output);
    ASSERT_EQ(rows.size(), 3u) << output;
    EXPECT_EQ(rows[2].name, "in000943.jpg");
    EXPECT_NE(output.find("Stopped: 3 pictures"), std::string::npos) << output;
}

// A command line, the exit code it must give and a piece of the message that explains it.
struct Refusal {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
};

// Exit code 2 stands for a command line that cannot be used, 1 for a usable one whose folder is
// missing or holds no pictures.
TEST_F(AnalyzeCommand, RefusesWrongCommandLinesAndSaysWhyNothingWasAnalysed) {
    const std::string empty = scratch / "empty";
    mkdir(empty.c_str(), 0755);
    const Refusal refusals[] = {
        {{"analyze", Sequence, "--difference", "442"}, 2, "--difference needs"},
        {{"analyze", Sequence, "--difference", "ten"}, 2, "--difference needs"},
        {{"analyze", Sequence, "--sort", "sideways"}, 2, "'sideways' for --sort"},
        {{"analyze", Sequence, "--codec", "MJPG"}, 2, "Unknown option 'codec'"},
        {{"analyze", Sequence, Sequence}, 2, "only one picture folder"},
        {{"analyze", Sequence, "--plot"}, 2, "after '--plot'"},
        {{"analyze", scratch / "missing"}, 1, "does not exist"},
        {{"analyze", empty}, 1, "no pictures match"},
    };
    for (const Refusal& refusal : refusals) {
        const CommandResult result = Kinoloom(refusal.args);
        EXPECT_EQ(result.exitCode, refusal.exitCode) << refusal.args.back();
        EXPECT_NE(result.errors.find(refusal.says), std::string::npos) << result.errors;
        // The reason belongs on the error stream alone, so a script reading the output gets
        // nothing from a refused call.
        EXPECT_EQ(result.output, "") << refusal.args.back();
    }
    // Help that was asked for is no error: it goes to the output, with exit code 0.
    const CommandResult help = Kinoloom({"analyze", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("kinoloom analyze"), std::string::npos);
    const CommandResult programHelp = Kinoloom({"--help"});
    EXPECT_NE(programHelp.output.find("kinoloom analyze"), std::string::npos);
}

} // namespace
