// Whole conversions through the real program: decoding ahead on several threads gives the
// same video and log as one picture at a time, and a stop with decodes in flight leaves a
// whole video and nothing else behind.
#include "support/TestData.h"
#include "support/TestTools.h"
#include "support/WaitFor.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string Program = KINOLOOM_PROGRAM;

std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

// The log without its first line, the time and date of the run.
std::string LogBody(const std::string& log) {
    return log.substr(log.find('\n') + 1);
}

// Processes whose command line mentions `text` (the decoders of a run name its pictures).
int ProcessesMentioning(const std::string& text) {
    int found = 0;
    for (const std::string& entry : FolderNames("/proc")) {
        if (entry.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string commandLine = ReadTextFile("/proc/" + entry + "/cmdline");
        for (char& c : commandLine) {
            c = c == '\0' ? ' ' : c;
        }
        found += commandLine.find(text) != std::string::npos ? 1 : 0;
    }
    return found;
}

class ConvertRunTest : public ::testing::Test {
protected:
    void SetUp() override { mkdir(pictures.c_str(), 0755); }

    void LinkPicture(const std::string& from, const std::string& name) {
        ASSERT_EQ(symlink(from.c_str(), (pictures + "/" + name).c_str()), 0) << name;
    }

    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string settings = scratch / "kinoloom.ini";
};

TEST_F(ConvertRunTest, OneJobAndEightJobsMakeTheSameVideoLogAndSummary) {
    // The camera sequence with bad pictures among it, each where its name sorts.
    const std::string sequence = TestDataDir() + "/sequence";
    for (const std::string& name : FolderNames(sequence)) {
        LinkPicture(sequence + "/" + name, name);
    }
    const std::string variety = TestDataDir() + "/variety/";
    LinkPicture(variety + "19_not_jpeg_png__jpg-size-6x6.jpg", "in000950a.jpg");
    LinkPicture(variety + "20_not_jpeg_empty__empty.jpg", "in000960a.jpg");
    LinkPicture(variety + "16_truncated_progressive__truncated_jpeg.jpg", "in000970a.jpg");
    LinkPicture(variety + "21_warning_extraneous_bytes__junk_jpeg_header.jpg", "in000980a.jpg");
    LinkPicture(variety + "13_tiny_1x1__jpg-size-1x1.jpg", "in001000a.jpg");
    LinkPicture(variety + "08_gray__tower_grayscale.jpg", "in001010a.jpg");
    LinkPicture(variety + "18_corrupt_exit1_bmp_written__40bb78b1ac031125a6d8466b374962a8.jpg",
                "in001020a.jpg");

    struct Result {
        CommandResult run;
        std::string video;
        std::string log;
    };
    auto convert = [&](const std::string& jobs) {
        const std::string output = scratch / ("out" + jobs);
        mkdir(output.c_str(), 0755);
        const std::string log = scratch / ("run" + jobs + ".log");
        Result result;
        result.run = RunCommand({Program, "convert", pictures, "--output", output, "--settings",
                                 settings, "--sort", "name", "--codec", "MJPG", "--difference", "2",
                                 "--file-names", "--jobs", jobs, "--log-file", log});
        result.video = ReadTextFile(output + "/Kinoloom.avi");
        result.log = ReadTextFile(log);
        return result;
    };
    const Result one = convert("1");
    const Result eight = convert("8");

    ASSERT_EQ(one.run.exitCode, 0) << one.run.errors;
    ASSERT_EQ(eight.run.exitCode, 0) << eight.run.errors;
    EXPECT_FALSE(one.video.empty());
    EXPECT_TRUE(one.video == eight.video) << "the videos differ";
    EXPECT_NE(one.log.find("Deviation = "), std::string::npos);
    EXPECT_EQ(LogBody(one.log), LogBody(eight.log));
    // The summary up to the paths, which name each run's own folders.
    const std::string summaryOne = one.run.output.substr(0, one.run.output.find("Run log: "));
    EXPECT_EQ(summaryOne, eight.run.output.substr(0, eight.run.output.find("Run log: ")));
    EXPECT_NE(summaryOne.find("  failed: in000950a.jpg"), std::string::npos) << summaryOne;
    EXPECT_NE(summaryOne.find("  another size: in001000a.jpg (1x1, not "), std::string::npos)
        << summaryOne;

    const std::string video = scratch / "out8/Kinoloom.avi";
    const std::string last = LastLine(eight.run.output);
    ASSERT_EQ(last.rfind("Finished: ", 0), 0u) << last;
    EXPECT_EQ(DecodedFrameCount(video), std::atoi(last.c_str() + 10));
}

TEST_F(ConvertRunTest, AStopWithDecodesInFlightLeavesAWholeVideoAndNothingElse) {
    // Progressive pictures through djpeg children, up to eight at a time (the cores the
    // encoder's threads leave): decoding is the slow part, so the stop finds several running.
    // So many that the run is still going however long a loaded machine takes to show the
    // decoders busy (the stop comes long before the end, so their number costs no time).
    const std::string large =
        TestDataDir() +
        "/variety/07_progressive_odd1443x1071__316be81dfdeeb942e904feb3a77f4f83.jpg";
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d.jpg", i);
        LinkPicture(large, name);
    }
    const std::string output = scratch / "out";
    mkdir(output.c_str(), 0755);

    std::vector<std::string> args = {Program,      "convert",   pictures, "--output", output,
                                     "--settings", settings,    "--sort", "name",     "--codec",
                                     "MJPG",       "--decoder", "djpeg",  "--jobs",   "8"};
    RunningProgram run(args);
    ASSERT_TRUE(run.started());

    // Once the first frame is in the video, wait for the decoders to be busy, then stop:
    // at once when three run; after a few seconds, as soon as at least two do (the window
    // of decodes widens while the loop waits, and a busy machine may keep it short).
    ASSERT_TRUE(WaitFor([&] { return FileExists(output + "/Kinoloom.avi"); }))
        << "no frame written";
    int inFlight = 0;
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    WaitFor([&] {
        inFlight = ProcessesMentioning(pictures + "/p");
        return inFlight >= 3 || (inFlight >= 2 && std::chrono::steady_clock::now() >= settle);
    });
    const auto stopAt = std::chrono::steady_clock::now();
    run.signal(SIGTERM);
    std::string printed;
    const int status = run.finish(&printed);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
    std::printf("decoders running at the stop: %d; from SIGTERM to exit: %.2f s\n", inFlight,
                seconds);

    EXPECT_GE(inFlight, 2) << "the decodes ran one at a time";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    const std::string last = LastLine(printed);
    ASSERT_EQ(last.rfind("Stopped: ", 0), 0u) << printed;
    const int written = std::atoi(last.c_str() + 9);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, count);
    const std::string video = output + "/Kinoloom.avi";
    EXPECT_EQ(DecodedFrameCount(video), written);
    const CommandResult check =
        RunCommand({"ffmpeg", "-v", "error", "-i", video, "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.errors, "") << "ffmpeg found faults in the stopped video";
    // No decoder left running, no temporary file left in the output folder.
    EXPECT_EQ(ProcessesMentioning(pictures + "/p"), 0);
    EXPECT_EQ(FolderNames(output), (std::vector<std::string>{"Kinoloom.avi"}));
}

// Copying with Difference 0 only parses a picture whose markers show it whole, baseline,
// colour and upright: the walk sees a file cut anywhere (no EOI), stray bytes between
// segments, unknown markers and a wrong frame header; it cannot see damage inside the coded
// data (a bad Huffman code, a restart interval cut short, a scan cut that still ends in
// EOI). Every other picture decodes. The same run with KeepTempFiles, which needs every
// picture's pixels and so decodes them all, must give the same video, log and summary.
TEST_F(ConvertRunTest, CopyingWithoutMeasureParsesWholePicturesAndDecidesAsDecoding) {
    const std::string sequence = TestDataDir() + "/sequence";
    const std::vector<std::string> names = FolderNames(sequence);
    ASSERT_GE(names.size(), 20u);
    for (const std::string& name : names) {
        LinkPicture(sequence + "/" + name, name);
    }
    const std::string variety = TestDataDir() + "/variety/";
    const char* const others[] = {
        "06_progressive422_camera__32-lens_data.jpeg",
        "12_exif_orientation6__landscape_6.jpg",
        "16_truncated_progressive__truncated_jpeg.jpg",
        "17_truncated_photo__32d08f4a5eb10332506ebedbb9bc7257.jpg",
        "18_corrupt_exit1_bmp_written__40bb78b1ac031125a6d8466b374962a8.jpg",
        "19_not_jpeg_png__jpg-size-6x6.jpg",
        "20_not_jpeg_empty__empty.jpg",
        "21_warning_extraneous_bytes__junk_jpeg_header.jpg",
        "22_mjpeg_avi1_no_dht__mjpeg.jpg",
        "23_lossless_sof3__jpeg_lossless_sel1.jpg",
    };
    // Each right after a sequence picture in name order: "in000943" + "v.jpg".
    auto after = [&names](size_t i) { return names[i].substr(0, names[i].rfind('.')); };
    size_t slot = 2;
    for (const char* other : others) {
        LinkPicture(variety + other, after(slot++) + "v.jpg");
    }
    // Pictures of the reference's size that do not parse as whole: cut short, cut just
    // before EOI, a stray byte between two segments. Each decodes as it would without
    // copying (failed, or kept with a warning and compressed again).
    const std::string whole = ReadTextFile(sequence + "/" + names[1]);
    ASSERT_GT(whole.size(), 1000u);
    WriteTextFile(pictures + "/" + after(14) + "c.jpg", whole.substr(0, whole.size() / 2));
    WriteTextFile(pictures + "/" + after(15) + "c.jpg", whole.substr(0, whole.size() - 2));
    WriteTextFile(pictures + "/" + after(16) + "c.jpg",
                  whole.substr(0, 2) + std::string(1, '\0') + whole.substr(2));

    struct Result {
        CommandResult run;
        std::string video;
        std::string log;
    };
    auto convert = [&](const std::string& label, const std::string& keepTempFiles) {
        const std::string output = scratch / ("out" + label);
        mkdir(output.c_str(), 0755);
        const std::string log = scratch / ("run" + label + ".log");
        const std::string runSettings = scratch / (label + ".ini");
        WriteTextFile(
            runSettings,
            SettingsText({"RememberCodec=0", "KeepTempFiles=" + keepTempFiles}, {"fccHandler=0"}));
        Result result;
        result.run = RunCommand({Program, "convert", pictures, "--output", output, "--settings",
                                 runSettings, "--sort", "name", "--codec", "copy", "--difference",
                                 "0", "--jobs", "4", "--log-file", log});
        result.video = ReadTextFile(output + "/Kinoloom.avi");
        result.log = ReadTextFile(log);
        return result;
    };
    const Result parsed = convert("parsed", "0");
    const Result decoded = convert("decoded", "1");
    ASSERT_EQ(parsed.run.exitCode, 0) << parsed.run.errors;
    ASSERT_EQ(decoded.run.exitCode, 0) << decoded.run.errors;
    EXPECT_FALSE(parsed.video.empty());
    EXPECT_TRUE(parsed.video == decoded.video) << "the videos differ";
    EXPECT_EQ(LogBody(parsed.log), LogBody(decoded.log));
    const std::string summary = parsed.run.output.substr(0, parsed.run.output.find("Run log: "));
    EXPECT_EQ(summary, decoded.run.output.substr(0, decoded.run.output.find("Run log: ")));
    EXPECT_NE(summary.find("  failed: " + after(14) + "c.jpg"), std::string::npos) << summary;
    EXPECT_NE(parsed.log.find(after(16) + "c.jpg\r\n"), std::string::npos);
    EXPECT_NE(parsed.log.find("not copied: it decoded only with a warning"), std::string::npos)
        << parsed.log;

    // Every sequence picture is a frame as it is stored.
    const auto written = StoredFrames(scratch / "outparsed/Kinoloom.avi", scratch / "frames");
    ASSERT_TRUE(written);
    ASSERT_GE(written->size(), names.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE((*written)[i] == ReadTextFile(sequence + "/" + names[i])) << names[i];
    }
}

// When the first picture fails, the reference is the next one, which the copying run had
// only parsed: it is decoded then, and every frame is still its picture as stored.
TEST_F(ConvertRunTest, CopyingWithoutMeasureFindsTheReferenceAfterAFailedFirstPicture) {
    const std::string sequence = TestDataDir() + "/sequence";
    const std::vector<std::string> names = FolderNames(sequence);
    ASSERT_GE(names.size(), 3u);
    const std::string first = ReadTextFile(sequence + "/" + names[0]);
    WriteTextFile(pictures + "/a0.jpg", first.substr(0, first.size() / 2));
    LinkPicture(sequence + "/" + names[1], "a1.jpg");
    LinkPicture(sequence + "/" + names[2], "a2.jpg");
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));
    const std::string output = scratch / "out";
    mkdir(output.c_str(), 0755);
    const CommandResult run =
        RunCommand({Program, "convert", pictures, "--output", output, "--settings", settings,
                    "--sort", "name", "--codec", "copy", "--difference", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("  failed: a0.jpg"), std::string::npos) << run.output;
    const auto frames = StoredFrames(output + "/Kinoloom.avi", scratch / "frames");
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_TRUE((*frames)[0] == ReadTextFile(sequence + "/" + names[1]));
    EXPECT_TRUE((*frames)[1] == ReadTextFile(sequence + "/" + names[2]));
}

// The offset of the first segment with `marker` in a JPEG's bytes (its 0xFF), and its
// whole length with the marker; npos when there is none before the scan.
std::pair<size_t, size_t> SegmentOf(const std::string& jpeg, unsigned char marker) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto code = static_cast<unsigned char>(jpeg[at + 1]);
        const size_t length = 2 + ((static_cast<size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) |
                                   static_cast<unsigned char>(jpeg[at + 3]));
        if (code == marker)
            return {at, length};
        if (code == 0xDA)
            break;
        at += length;
    }
    return {std::string::npos, 0};
}

// A copied frame is the picture from SOI to EOI, never what follows it; a picture the
// default mode fails for its markers fails when copying too, for the same reason, and
// the pictures around it are copied as they are.
TEST_F(ConvertRunTest, CopyingTakesSoiToEoiAndFailsWhatTheDefaultModeFails) {
    const std::string sequence = TestDataDir() + "/sequence";
    const std::vector<std::string> names = FolderNames(sequence);
    ASSERT_GE(names.size(), 2u);
    const std::string whole = ReadTextFile(sequence + "/" + names[0]);
    const auto [sof, sofLength] = SegmentOf(whole, 0xC0);
    const auto [dqt, dqtLength] = SegmentOf(whole, 0xDB);
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(dqt, std::string::npos);
    ASSERT_LT(dqt, sof);

    // A phone's motion photo: a video after the picture's EOI.
    std::string trailer("\0\0\0\x18" "ftypmp42", 12);
    trailer.resize(64 * 1024, '\x5a');
    WriteTextFile(pictures + "/b-motion.jpg", whole + trailer);
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"c-two-sof.jpg", whole.substr(0, sof + sofLength) + whole.substr(sof, sofLength) +
                              whole.substr(sof + sofLength)},
        {"d-scan-first.jpg", whole.substr(0, sof) + whole.substr(sof + sofLength)},
        {"e-no-tables.jpg", whole.substr(0, dqt) + whole.substr(dqt + dqtLength)},
        {"f-bad-length.jpg", [&, at = sof] { // clang cannot capture a structured binding
             std::string bad = whole;
             bad[at + 3] = static_cast<char>(bad[at + 3] - 1); // one byte short of its components
             return bad;
         }()},
    };
    for (const auto& [name, bytes] : hostile)
        WriteTextFile(pictures + "/" + name, bytes);
    LinkPicture(sequence + "/" + names[0], "a.jpg");
    LinkPicture(sequence + "/" + names[1], "g.jpg");
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));

    struct Result {
        CommandResult run;
        std::string log;
        std::string output;
    };
    auto convert = [&](const std::string& codec) {
        Result result;
        result.output = scratch / ("out-" + codec);
        mkdir(result.output.c_str(), 0755);
        const std::string log = scratch / ("run-" + codec + ".log");
        result.run = RunCommand({Program, "convert", pictures, "--output", result.output,
                                 "--settings", settings, "--sort", "name", "--codec", codec,
                                 "--difference", "0", "--jobs", "3", "--log-file", log});
        result.log = ReadTextFile(log);
        return result;
    };
    const Result decoded = convert("MJPG");
    const Result copied = convert("copy");
    ASSERT_EQ(decoded.run.exitCode, 0) << decoded.run.errors;
    ASSERT_EQ(copied.run.exitCode, 0) << copied.run.errors;
    auto failedLine = [](const std::string& output, const std::string& name) {
        const size_t at = output.find("  failed: " + name);
        return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
    };
    for (const auto& [name, bytes] : hostile) {
        const std::string line = failedLine(decoded.run.output, name);
        EXPECT_FALSE(line.empty()) << name << " is not failed by the default mode:\n"
                                   << decoded.run.output;
        EXPECT_EQ(failedLine(copied.run.output, name), line) << copied.run.output;
    }
    EXPECT_NE(failedLine(decoded.run.output, "c-two-sof.jpg").find("two SOF markers"),
              std::string::npos);
    // The same log, but for the line saying what was left out of the motion photo.
    const std::string leftOut =
        "b-motion.jpg: 65536 bytes after the end of the picture (EOI) left out of its frame\n";
    EXPECT_NE(copied.log.find(leftOut), std::string::npos) << copied.log;
    std::string copiedBody = LogBody(copied.log);
    copiedBody.erase(copiedBody.find(leftOut), leftOut.size());
    EXPECT_EQ(copiedBody, LogBody(decoded.log));

    const auto frames = StoredFrames(copied.output + "/Kinoloom.avi", scratch / "frames");
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 3u);
    EXPECT_TRUE((*frames)[0] == whole);
    EXPECT_TRUE((*frames)[1] == whole) << (*frames)[1].size() << " bytes in the frame";
    EXPECT_TRUE((*frames)[2] == ReadTextFile(sequence + "/" + names[1]));
    EXPECT_EQ(DecodedFrameCount(copied.output + "/Kinoloom.avi"), 3);
}

// Copying into a video of another size than the pictures' compresses every picture again,
// and the run log says why once, not for each picture.
TEST_F(ConvertRunTest, CopyingToAnotherSizeSaysWhyOnce) {
    const std::string sequence = TestDataDir() + "/sequence";
    const std::vector<std::string> names = FolderNames(sequence);
    ASSERT_GE(names.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        LinkPicture(sequence + "/" + names[i], names[i]);
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));
    const std::string output = scratch / "out";
    mkdir(output.c_str(), 0755);
    const std::string log = scratch / "run.log";
    const CommandResult run =
        RunCommand({Program, "convert", pictures, "--output", output, "--settings", settings,
                    "--sort", "name", "--codec", "copy", "--size", "160x120", "--log-file", log});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string text = ReadTextFile(log);
    const std::string once = "not copied: this picture and every later one stored at another "
                             "size than the video's 160x120";
    const size_t at = text.find(once);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(once, at + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("not copied: stored at another size"), std::string::npos) << text;
    const auto frames = StoredFrames(output + "/Kinoloom.avi", scratch / "frames");
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FALSE((*frames)[i] == ReadTextFile(sequence + "/" + names[i])) << "copied " << i;
    EXPECT_EQ(ProbeValue(output + "/Kinoloom.avi", "stream=width,height", "v:0"), "160\n120");
}

} // namespace
