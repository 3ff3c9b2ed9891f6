// A file past 1 GiB continues as OpenDML; readers must still count every frame.
#include "AviTestFiles.h"
#include "support/AviReaders.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace avireaders;

namespace {
// The parameter says whether a text stream with the picture names is written beside the video.
class AviFileLarge : public ::testing::TestWithParam<bool> {};
} // namespace

TEST_P(AviFileLarge, EveryFramePastTheFirstGigabyteIsRead) {
    const bool withText = GetParam();
    // A row takes 1920 x 3 = 5760 bytes and needs no padding, so a frame has 6220800 bytes and 180
    // frames have 1119744000. 1 GiB is 1073741824 bytes, which is passed during the 173rd frame.
    const int width = 1920, height = 1080, frames = 180; // 6.2 MB each, 1.1 GB in all
    TestFile file(withText ? "large-text" : "large");
    OpenedVideo opened;
    ASSERT_NO_FATAL_FAILURE(openUncompressedVideo(file.path, width, height, 25, withText, opened));
    auto [avi, video, text] = opened;
    std::vector<uint8_t> frame(Bgr24FrameFormat(width, height).biSizeImage, 0x40);
    for (int i = 0; i < frames; ++i) {
        // Each frame carries its own number in its first four bytes; the rest is a constant fill.
        // That number tells at the end which frame was really read back.
        std::memcpy(frame.data(), &i, sizeof i);
        ASSERT_EQ(AVIStreamWrite(video, i, 1, frame.data(), static_cast<LONG>(frame.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK)
            << i;
        if (withText) {
            const std::string name = std::to_string(i) + ".jpg";
            // There are 60 text positions to a second of video, rounded down: frame 179 gets 179 *
            // 60 / 25 = 429. Neighbouring frames lie 2 or 3 positions apart, so no position
            // repeats.
            ASSERT_EQ(AVIStreamWrite(text, i * 60 / 25, 1, name.c_str(),
                                     static_cast<LONG>(name.size() + 1), AVIIF_KEYFRAME, nullptr,
                                     nullptr),
                      AVIERR_OK);
        }
    }
    AVIStreamRelease(video);
    AVIStreamRelease(text);
    AVIFileRelease(avi);

    struct stat info {};
    ASSERT_EQ(stat(file.path.c_str(), &info), 0);
    // Without this check a smaller frame or count could let the test pass without ever reaching
    // the size it is about.
    ASSERT_GT(info.st_size, int64_t{1} << 30);

    // Packets are counted from the container and frames from decoding, so an entry that can't be
    // decoded would make the two differ.
    EXPECT_EQ(countPackets(file.path, 0), frames);
    EXPECT_EQ(countFrames(file.path, 0), frames);
    const std::vector<Entries> streams = probeSections(file.path, "streams");
    ASSERT_EQ(streams.size(), withText ? 2u : 1u);
    EXPECT_EQ(streams[0].at("nb_frames"), std::to_string(frames));
    if (withText) {
        std::vector<int64_t> names;
        for (const Packet& packet : probePackets(file.path, 1)) {
            // Empty packets carry no name and are skipped, so that the count covers the names
            // written and nothing else.
            if (packet.size > 0)
                names.push_back(packet.pts);
        }
        ASSERT_EQ(names.size(), static_cast<size_t>(frames));
        EXPECT_EQ(names.back(), (frames - 1) * 60 / 25);
    }
    // The last frame lies in the second RIFF part: its pixels must be the ones written.
    const std::vector<Packet> packets = probePackets(file.path, 0);
    ASSERT_EQ(packets.size(), static_cast<size_t>(frames));
    EXPECT_EQ(packets.back().pts, frames - 1);
    EXPECT_EQ(packets.back().size, static_cast<int64_t>(frame.size()));
    // Seeking there goes through the OpenDML index of the second part.
    const ProgramResult last = runProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-ss", std::to_string((frames - 1) / 25.0), "-i",
         file.path, "-map", "0:v:0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    // The seek goes to 179 / 25 = 7.16 seconds, the start of the last frame, and one frame of raw
    // pixels must come back.
    ASSERT_EQ(last.exitCode, 0) << last.err;
    ASSERT_EQ(last.out.size(), frame.size());
    // Bottom-up: the first bytes written are the last row's first pixels.
    int stamped = 0;
    // ffmpeg's raw output starts at the top, so the row stored first is the last one here, 1079
    // rows of 5760 bytes in.
    std::memcpy(&stamped, last.out.data() + (height - 1) * width * 3, sizeof stamped);
    EXPECT_EQ(stamped, frames - 1);
}

INSTANTIATE_TEST_SUITE_P(Text, AviFileLarge, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithText" : "VideoOnly");
                         });
