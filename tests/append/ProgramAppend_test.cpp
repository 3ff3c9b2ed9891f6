// Adding the new pictures of a folder to its video with the real program: the video made
// in two runs is the video made in one (frames, names, subtitles), its old chunks stay in
// place; nothing new, another frame rate asked for, a foreign, old or damaged file, another
// run at work: refused or left alone, the file byte for byte as it was.
#include "AppendFixture.h"
#include "support/AviReaders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

class ProgramAppend : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& folder : {all, pictures, output, single})
            mkdir(folder.c_str(), 0755);
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        WriteTextFile(settings, "");
    }
    std::string Video() const { return output + "/Kinoloom.avi"; }
    CommandResult Convert(const std::vector<std::string>& extra) const {
        return RunCommand(ConvertCommand(pictures, output, settings, extra));
    }

    ScratchFolder scratch;
    std::string all = scratch / "all";
    std::string pictures = scratch / "pictures";
    std::string output = scratch / "output";
    std::string single = scratch / "single";
    std::string settings = scratch / "kinoloom.ini";
};

class AppendIsOneRun : public ProgramAppend, public ::testing::WithParamInterface<int> {};

TEST_P(AppendIsOneRun, TwoRunsMakeTheVideoOfOneAndTheOldChunksStayInPlace) {
    const std::string difference = std::to_string(GetParam());
    MakeRepeatingPictures(all, 2000, 32, 24);
    CopyPictures(all, pictures, 0, 1000);
    const std::vector<std::string> made = {"--codec", "MJPG", "--difference", difference};
    const CommandResult first = Convert(made);
    ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
    const std::vector<uint8_t> before = FileBytes(Video());
    std::vector<std::pair<int64_t, int64_t>> oldChunks = PacketPlaces(Video(), "v");
    const std::vector<std::pair<int64_t, int64_t>> oldNames = PacketPlaces(Video(), "s");
    oldChunks.insert(oldChunks.end(), oldNames.begin(), oldNames.end());
    ASSERT_FALSE(oldNames.empty());

    // The cron line: nothing but the folder and --append; the video knows the rest, and
    // its subtitle file grows with it.
    CopyPictures(all, pictures, 1000, 1000);
    const CommandResult second = RunCommand(
        {Program, "convert", pictures, "--output", output, "--settings", settings, "--append"});
    ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;

    const CommandResult once = RunCommand(ConvertCommand(all, single, settings, made));
    ASSERT_EQ(once.exitCode, 0) << once.output << once.errors;
    const std::string whole = single + "/Kinoloom.avi";
    const std::vector<std::string> frames = FrameSums(whole, "v");
    if (GetParam() > 0)
        EXPECT_LT(frames.size(), 1000u); // the repeats are left out, also the first new ones
    else
        EXPECT_EQ(frames.size(), 2000u);
    EXPECT_TRUE(FrameSums(Video(), "v") == frames);
    EXPECT_TRUE(FrameSums(Video(), "s") == FrameSums(whole, "s"));
    EXPECT_EQ(ReadTextFile(output + "/Kinoloom.srt"), ReadTextFile(single + "/Kinoloom.srt"));

    const std::vector<uint8_t> after = FileBytes(Video());
    for (const auto& [pos, size] : oldChunks) {
        ASSERT_GE(pos, 0);
        const auto from = static_cast<size_t>(pos);
        const auto to = from + 8 + static_cast<size_t>(size);
        ASSERT_LE(to, before.size());
        EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(from),
                               before.begin() + static_cast<std::ptrdiff_t>(to),
                               after.begin() + static_cast<std::ptrdiff_t>(from)))
            << "the chunk at " << pos << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Difference, AppendIsOneRun, ::testing::Values(0, 8));

TEST_F(ProgramAppend, NoNewPictureLeavesTheVideoByteForByte) {
    MakeRepeatingPictures(pictures, 12, 32, 24);
    ASSERT_EQ(Convert({"--codec", "MJPG"}).exitCode, 0);
    const std::vector<uint8_t> before = FileBytes(Video());
    const CommandResult again = Convert({"--append"});
    EXPECT_EQ(again.exitCode, 0) << again.output << again.errors;
    EXPECT_NE((again.output + again.errors).find("no new pictures"), std::string::npos);
    EXPECT_EQ(FileBytes(Video()), before);
}

// A setting of the video asked for anew, or a file that cannot be added to: exit 1, the
// message says why (naming the setting) and how to make a new video, the file unchanged.
struct RefusedCase {
    const char* name;
    std::vector<std::string> options;       // of the adding run
    void (*spoil)(const std::string& video); // what happens to the video first, if anything
    const char* said;                        // in the message
};

void KeepIt(const std::string&) {}

void MadeByFfmpeg(const std::string& video) {
    RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5",
                "-frames:v", "5", "-c:v", "mjpeg", video});
}

size_t RecordAt(const std::vector<uint8_t>& bytes) {
    const char tag[] = "Kinoloom record";
    const auto found = std::search(bytes.begin(), bytes.end(), tag, tag + sizeof tag);
    return static_cast<size_t>(found - bytes.begin());
}

// What a video of an earlier Kinoloom is: the same file without its record.
void WithoutRecord(const std::string& video) {
    std::vector<uint8_t> bytes = FileBytes(video);
    const size_t at = RecordAt(bytes);
    ASSERT_LT(at, bytes.size());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + 16 + 2 * 8192), 0);
    WriteFileBytes(video, bytes);
}

void RecordDamaged(const std::string& video) {
    std::vector<uint8_t> bytes = FileBytes(video);
    const size_t at = RecordAt(bytes);
    ASSERT_LT(at, bytes.size());
    for (size_t slot = 0; slot < 2; ++slot)
        bytes[at + 16 + slot * 8192 + 20] ^= 0x55;
    WriteFileBytes(video, bytes);
}

// As if the compressor had been upgraded since: the stream format it gives differs from the
// one in the file (a field the frames do not depend on, so the file still plays).
void StreamFormatChanged(const std::string& video) {
    std::vector<uint8_t> bytes = FileBytes(video);
    const char strf[] = "strf";
    const auto found = std::search(bytes.begin(), bytes.end(), strf, strf + 4);
    ASSERT_NE(found, bytes.end());
    const auto at = static_cast<size_t>(found - bytes.begin()) + 8 + 24; // biXPelsPerMeter
    bytes[at] ^= 1;
    WriteFileBytes(video, bytes);
}

class AppendRefused : public ProgramAppend, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AppendRefused, ExitsOneNamesWhyAndLeavesTheVideoAsItWas) {
    MakeRepeatingPictures(all, 20, 32, 24);
    CopyPictures(all, pictures, 0, 10);
    ASSERT_EQ(Convert({"--codec", "MJPG", "--fps", "5"}).exitCode, 0);
    GetParam().spoil(Video());
    CopyPictures(all, pictures, 10, 10);
    const std::vector<uint8_t> before = FileBytes(Video());
    std::vector<std::string> options = GetParam().options;
    options.push_back("--append");
    const CommandResult run = Convert(options);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    const std::string said = run.output + run.errors;
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    EXPECT_NE(said.find("--append"), std::string::npos) << said;
    EXPECT_EQ(FileBytes(Video()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendRefused,
    ::testing::Values(
        RefusedCase{"AnotherFrameRate", {"--fps", "10"}, KeepIt, "FramesPerSec"},
        RefusedCase{"AnotherDifference", {"--difference", "20"}, KeepIt, "StandardDeviation"},
        RefusedCase{"AnotherCompressor", {"--codec", "uncompressed"}, KeepIt, "compressor"},
        RefusedCase{"NoOrder", {"--sort", "none"}, KeepIt, "order"},
        RefusedCase{"AnotherContainer", {"--format", "mp4"}, KeepIt, "AVI"},
        RefusedCase{"MadeByFfmpeg", {}, MadeByFfmpeg, "not made by Kinoloom"},
        RefusedCase{"MadeBeforeTheRecord", {}, WithoutRecord, "before videos carried"},
        RefusedCase{"RecordDamaged", {}, RecordDamaged, "damaged"},
        RefusedCase{"StreamFormatChanged", {}, StreamFormatChanged, "another stream"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramAppend, ASecondAdditionAtOnceIsRefused) {
    MakeRepeatingPictures(all, 20, 32, 24);
    CopyPictures(all, pictures, 0, 10);
    ASSERT_EQ(Convert({"--codec", "MJPG"}).exitCode, 0);
    CopyPictures(all, pictures, 10, 10);
    const std::vector<uint8_t> before = FileBytes(Video());
    // Another addition holds the video as a writer does.
    const int held = open(Video().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const CommandResult run = Convert({"--append"});
    close(held);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE((run.output + run.errors).find("Another run"), std::string::npos)
        << run.output << run.errors;
    EXPECT_EQ(FileBytes(Video()), before);
}

TEST_F(ProgramAppend, NewPicturesThatAllFailLeaveTheVideoByteForByte) {
    MakeRepeatingPictures(pictures, 6, 32, 24);
    ASSERT_EQ(Convert({"--codec", "MJPG"}).exitCode, 0);
    const std::vector<uint8_t> before = FileBytes(Video());
    WriteTextFile(pictures + "/pic9000.jpg", "not a picture");
    WriteTextFile(pictures + "/pic9001.jpg", "\xFF\xD8 nor this");
    const CommandResult run = Convert({"--append"});
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_EQ(FileBytes(Video()), before);
}

// In the order of modified times: a picture already in the video whose time changed later
// is not added again; a late copy with an old time is counted, named and left out.
TEST_F(ProgramAppend, HeldPicturesStayOutAndOlderOnesAreNamed) {
    MakePictures(all, 8, 32, 24, "cam");
    for (int i = 0; i < 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/cam%03d.jpg", i);
        CopyFile(all + name, pictures + name);
        SetModifiedTime(pictures + name, 1600000000L + i);
    }
    ASSERT_EQ(RunCommand({Program, "convert", pictures, "--output", output, "--settings", settings,
                          "--sort", "mtime", "--codec", "MJPG"})
                  .exitCode,
              0);
    SetModifiedTime(pictures + "/cam001.jpg", 1600000100L); // touched later
    CopyFile(all + "/cam005.jpg", pictures + "/late.jpg");
    SetModifiedTime(pictures + "/late.jpg", 1500000000L); // an old time
    for (int i = 6; i < 8; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/cam%03d.jpg", i);
        CopyFile(all + name, pictures + name);
        SetModifiedTime(pictures + name, 1600000050L + i);
    }
    const CommandResult run = RunCommand(
        {Program, "convert", pictures, "--output", output, "--settings", settings, "--append"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(DecodedFrameCount(Video()), 7);
    EXPECT_NE(run.output.find("1 picture is older than the video's last picture and was left out"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("late.jpg"), std::string::npos) << run.output;
}

// A temporal compressor's added part starts with a key frame: it decodes without the old
// part before it.
TEST_F(ProgramAppend, ATemporalCompressorStartsTheAddedPartWithAKeyFrame) {
    MakeRepeatingPictures(all, 40, 32, 24);
    CopyPictures(all, pictures, 0, 20);
    const CommandResult first = Convert({"--codec", "H264"});
    ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
    const size_t old = PacketPlaces(Video(), "v").size();
    CopyPictures(all, pictures, 20, 20);
    const CommandResult second = Convert({"--append"});
    ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
    const CommandResult flags =
        RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                    "packet=flags", "-of", "csv=p=0", Video()});
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < flags.output.size()) {
        const size_t end = flags.output.find('\n', at);
        lines.push_back(flags.output.substr(at, end - at));
        at = end == std::string::npos ? flags.output.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines[old].substr(0, 1), "K");
    EXPECT_EQ(DecodedFrameCount(Video()), 40);
}

} // namespace

namespace {

// MaxFiles counts the new pictures, not the folder: each night takes the next ones.
TEST_F(ProgramAppend, MaxFilesTakesTheFirstOfTheNewPictures) {
    MakeRepeatingPictures(all, 20, 32, 24);
    CopyPictures(all, pictures, 0, 10);
    ASSERT_EQ(Convert({"--codec", "MJPG", "--max-files", "10"}).exitCode, 0);
    CopyPictures(all, pictures, 10, 10);
    const CommandResult first = Convert({"--append", "--max-files", "4"});
    EXPECT_EQ(first.exitCode, 0) << first.output << first.errors;
    EXPECT_EQ(DecodedFrameCount(Video()), 14);
    const CommandResult second = Convert({"--append", "--max-files", "4"});
    EXPECT_EQ(second.exitCode, 0) << second.output << second.errors;
    EXPECT_EQ(DecodedFrameCount(Video()), 18);
    const CommandResult once =
        RunCommand(ConvertCommand(all, single, settings, {"--codec", "MJPG"}));
    ASSERT_EQ(once.exitCode, 0);
    const std::vector<std::string> whole = FrameSums(single + "/Kinoloom.avi", "v");
    const std::vector<std::string> added = FrameSums(Video(), "v");
    ASSERT_EQ(added.size(), 18u);
    EXPECT_TRUE(std::equal(added.begin(), added.end(), whole.begin()));
}

} // namespace

namespace {

// New pictures all too like the video's last frame: nothing to add, the night went well.
TEST_F(ProgramAppend, NewPicturesAllLeftOutAsIdenticalLeaveTheVideoAndSucceed) {
    MakeRepeatingPictures(all, 9, 32, 24);
    CopyPictures(all, pictures, 0, 9);
    ASSERT_EQ(Convert({"--codec", "MJPG", "--difference", "8"}).exitCode, 0);
    const std::vector<uint8_t> before = FileBytes(Video());
    const std::string subtitles = ReadTextFile(output + "/Kinoloom.srt");
    ASSERT_FALSE(subtitles.empty());
    for (const char* name : {"/pic0100.jpg", "/pic0101.jpg"})
        CopyFile(all + "/pic0008.jpg", pictures + name);
    const CommandResult run = Convert({"--append"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(FileBytes(Video()), before);
    EXPECT_EQ(ReadTextFile(output + "/Kinoloom.srt"), subtitles);
}

} // namespace

namespace {

// mediainfo and GStreamer see the video made in two runs as the one made in one.
TEST_F(ProgramAppend, OtherReadersSeeTheVideoOfOneRun) {
    MakeRepeatingPictures(all, 30, 32, 24);
    CopyPictures(all, pictures, 0, 12);
    ASSERT_EQ(Convert({"--codec", "MJPG"}).exitCode, 0);
    CopyPictures(all, pictures, 12, 18);
    ASSERT_EQ(Convert({"--append"}).exitCode, 0);
    ASSERT_EQ(RunCommand(ConvertCommand(all, single, settings, {"--codec", "MJPG"})).exitCode, 0);
    const std::string whole = single + "/Kinoloom.avi";

    EXPECT_EQ(avireaders::mediainfo(Video(), "Video", "%FrameCount%"), "30");
    EXPECT_EQ(avireaders::mediainfo(Video(), "Video", "%Duration%"),
              avireaders::mediainfo(whole, "Video", "%Duration%"));
    // GStreamer's AVI demuxer hands every frame to its JPEG decoder.
    const CommandResult frames = RunCommand(
        {"gst-launch-1.0", "-v", "filesrc", "location=" + Video(), "!", "avidemux", "name=d",
         "d.video_0", "!", "jpegdec", "!", "identity", "silent=false", "!", "fakesink"});
    ASSERT_NE(frames.exitCode, -1) << "gst-launch-1.0 is not installed (scripts/install-deps)";
    size_t decoded = 0;
    for (size_t at = frames.output.find("identity0: last-message = chain");
         at != std::string::npos;
         at = frames.output.find("identity0: last-message = chain", at + 1))
        ++decoded;
    EXPECT_EQ(decoded, 30u) << frames.output << frames.errors;
    EXPECT_EQ(frames.exitCode, 0) << frames.errors;
}

} // namespace

namespace {

// The settings file remembers another compressor: the video's own makes the added frames
// (decoded for it, not for the remembered one), and the summary says so.
TEST_F(ProgramAppend, ARememberedCompressorGivesWayToTheVideos) {
    WriteTextFile(settings, SettingsText({}, {"fccHandler=1196444237", "dwQuality=5000"}));
    MakeRepeatingPictures(all, 20, 32, 24);
    CopyPictures(all, pictures, 0, 10);
    ASSERT_EQ(Convert({"--codec", "DIB"}).exitCode, 0);
    CopyPictures(all, pictures, 10, 10);
    const CommandResult run = Convert({"--append"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("remembers the compressor MJPG"), std::string::npos) << run.output;
    ASSERT_EQ(RunCommand(ConvertCommand(all, single, settings, {"--codec", "DIB"})).exitCode, 0);
    EXPECT_TRUE(FrameSums(Video(), "v") == FrameSums(single + "/Kinoloom.avi", "v"));
}

} // namespace
