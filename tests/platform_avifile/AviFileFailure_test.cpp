// A disk that fills up half-way: the failing write reports ENOSPC, later writes are
// refused, and the completed file plays the frames written before, with an index. A disk
// that fills up while the index is written at release gives up the last frame for it.
// Either way the file's length, as AVIStreamLength reports it, is what readers find.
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
    int framesKept; // what the file holds: less when the index needs a frame's room
};

class AviFileFailure : public ::testing::TestWithParam<FailureCase> {};

constexpr int kWidth = 192, kHeight = 120; // big enough to go to disk unbuffered

AviStatus writeFrame(PAVISTREAM video, int i) {
    const std::vector<uint8_t> frame = makeFrame(kWidth, kHeight, i);
    return AVIStreamWrite(video, i, 1, frame.data(), static_cast<LONG>(frame.size()),
                          AVIIF_KEYFRAME, nullptr, nullptr);
}

AviStatus writeName(PAVISTREAM text, int i) {
    const std::string name = "frame" + std::to_string(i) + ".jpg";
    return AVIStreamWrite(text, i * 12, 1, name.c_str(), static_cast<LONG>(name.size() + 1),
                          AVIIF_KEYFRAME, nullptr, nullptr);
}

// The released file holds exactly `frames` frames (and names), the INFO list, and nothing
// a reader complains about.
void expectPlayable(const std::string& path, int frames, bool withText) {
    EXPECT_EQ(countFrames(path, 0), frames);
    EXPECT_EQ(countPackets(path, 0), frames);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeToBgr24(path, &pixels));
    std::vector<uint8_t> expected;
    for (int i = 0; i < frames; ++i) {
        const std::vector<uint8_t> frame = decodedFrame(kWidth, kHeight, i);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(pixels == expected);
    if (withText) {
        std::vector<int64_t> names;
        for (const Packet& packet : probePackets(path, 1)) {
            if (packet.size > 0)
                names.push_back(packet.pts);
        }
        EXPECT_EQ(names.size(), static_cast<size_t>(frames));
    }
    EXPECT_EQ(probeFormatTags(path)["subject"], "Kinoloom");
    // Players give up on files with trailing garbage; ffmpeg must not complain.
    const ProgramResult check =
        runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(mediainfo(path, "General", "%IsTruncated%"), "");
}

} // namespace

TEST_P(AviFileFailure, FailedWriteIsStickyAndTheFileStaysPlayable) {
    const FailureCase c = GetParam();
    TestFile file(std::string("failure-") + c.name);
    OpenedVideo opened;
    ASSERT_NO_FATAL_FAILURE(
        openUncompressedVideo(file.path, kWidth, kHeight, 5, c.withText, opened));
    auto [avi, video, text] = opened;
    for (int i = 0; i < c.framesBefore; ++i) {
        ASSERT_EQ(writeFrame(video, i), AVIERR_OK);
        if (c.withText) {
            ASSERT_EQ(writeName(text, i), AVIERR_OK);
        }
    }
    // Frames go straight to disk and text is buffered, so the file's size now is where
    // the next frame's chunk begins, give or take the buffered names.
    const int64_t nextChunk = fileSize(file.path) + (c.withText ? 64 : 0);
    AviFileLimitWritesForTesting(avi, static_cast<uint64_t>(nextChunk + c.intoFrame));

    const AviStatus failed = writeFrame(video, c.framesBefore);
    EXPECT_EQ(failed, AVIERR_FILEWRITE);
    EXPECT_EQ(failed.systemError, ENOSPC);
    EXPECT_EQ(failed.call, AviCall::StreamWrite);
    EXPECT_EQ(writeFrame(video, c.framesBefore), AVIERR_FILEWRITE) << "the failure must stick";
    const AviStatus after = writeFrame(video, c.framesBefore + 1);
    EXPECT_EQ(after, AVIERR_FILEWRITE);
    EXPECT_EQ(after.systemError, ENOSPC) << "a refusal carries the failure's reason";
    if (c.withText) {
        EXPECT_EQ(writeName(text, c.framesBefore), AVIERR_FILEWRITE);
    }
    // The INFO list goes into room kept in the header, so it still fits.
    const std::vector<uint8_t> info = infoList("copyright text", "Kinoloom");
    EXPECT_EQ(AVIFileWriteData(avi, ckidLIST, info.data(), 148), AVIERR_OK);

    const AviStatus completed = AviFileComplete(avi);
    EXPECT_EQ(completed, AVIERR_FILEWRITE);
    EXPECT_EQ(completed.systemError, ENOSPC);
    EXPECT_EQ(completed.call, AviCall::FileComplete);
    EXPECT_EQ(AVIStreamLength(video), c.framesKept);
    AVIStreamRelease(video);
    AVIStreamRelease(text);
    AVIFileRelease(avi);
    expectPlayable(file.path, c.framesKept, c.withText);
}

INSTANTIATE_TEST_SUITE_P(Cases, AviFileFailure,
                         ::testing::Values(FailureCase{"MidFrame", 5, 40000, false, 5},
                                           FailureCase{"InChunkHeader", 3, 4, false, 2},
                                           FailureCase{"MidFrameWithText", 4, 50000, true, 4}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(AviFileFailureAtRelease, TheLastFrameMakesRoomForTheIndex) {
    for (const bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "with text" : "video only");
        const int frames = 5;
        TestFile file(withText ? "release-full-text" : "release-full");
        // The same writes twice: once to learn where the complete file ends (its index
        // comes last), once on a disk one byte too small for it.
        int64_t complete = 0;
        for (const bool full : {false, true}) {
            OpenedVideo opened;
            ASSERT_NO_FATAL_FAILURE(
                openUncompressedVideo(file.path, kWidth, kHeight, 5, withText, opened));
            auto [avi, video, text] = opened;
            if (full)
                AviFileLimitWritesForTesting(avi, static_cast<uint64_t>(complete - 1));
            for (int i = 0; i < frames; ++i) {
                ASSERT_EQ(writeFrame(video, i), AVIERR_OK);
                if (withText) {
                    ASSERT_EQ(writeName(text, i), AVIERR_OK);
                }
            }
            const std::vector<uint8_t> info = infoList("copyright text", "Kinoloom");
            ASSERT_EQ(AVIFileWriteData(avi, ckidLIST, info.data(), 148), AVIERR_OK);
            const AviStatus completed = AviFileComplete(avi);
            EXPECT_EQ(completed, full ? AVIERR_FILEWRITE : AVIERR_OK);
            EXPECT_EQ(completed.systemError, full ? ENOSPC : 0);
            EXPECT_EQ(AVIStreamLength(video), full ? frames - 1 : frames);
            AVIStreamRelease(video);
            AVIStreamRelease(text);
            AVIFileRelease(avi);
            complete = fileSize(file.path);
        }
        expectPlayable(file.path, frames - 1, withText);
    }
}
