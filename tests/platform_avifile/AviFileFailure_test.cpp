// A disk that fills up half-way: the failing write reports ENOSPC, later writes are
// refused, and the released file plays the frames written before.
#include "AviTestFiles.h"
#include "platform/avifile/AviFileTesting.h"
#include "support/AviReaders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace avireaders;

namespace {

int64_t fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

struct FailureCase {
    const char* name;
    int framesBefore;  // frames that make it into the file
    int64_t intoFrame; // bytes of the failing frame's chunk that fit on the disk
    bool withText;
};

class AviFileFailure : public ::testing::TestWithParam<FailureCase> {};

} // namespace

TEST_P(AviFileFailure, FailedWriteIsStickyAndTheFileStaysPlayable) {
    const FailureCase c = GetParam();
    const int width = 192, height = 120; // big enough to go to disk unbuffered
    TestFile file(std::string("failure-") + c.name);
    OpenedVideo opened;
    ASSERT_NO_FATAL_FAILURE(openUncompressedVideo(file.path, width, height, 5, c.withText, opened));
    auto [avi, video, text] = opened;
    auto writeFrame = [&](int i) {
        const std::vector<uint8_t> frame = makeFrame(width, height, i);
        return AVIStreamWrite(video, i, 1, frame.data(), static_cast<LONG>(frame.size()),
                              AVIIF_KEYFRAME, nullptr, nullptr);
    };
    auto writeName = [&](int i) {
        const std::string name = "frame" + std::to_string(i) + ".jpg";
        return AVIStreamWrite(text, i * 12, 1, name.c_str(), static_cast<LONG>(name.size() + 1),
                              AVIIF_KEYFRAME, nullptr, nullptr);
    };
    for (int i = 0; i < c.framesBefore; ++i) {
        ASSERT_EQ(writeFrame(i), AVIERR_OK);
        if (c.withText) {
            ASSERT_EQ(writeName(i), AVIERR_OK);
        }
    }
    // Frames go straight to disk and text is buffered, so the file's size now is where
    // the next frame's chunk begins, give or take the buffered names.
    const int64_t nextChunk = fileSize(file.path) + (c.withText ? 64 : 0);
    AviFileLimitWritesForTesting(avi, static_cast<uint64_t>(nextChunk + c.intoFrame));

    SetLastError(0);
    EXPECT_EQ(writeFrame(c.framesBefore), AVIERR_FILEWRITE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOSPC));
    SetLastError(0);
    EXPECT_EQ(writeFrame(c.framesBefore), AVIERR_FILEWRITE) << "the failure must stick";
    EXPECT_EQ(writeFrame(c.framesBefore + 1), AVIERR_FILEWRITE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOSPC));
    if (c.withText) {
        EXPECT_EQ(writeName(c.framesBefore), AVIERR_FILEWRITE);
    }
    // The INFO list goes into room kept in the header, so it still fits.
    const std::vector<uint8_t> info = infoList("copyright text", "Kinoloom");
    EXPECT_EQ(AVIFileWriteData(avi, ckidLIST, info.data(), 148), AVIERR_OK);

    AVIStreamRelease(video);
    AVIStreamRelease(text);
    AVIFileRelease(avi);

    EXPECT_EQ(countFrames(file.path, 0), c.framesBefore);
    EXPECT_EQ(countPackets(file.path, 0), c.framesBefore);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeToBgr24(file.path, &pixels));
    std::vector<uint8_t> expected;
    for (int i = 0; i < c.framesBefore; ++i) {
        const std::vector<uint8_t> frame = decodedFrame(width, height, i);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(pixels == expected);
    if (c.withText) {
        std::vector<int64_t> names;
        for (const Packet& packet : probePackets(file.path, 1)) {
            if (packet.size > 0)
                names.push_back(packet.pts);
        }
        EXPECT_EQ(names.size(), static_cast<size_t>(c.framesBefore));
    }
    EXPECT_EQ(probeFormatTags(file.path)["subject"], "Kinoloom");
    // Players give up on files with trailing garbage; ffmpeg must not complain.
    const ProgramResult check =
        runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file.path, "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, AviFileFailure,
                         ::testing::Values(FailureCase{"MidFrame", 5, 40000, false},
                                           FailureCase{"InChunkHeader", 3, 4, false},
                                           FailureCase{"MidFrameWithText", 4, 50000, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });
