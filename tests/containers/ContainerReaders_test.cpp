// Every compressor each container takes, made by the real program and read back by
// ffprobe, ffmpeg (every frame decoded), mediainfo and GStreamer: the frames at their
// exact rate, the names as a subtitle track with one cue per frame at the frame's time,
// the tags, and the same bytes with one job as with many.
#include "ContainerRuns.h"
#include "support/AviReaders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace containers;

constexpr int kPictures = 12;
constexpr int kWidth = 96;
constexpr int kHeight = 64;

struct Made {
    const char* format;
    const char* codec;
    const char* codecName; // ffprobe's name of the video codec
    // GStreamer has no element for it in this container: Ut Video and MagicYUV have no
    // mapping of their codes anywhere in GStreamer, and libavformat stores Cinepak in
    // Matroska's QuickTime mode, which GStreamer's demuxer does not read.
    bool gstreamerDecodes = true;
    // MPEG-4 Part 2 frames carry a clock of their own (the compressor knows no frame rate
    // and counts 25 a second), which ffprobe's guess of the base rate follows; the
    // container's timestamps and the average rate are still exact.
    bool ownClock = false;
};

void PrintTo(const Made& made, std::ostream* out) {
    *out << made.format << " " << made.codec;
}

const Made kMade[] = {
    {"mp4", "H264", "h264"},          {"mp4", "MJPG", "mjpeg"},
    {"mp4", "copy", "mjpeg"},         {"mkv", "H264", "h264"},
    {"mkv", "MJPG", "mjpeg"},         {"mkv", "copy", "mjpeg"},
    {"mkv", "uncompressed", "rawvideo"}, {"mkv", "FMP4", "mpeg4", true, true},
    {"mkv", "MP43", "msmpeg4v3"},     {"mkv", "FFV1", "ffv1"},
    {"mkv", "HFYU", "huffyuv"},       {"mkv", "ULRG", "utvideo", false},
    {"mkv", "M8RG", "magicyuv", false}, {"mkv", "MPNG", "png"},
    {"mkv", "MSVC", "msvideo1"},      {"mkv", "cvid", "cinepak", false},
    {"mkv", "ZMBV", "zmbv"},
};

class ContainerReaders : public ::testing::TestWithParam<Made> {
protected:
    static void SetUpTestSuite() {
        suiteScratch = new ScratchFolder;
        pictures = *suiteScratch / "pictures";
        mkdir(pictures.c_str(), 0755);
        names = MakePictures(pictures, kPictures, kWidth, kHeight);
    }
    static void TearDownTestSuite() {
        delete suiteScratch;
        suiteScratch = nullptr;
    }

    std::string Make(int jobs, const std::string& folder) {
        const Made& made = GetParam();
        const std::string output = scratch / folder;
        ConvertCall call{pictures, output, scratch / "kinoloom.ini", made.format, made.codec, jobs};
        const CommandResult run = RunCommand(ConvertArgs(call));
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(WrittenInSummary(run.output), kPictures) << run.output;
        EXPECT_EQ(FolderNames(output), std::vector<std::string>{VideoName(made.format)})
            << "one video under its name, nothing hidden left";
        return output + "/" + VideoName(made.format);
    }

    static ScratchFolder* suiteScratch;
    static std::string pictures;
    static std::vector<std::string> names;
    ScratchFolder scratch;
};

ScratchFolder* ContainerReaders::suiteScratch = nullptr;
std::string ContainerReaders::pictures;
std::vector<std::string> ContainerReaders::names;

std::string Entry(const avireaders::Entries& entries, const std::string& key) {
    const auto found = entries.find(key);
    return found == entries.end() ? std::string() : found->second;
}

TEST_P(ContainerReaders, EveryReaderSeesTheFramesTheNamesAndTheTags) {
    const Made& made = GetParam();
    const bool mp4 = std::string(made.format) == "mp4";
    const std::string video = Make(4, "out");

    // ffprobe: a video track at the exact rate, a text track, the tags.
    const std::vector<avireaders::Entries> streams = avireaders::probeSections(video, "streams");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(Entry(streams[0], "codec_name"), made.codecName);
    EXPECT_EQ(Entry(streams[0], "width"), std::to_string(kWidth));
    EXPECT_EQ(Entry(streams[0], "height"), std::to_string(kHeight));
    if (!made.ownClock)
        EXPECT_EQ(Entry(streams[0], "r_frame_rate"), "5/1");
    EXPECT_EQ(Entry(streams[0], "avg_frame_rate"), "5/1");
    EXPECT_EQ(Entry(streams[1], "codec_name"), mp4 ? "mov_text" : "subrip");
    EXPECT_EQ(avireaders::countFrames(video, 0), kPictures);
    EXPECT_EQ(ProbeValue(video, "format=duration"), "2.400000");
    const auto tags = avireaders::probeFormatTags(video);
    const std::string copyright = mp4 ? "copyright" : "COPYRIGHT";
    ASSERT_TRUE(tags.count(copyright)) << "no copyright tag";
    EXPECT_EQ(tags.at(copyright).rfind("Copyright (c) ", 0), 0u) << tags.at(copyright);
    const std::string subject = mp4 ? "description" : "SUBJECT";
    EXPECT_EQ(tags.count(subject) ? tags.at(subject) : "", "Kinoloom");

    // One cue per frame, at the frame's own time, naming its picture.
    const std::vector<avireaders::Entries> cues =
        avireaders::probeSections(video, "packets", {"-select_streams", "s:0", "-show_data_hash", "CRC32"});
    std::vector<std::string> times;
    for (const avireaders::Entries& cue : cues) {
        if (Entry(cue, "size") != (mp4 ? "2" : "0")) // MP4 ends its text with an empty sample
            times.push_back(Entry(cue, "pts_time"));
    }
    ASSERT_EQ(times.size(), static_cast<size_t>(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.6f", i / 5.0);
        EXPECT_EQ(times[static_cast<size_t>(i)], expected) << "cue " << i;
    }
    const CommandResult text =
        RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-map", "0:s:0", "-f", "srt", "-"});
    ASSERT_EQ(text.exitCode, 0) << text.errors;
    size_t at = 0;
    for (const std::string& path : names) {
        const std::string name = path.substr(path.rfind('/') + 1);
        at = text.output.find(name, at);
        ASSERT_NE(at, std::string::npos) << name << " is missing or out of order";
    }

    // ffmpeg decodes every frame of every track without a word.
    const CommandResult decoded = DecodeEverything(video);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(DecodedFrameCount(video), kPictures);

    // mediainfo: the container, the frames, the text track, the copyright.
    EXPECT_EQ(avireaders::mediainfo(video, "General", "%Format%"), mp4 ? "MPEG-4" : "Matroska");
    EXPECT_EQ(avireaders::mediainfo(video, "Video", "%FrameCount%"), std::to_string(kPictures));
    EXPECT_EQ(avireaders::mediainfo(video, "Video", "%FrameRate%"), "5.000");
    EXPECT_EQ(avireaders::mediainfo(video, "General", "%TextCount%"), "1");
    EXPECT_EQ(avireaders::mediainfo(video, "General", "%Copyright%"), tags.at(copyright));

    // GStreamer: the container, its duration, a video and a subtitle track.
    const CommandResult gst = RunCommand({"gst-discoverer-1.0", "-v", video});
    ASSERT_NE(gst.exitCode, -1) << "gst-discoverer-1.0 is not installed (scripts/install-deps)";
    EXPECT_NE(gst.output.find("Duration: 0:00:02.400000000"), std::string::npos) << gst.output;
    EXPECT_NE(gst.output.find("video #"), std::string::npos) << gst.output;
    EXPECT_NE(gst.output.find("subtitles #"), std::string::npos) << gst.output;
    EXPECT_NE(gst.output.find(mp4 ? "video/quicktime" : "video/x-matroska"), std::string::npos)
        << gst.output;
    EXPECT_EQ(gst.output.find("Missing plugins") == std::string::npos, made.gstreamerDecodes)
        << gst.output;
}

TEST_P(ContainerReaders, OneJobAndEightMakeTheSameBytes) {
    const std::string one = Make(1, "one");
    const std::string eight = Make(8, "eight");
    const std::string first = ReadTextFile(one);
    ASSERT_GT(first.size(), 0u);
    EXPECT_TRUE(first == ReadTextFile(eight)) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerReaders, ::testing::ValuesIn(kMade),
                         [](const ::testing::TestParamInfo<Made>& info) {
                             return std::string(info.param.format) + "_" + info.param.codec;
                         });

} // namespace
