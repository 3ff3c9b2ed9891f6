// The AVI writer on a disk that really fills up (a small tmpfs) and under a real file-size
// limit: frames are taken until a write fails, and the completed file then holds exactly
// the frames it reports, each whole, with headers and index that say so, as ffmpeg reads it.
#include "../platform_avifile/AviTestFiles.h"
#include "SmallDisk.h"
#include "support/AviReaders.h"

#include <gtest/gtest.h>
#include <memory>

using namespace avireaders;

namespace {

// The kind of failure decides where the video is written, whether a limit object exists and which
// errno the test expects.
enum class Fault { FullDisk, FileSizeLimit };

struct FullDiskCase {
    const char* name;
    Fault fault;
    int width, height; // 32x24 frames stay in the writer's buffer, bigger ones go at once
    bool withText;
};

class AviFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// At three bytes a pixel, 262144 bytes have room for at most 113 frames of 32x24 (2304 bytes
// each), 4 of 160x120 (57600) or 3 of 192x120 (69120), before headers and index.
constexpr uint64_t kRoom = 256 * 1024;

TEST_P(AviFullDisk, TheFileHoldsWhatItReportsAndReadersAgree) {
    const FullDiskCase c = GetParam();
    // Stays null in the file-size cases. Otherwise it must outlive every read of the video, so it
    // is declared at the scope of the whole test.
    std::unique_ptr<SmallDisk> disk;
    // The case name and process id keep test processes running at the same time from writing to
    // one file.
    std::string path = std::string(KINOLOOM_BINARY_DIR) + "/full-" + c.name + "-" +
                       std::to_string(getpid()) + ".avi";
    if (c.fault == Fault::FullDisk) {
        disk = std::make_unique<SmallDisk>(kRoom);
        if (!disk->available())
            GTEST_SKIP() << disk->reason();
        path = disk->path() + "/video.avi";
    }

    int taken = 0;
    AviStatus failure;
    AviStatus completed;
    OpenedVideo opened;
    {
        // The limit lasts for this block only: opening, writing and completing happen under it,
        // while the readers further down run after its object is gone.
        std::unique_ptr<FileSizeLimit> limit;
        if (c.fault == Fault::FileSizeLimit)
            limit = std::make_unique<FileSizeLimit>(kRoom);
        ASSERT_NO_FATAL_FAILURE(
            openUncompressedVideo(path, c.width, c.height, 5, c.withText, opened));
        // The bound of 2000 is far above what fits, so it only ends the loop if no write ever
        // fails; the check on the failure status then reports that.
        for (; taken < 2000; ++taken) {
            const std::vector<uint8_t> frame = makeFrame(c.width, c.height, taken);
            failure =
                AVIStreamWrite(opened.video, taken, 1, frame.data(),
                               static_cast<LONG>(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr);
            // A status converts to true on success, so a name is tried only after its frame was
            // accepted, and the loop ends at the first write of either kind that fails.
            if (failure && c.withText) {
                const std::string name = "picture" + std::to_string(taken) + ".jpg";
                failure = AVIStreamWrite(opened.text, taken * 12, 1, name.c_str(),
                                         static_cast<LONG>(name.size() + 1), AVIIF_KEYFRAME,
                                         nullptr, nullptr);
            }
            if (!failure)
                break;
        }
        const std::vector<uint8_t> info = infoList("copyright text", "Kinoloom");
        AVIFileWriteData(opened.avi, ckidLIST, info.data(), 148);
        completed = AviFileComplete(opened.avi);
    }
    // ENOSPC is the system's error for a full file system, EFBIG for a write past the file-size
    // limit.
    const int expectedError = c.fault == Fault::FullDisk ? ENOSPC : EFBIG;
    EXPECT_EQ(failure, AVIERR_FILEWRITE) << "the disk never filled up";
    EXPECT_EQ(failure.systemError, expectedError);
    EXPECT_EQ(failure.call, AviCall::StreamWrite);
    EXPECT_EQ(completed, AVIERR_FILEWRITE);
    EXPECT_EQ(completed.systemError, expectedError) << "completing tells the first failure";
    // The lengths are read before the releases below, as they need the open streams.
    const LONG frames = AVIStreamLength(opened.video);
    const LONG names = c.withText ? AVIStreamLength(opened.text) : 0;
    AVIStreamRelease(opened.video);
    AVIStreamRelease(opened.text);
    AVIFileRelease(opened.avi);

    ASSERT_GT(frames, 0);
    // If frame 4 is accepted but its name fails, taken is still 4 while 5 frames are in.
    EXPECT_LE(frames, taken + 1);
    // What the headers claim, what the index holds, what decodes: all the same.
    const std::vector<Entries> streams = probeSections(path, "streams");
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].at("nb_frames"), std::to_string(frames));
    EXPECT_EQ(countPackets(path, 0), frames);
    EXPECT_EQ(countFrames(path, 0), frames);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeToBgr24(path, &pixels));
    // Frames are rebuilt from their index, so a lost, repeated or reordered frame shows as a
    // difference.
    std::vector<uint8_t> expected;
    for (int i = 0; i < frames; ++i) {
        const std::vector<uint8_t> frame = decodedFrame(c.width, c.height, i);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(pixels == expected) << "the frames are not the first " << frames << " written";
    if (c.withText) {
        // The last frame may have lost its name to the full disk, never more.
        int named = 0;
        // Packets without data are not names and are left out of the count.
        for (const Packet& packet : probePackets(path, 1))
            named += packet.size > 0 ? 1 : 0;
        EXPECT_GE(named, frames - 1);
        EXPECT_LE(named, frames);
        // Names are placed 12 positions apart: with 4 frames the last can start at 36, within the
        // bound of 49.
        EXPECT_LE(names, frames * 12 + 1);
    }
    const ProgramResult check =
        runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, "");
    if (!disk)
        std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviFullDisk,
    ::testing::Values(FullDiskCase{"TmpfsSmallFrames", Fault::FullDisk, 32, 24, false},
                      FullDiskCase{"TmpfsSmallFramesWithText", Fault::FullDisk, 32, 24, true},
                      FullDiskCase{"TmpfsMiddleFrames", Fault::FullDisk, 160, 120, true},
                      FullDiskCase{"TmpfsLargeFrames", Fault::FullDisk, 192, 120, false},
                      FullDiskCase{"LimitSmallFramesWithText", Fault::FileSizeLimit, 32, 24, true},
                      FullDiskCase{"LimitMiddleFrames", Fault::FileSizeLimit, 160, 120, false},
                      FullDiskCase{"LimitLargeFramesWithText", Fault::FileSizeLimit, 192, 120,
                                   true}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
