// A crash at every point of an MP4's or a Matroska's writing, without timing: the file's
// writes pass until a chosen one, which is cut where the kernel cuts a write when a fatal
// signal comes (before its first byte or at a page boundary inside it), and nothing after it
// reaches the file. What is left must be what a kill leaves: ffmpeg decodes it without a
// word, both tracks, up to at least the last checkpoint that was whole, and its frames are
// the first frames of the file written whole; where the cut falls inside a large write,
// mediainfo counts the same frames and GStreamer reads it without an error.
#include "platform/avifile/AviFile.h"
#include "platform/avifile/AviOutput.h"
#include "platform/videofile/libav/LibavVideoFile.h"
#include "support/TestTools.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace {

constexpr int kFrames = 60;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr uint64_t kPage = 4096;

// Where the crash lands: the event (a write or a resize, counted from the first) and how
// many bytes of that write reach the file. Every event is logged, so a run without a crash
// says where crashes can land.
struct Crash {
    int atEvent = -1;
    uint64_t keep = 0;
    int events = 0;
    bool happened = false;
    struct Event {
        uint64_t offset = 0;
        uint64_t length = 0; // 0: a resize
    };
    std::vector<Event> log;
};

class CrashingOutput final : public AviOutput {
public:
    CrashingOutput(std::unique_ptr<AviOutput> file, Crash& crash)
        : file_(std::move(file)), crash_(crash) {}

    int writeAt(uint64_t offset, const iovec* pieces, int count, size_t* written) override {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < count; ++i) {
            const auto* start = static_cast<const uint8_t*>(pieces[i].iov_base);
            bytes.insert(bytes.end(), start, start + pieces[i].iov_len);
        }
        *written = bytes.size();
        if (crash_.happened)
            return 0; // the program is gone: nothing more reaches the file
        const int event = crash_.events++;
        crash_.log.push_back({offset, bytes.size()});
        if (event == crash_.atEvent) {
            crash_.happened = true;
            bytes.resize(std::min<uint64_t>(crash_.keep, bytes.size()));
        }
        if (bytes.empty())
            return 0;
        iovec piece{bytes.data(), bytes.size()};
        size_t done = 0;
        return file_->writeAt(offset, &piece, 1, &done);
    }

    int truncate(uint64_t size) override {
        if (crash_.happened)
            return 0;
        const int event = crash_.events++;
        crash_.log.push_back({size, 0});
        if (event == crash_.atEvent) {
            crash_.happened = true;
            return 0;
        }
        return file_->truncate(size);
    }

    int close() override { return file_->close(); }

private:
    std::unique_ptr<AviOutput> file_;
    Crash& crash_;
};

VideoTrackSetup MotionJpegTrack() {
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = kWidth;
    format.biHeight = kHeight;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = mmioFOURCC('M', 'J', 'P', 'G');
    format.biSizeImage = kWidth * kHeight * 3;
    VideoTrackSetup track;
    track.input = format;
    track.input.biCompression = 0;
    track.framesPerSec = 5;
    const auto* bytes = reinterpret_cast<const BYTE*>(&format);
    track.format.assign(bytes, bytes + sizeof format);
    return track;
}

std::vector<std::vector<uint8_t>> MakeFrames(const std::string& folder) {
    const CommandResult made =
        RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                        ":rate=5",
                    "-frames:v", std::to_string(kFrames), "-q:v", "2", folder + "/%03d.jpg"});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 1; i <= kFrames; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03d.jpg", i);
        std::ifstream in(folder + name, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return frames;
}

// What a run leaves: the file, and how many frames were in it at its last checkpoint that
// returned before the crash.
struct Left {
    std::string path;
    int wholeFrames = 0;
};

Left WriteVideo(VideoContainer container, const std::string& target,
                const std::vector<std::vector<uint8_t>>& frames, Crash& crash) {
    Left left;
    CreatedVideoFile created = CreateLibavVideoFileThrough(
        container, target, [&crash](std::unique_ptr<AviOutput> file) -> std::unique_ptr<AviOutput> {
            return std::make_unique<CrashingOutput>(std::move(file), crash);
        });
    EXPECT_TRUE(created.status.ok());
    if (!created.status.ok())
        return left;
    VideoFileWriter& file = *created.writer;
    EXPECT_TRUE(file.setUpVideo(MotionJpegTrack()).ok());
    EXPECT_TRUE(file.setUpNames().ok());
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(file.writeFrame(i, frames[static_cast<size_t>(i)], true).ok());
        EXPECT_TRUE(file.writeName(i, "picture " + std::to_string(i)).ok());
        // The checkpoint before this frame (after the first, then every so many) returned.
        const bool checkpointed = i == 1 || (i > 1 && (i - 1) % kFramesPerCheckpoint == 0);
        if (checkpointed && !crash.happened)
            left.wholeFrames = i;
    }
    EXPECT_TRUE(file.complete().ok());
    if (!crash.happened)
        left.wholeFrames = kFrames;
    left.path = FileExists(target) ? target : file.hiddenPath();
    return left;
}

std::vector<std::string> FrameSums(const std::string& video, std::string* errors) {
    const CommandResult decoded = RunCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-map", "0:v", "-f", "framemd5", "-"});
    *errors = decoded.errors;
    if (decoded.exitCode != 0)
        *errors += "exit " + std::to_string(decoded.exitCode);
    std::vector<std::string> sums;
    std::istringstream lines(decoded.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            sums.push_back(line.substr(line.rfind(',') + 1));
    return sums;
}

// Where a crash can land in each event of a whole run: before it, and for a large write
// at its first, middle and last page boundaries.
std::vector<std::pair<int, uint64_t>> CrashPoints(const std::vector<Crash::Event>& log) {
    std::vector<std::pair<int, uint64_t>> points;
    for (size_t e = 0; e < log.size(); ++e) {
        const int event = static_cast<int>(e);
        points.emplace_back(event, 0);
        const Crash::Event& write = log[e];
        const uint64_t first = (write.offset / kPage + 1) * kPage;
        const uint64_t end = write.offset + write.length;
        if (write.length == 0 || first >= end)
            continue;
        const uint64_t last = (end - 1) / kPage * kPage;
        const uint64_t middle = (first / kPage + (last - first) / kPage / 2) * kPage;
        for (const uint64_t boundary : {first, middle, last})
            points.emplace_back(event, boundary - write.offset);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

class CrashedWrites : public ::testing::TestWithParam<VideoContainer> {};

TEST_P(CrashedWrites, ACrashAnywhereLeavesTheFramesUpToTheLastWholeCheckpoint) {
    ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    std::filesystem::create_directory(pictures);
    const std::vector<std::vector<uint8_t>> frames = MakeFrames(pictures);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    const std::string suffix = GetParam() == VideoContainer::Mp4 ? ".mp4" : ".mkv";

    Crash none;
    const Left whole = WriteVideo(GetParam(), scratch / ("whole" + suffix), frames, none);
    std::string errors;
    const std::vector<std::string> wholeSums = FrameSums(whole.path, &errors);
    ASSERT_EQ(errors, "");
    ASSERT_EQ(wholeSums.size(), static_cast<size_t>(kFrames));

    int tried = 0;
    int cutInside = 0;
    for (const auto& [event, keep] : CrashPoints(none.log)) {
        const std::string folder = scratch / ("crash-" + std::to_string(event) + "-" + std::to_string(keep));
        std::filesystem::create_directory(folder);
        Crash crash;
        crash.atEvent = event;
        crash.keep = keep;
        const Left left = WriteVideo(GetParam(), folder + "/Kinoloom" + suffix, frames, crash);
        // Before its first checkpoint returned, the video never took its name.
        if (left.wholeFrames == 0)
            continue;
        SCOPED_TRACE("crash in write " + std::to_string(event) + " of " +
                     std::to_string(none.log.size()) + " at byte " + std::to_string(keep) +
                     " of " + std::to_string(none.log[static_cast<size_t>(event)].length) +
                     " (file offset " + std::to_string(none.log[static_cast<size_t>(event)].offset) +
                     ")");
        ++tried;
        const std::vector<std::string> sums = FrameSums(left.path, &errors);
        EXPECT_EQ(errors, "");
        EXPECT_GE(sums.size(), static_cast<size_t>(left.wholeFrames));
        EXPECT_TRUE(std::equal(sums.begin(), sums.end(), wholeSums.begin(),
                               wholeSums.begin() + static_cast<ptrdiff_t>(std::min(sums.size(), wholeSums.size()))))
            << "the frames are not the first ones of the whole file";
        const CommandResult everything =
            RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", left.path, "-map", "0", "-c:s",
                        "srt", "-f", "null", "-"});
        EXPECT_EQ(everything.exitCode, 0);
        EXPECT_EQ(everything.errors, "");
        // Cut inside a large write: the file ends in a skip element running past its end,
        // which the other readers skip too.
        if (keep != 0) {
            const CommandResult info =
                RunCommand({"mediainfo", "--Inform=Video;%FrameCount%", left.path});
            EXPECT_EQ(info.output.substr(0, info.output.find_last_not_of("\r\n") + 1),
                      std::to_string(sums.size()))
                << "mediainfo: " << info.errors;
            const CommandResult gst = RunCommand({"gst-discoverer-1.0", left.path});
            EXPECT_EQ(gst.exitCode, 0) << gst.output << gst.errors;
            EXPECT_NE(gst.output.find("Duration: "), std::string::npos) << gst.output;
            EXPECT_EQ(gst.output.find("rror"), std::string::npos) << gst.output;
            ++cutInside;
        }
        std::filesystem::remove_all(folder);
    }
    EXPECT_GT(cutInside, 6);
    // Crashes inside every checkpoint after the first, not only between them.
    EXPECT_GT(tried, 20);
}

INSTANTIATE_TEST_SUITE_P(Containers, CrashedWrites,
                         ::testing::Values(VideoContainer::Mp4, VideoContainer::Matroska),
                         [](const auto& info) {
                             return std::string(info.param == VideoContainer::Mp4 ? "mp4" : "mkv");
                         });

} // namespace
