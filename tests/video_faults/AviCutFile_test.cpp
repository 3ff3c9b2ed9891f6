// A file cut at any moment of its writing, as a killed run or a power cut leaves it, reads
// in ffmpeg: its headers are real from the start and, at checkpoints counted in frames,
// the index and the headers cover everything written before. Every cut state of a real
// writing is rebuilt from snapshots of the file taken after each write: the header as it
// was, and any prefix of the bytes appended since.
#include "../platform_avifile/AviTestFiles.h"
#include "platform/avifile/AviWriter.h"
#include "support/AviReaders.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace avireaders;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct CutCase {
    const char* name;
    int width, height;
    int frames;
    bool withText;
    int cutEvery; // frames between cut points
};

class AviCutFile : public ::testing::TestWithParam<CutCase> {};

TEST_P(AviCutFile, EveryCutReadsUpToItsLastCheckpoint) {
    const CutCase c = GetParam();
    TestFile file(std::string("cut-") + c.name);
    TestFile cut(std::string("cut-") + c.name + "-part");
    const int64_t frameBytes = static_cast<int64_t>(makeFrame(c.width, c.height, 0).size());
    // Frames handed over before a cut, less at most one checkpoint's worth, must read.
    const int64_t slack = std::min<int64_t>(
        kCheckpointFrames, static_cast<int64_t>(kCheckpointBytes) / frameBytes + 2);

    // The cut states of writing frame k: the file as it was before, plus part of what the
    // write appended.
    auto checkCut = [&](int k, const std::string& before, const std::string& after, int n) {
        ASSERT_GE(after.size(), before.size());
        const size_t appended = after.size() - before.size();
        // The first frame's write holds the headers too: that file is checked whole.
        const size_t keep =
            before.empty() ? after.size()
                           : before.size() + (appended * static_cast<size_t>((n * 7) % 11)) / 10;
        std::string bytes = before;
        bytes.append(after, before.size(), keep - before.size());
        WriteAll(cut.path, bytes);
        SCOPED_TRACE("cut at byte " + std::to_string(keep) + " while frame " + std::to_string(k) +
                     " was written");
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(decodeToBgr24(cut.path, &pixels));
        const size_t frameSize = static_cast<size_t>(c.width) * c.height * 3;
        ASSERT_EQ(pixels.size() % frameSize, 0u);
        const auto decoded = static_cast<int64_t>(pixels.size() / frameSize);
        EXPECT_GE(decoded, k - slack);
        EXPECT_GE(decoded, k >= 1 ? 1 : 0) << "the first frame is indexed at once";
        EXPECT_LE(decoded, k + 1);
        std::vector<uint8_t> expected;
        for (int i = 0; i < decoded; ++i) {
            const std::vector<uint8_t> frame = decodedFrame(c.width, c.height, i);
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
        EXPECT_TRUE(pixels == expected);
        const ProgramResult check =
            runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", cut.path, "-f", "null", "-"});
        EXPECT_EQ(check.exitCode, 0);
        EXPECT_EQ(check.err, "");
    };

    OpenedVideo opened;
    ASSERT_NO_FATAL_FAILURE(
        openUncompressedVideo(file.path, c.width, c.height, 5, c.withText, opened));
    std::string before = ReadAll(file.path);
    int n = 0;
    for (int i = 0; i < c.frames; ++i) {
        const std::vector<uint8_t> frame = makeFrame(c.width, c.height, i);
        ASSERT_EQ(AVIStreamWrite(opened.video, i, 1, frame.data(), static_cast<LONG>(frame.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
        if (c.withText) {
            const std::string name = "picture" + std::to_string(i) + ".jpg";
            ASSERT_EQ(AVIStreamWrite(opened.text, i * 12, 1, name.c_str(),
                                     static_cast<LONG>(name.size() + 1), AVIIF_KEYFRAME, nullptr,
                                     nullptr),
                      AVIERR_OK);
        }
        std::string after = ReadAll(file.path);
        // Around the first frames and the checkpoints, and every so often between.
        if (i < 3 || i % c.cutEvery == 0 || i % c.cutEvery == c.cutEvery - 1) {
            ASSERT_NO_FATAL_FAILURE(checkCut(i, before, after, ++n));
        }
        before = std::move(after);
    }
    AVIStreamRelease(opened.video);
    AVIStreamRelease(opened.text);
    AVIFileRelease(opened.avi);
}

INSTANTIATE_TEST_SUITE_P(Cases, AviCutFile,
                         ::testing::Values(CutCase{"SmallFramesWithText", 32, 24, 230, true, 50},
                                           CutCase{"LargeFrames", 320, 240, 60, false, 19}),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
