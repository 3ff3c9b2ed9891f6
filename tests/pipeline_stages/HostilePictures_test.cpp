// Pictures that claim more than they hold or hold more than is sane: each fails before it
// costs memory or time, with its reason, through either decoder; and a legal picture that
// is merely slow can still be stopped or held to the time limit.
#include "pipeline/DecodeBudget.h"
#include "pipeline/DecodePicture.h"
#include "pipeline_stages/StageFixtures.h"
#include "platform/jpeg/JpegDecoder.h"
#include "support/HostileJpegs.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::string Variety(const std::string& name) {
    return TestDataDir() + "/variety/" + name;
}
const std::string Baseline = "01_baseline420_oddwidth__testorig.jpg";
const std::string Progressive = "06_progressive422_camera__32-lens_data.jpeg";
const std::string Arithmetic = "02_arithmetic__testimgari.jpg";
const std::string TurnedSix = "12_exif_orientation6__landscape_6.jpg";

class HostilePictureTest : public ::testing::TestWithParam<DecoderKind> {
protected:
    DecodeOptions Options() const {
        DecodeOptions options;
        options.decoder = GetParam();
        options.djpegPath = DecoderPath();
        options.temporaryFolder = output_.scratch.path();
        return options;
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = pictures_.path + name;
        WriteFileBytes(path, bytes);
        return path;
    }
    // The decode, and the most it asked to reserve.
    DecodedPicture Decode(const std::string& path, const DecodeOptions& options,
                          uint64_t* reserved = nullptr) {
        uint64_t asked = 0;
        const ReserveBytes reserve = [&asked](uint64_t bytes) {
            asked += bytes;
            return true;
        };
        DecodedPicture picture = DecodePicture(path, options, {}, FrameBitmap{}, reserve);
        if (reserved) {
            *reserved = asked;
        }
        return picture;
    }

    StageFolder pictures_;
    StageFolder output_;
};

std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.find_last_of('\n') + 1);
}

} // namespace

// A few kilobytes whose frame header claims 30000x23000: Huffman-coded, they cannot hold a
// bit for each block, so they fail at once, reserving nothing; hidden behind an empty
// comment they fail the same, since what libjpeg reads is what counts.
TEST_P(HostilePictureTest, AHugeFrameInATinyFileFailsAtOnceWithItsReason) {
    const std::vector<uint8_t> baseline =
        WithFrameSize(ReadFileBytesWhole(Variety(Baseline)), 30000, 23000);
    const std::vector<uint8_t> progressive =
        WithFrameSize(ReadFileBytesWhole(Variety(Progressive)), 30000, 23000);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"baseline.jpg", baseline},
        {"progressive.jpg", progressive},
        {"hidden-baseline.jpg", WithEmptyCommentFirst(baseline)},
        {"hidden-progressive.jpg", WithEmptyCommentFirst(progressive)},
    };
    for (const auto& c : cases) {
        const std::string path = Write(c.name, c.bytes);
        uint64_t reserved = 0;
        const DecodedPicture picture = Decode(path, Options(), &reserved);
        EXPECT_EQ(picture.result, DecodeResult::Failed) << c.name;
        EXPECT_EQ(picture.failure, DecodeFailure::Corrupt) << c.name;
        const std::string claim = "A file of " + std::to_string(c.bytes.size()) +
                                  " bytes cannot hold the 30000x23000 picture its header claims";
        EXPECT_EQ(LastLine(picture.output).rfind(claim, 0), 0u) << c.name << ": " << picture.output;
        EXPECT_EQ(reserved, 0u) << c.name;
        EXPECT_EQ(picture.info.width, 30000u) << c.name << ": libjpeg's reading";
    }
}

// Arithmetic coding can be that small: such a picture falls to the memory limit, decided
// before anything large is allocated. So does a real picture that needs more than a limit.
TEST_P(HostilePictureTest, APictureThatNeedsMoreThanTheLimitFailsSayingBoth) {
    DecodeOptions options = Options();
    options.memoryLimitBytes = uint64_t{512} << 20;
    const std::string huge =
        Write("arithmetic.jpg", WithFrameSize(ReadFileBytesWhole(Variety(Arithmetic)), 30000, 23000));
    uint64_t reserved = 0;
    DecodedPicture picture = Decode(huge, options, &reserved);
    EXPECT_EQ(picture.result, DecodeResult::Failed);
    EXPECT_EQ(picture.failure, DecodeFailure::TooLarge);
    // Its frame alone is 2 GB (djpeg keeps a copy of its own).
    const std::string said = LastLine(picture.output);
    EXPECT_EQ(said.rfind("The picture needs ", 0), 0u) << said;
    EXPECT_NE(said.find(" GB, more than the 512 MB the run may use."), std::string::npos) << said;
    EXPECT_EQ(reserved, 0u);

    // The same limit lets the real picture through, reserving its frame and more.
    picture = Decode(Variety(Arithmetic), options, &reserved);
    EXPECT_EQ(picture.result, DecodeResult::Decoded) << picture.output;
    EXPECT_GE(reserved, picture.frame.pixelBytes());
    options.memoryLimitBytes = picture.frame.pixelBytes();
    picture = Decode(Variety(Arithmetic), options);
    EXPECT_EQ(picture.result, DecodeResult::Failed);
    EXPECT_EQ(picture.failure, DecodeFailure::TooLarge);
    EXPECT_NE(picture.output.find("more than the 0 MB the run may use"), std::string::npos)
        << picture.output;
}

// Four bytes after SOI hide nothing: the orientation, the size and the need are libjpeg's.
TEST_P(HostilePictureTest, AnEmptyCommentFirstHidesNeitherOrientationNorSize) {
    const std::string plain = Variety(TurnedSix);
    const std::string hidden = Write("hidden.jpg", WithEmptyCommentFirst(ReadFileBytesWhole(plain)));
    uint64_t plainReserved = 0, hiddenReserved = 0;
    const DecodedPicture expected = Decode(plain, Options(), &plainReserved);
    const DecodedPicture picture = Decode(hidden, Options(), &hiddenReserved);
    ASSERT_EQ(expected.result, DecodeResult::Decoded);
    EXPECT_EQ(picture.result, DecodeResult::Decoded) << picture.output;
    EXPECT_EQ(picture.info.orientation, 6);
    EXPECT_EQ(picture.frame, expected.frame);
    EXPECT_EQ(hiddenReserved, plainReserved + (GetParam() == DecoderKind::Builtin ? 4u : 0u));
    EXPECT_GT(hiddenReserved, 2 * expected.frame.pixelBytes()) << "the turned frame counts";
}

// More scans than libjpeg-turbo advises (djpeg's -maxscans): failed with djpeg's words.
TEST_P(HostilePictureTest, TooManyScansFailWithTheScanLimitsWords) {
    const std::string path = Write("scans.jpg", ManyScanJpeg(1024, 2000));
    const DecodedPicture picture = Decode(path, Options());
    EXPECT_EQ(picture.result, DecodeResult::Failed);
    EXPECT_NE(picture.output.find("Scan number 501 exceeds maximum scans (500)"),
              std::string::npos)
        << picture.output;

    // Within the limit it is a legal picture.
    const std::string legal = Write("legal.jpg", ManyScanJpeg(1024, MostJpegScans));
    const DecodedPicture decoded = Decode(legal, Options());
    EXPECT_EQ(decoded.result, DecodeResult::Decoded) << decoded.output;
    EXPECT_EQ(decoded.frame.width(), 1024);
}

// Held to what it reserved, a large legal picture still decodes, progressive or not, in
// every subsampling: libjpeg (and djpeg, with its own frame) needs no more than counted.
TEST_P(HostilePictureTest, LargeLegalPicturesDecodeWithinWhatTheyReserved) {
    const struct {
        const char* name;
        const char* pixelFormat;
        bool progressive;
    } cases[] = {
        {"b420.jpg", "yuvj420p", false}, {"p420.jpg", "yuvj420p", true},
        {"p444.jpg", "yuvj444p", true},  {"b422.jpg", "yuvj422p", false},
        {"pgray.jpg", "gray", true},
    };
    for (const auto& c : cases) {
        const std::string made = pictures_.path + "made-" + c.name;
        ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=6000x4000", "-frames:v", "1", "-q:v", "2", "-pix_fmt",
                              c.pixelFormat, made})
                      .exitCode,
                  0);
        std::string path = made;
        if (c.progressive) {
            path = pictures_.path + c.name;
            ASSERT_EQ(RunCommand({"jpegtran", "-progressive", "-outfile", path, made}).exitCode, 0);
        }
        uint64_t reserved = 0;
        const DecodedPicture picture = Decode(path, Options(), &reserved);
        EXPECT_EQ(picture.result, DecodeResult::Decoded) << c.name << ": " << picture.output;
        EXPECT_EQ(picture.frame.width(), 6000) << c.name;
        EXPECT_GE(reserved, picture.frame.pixelBytes()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothDecoders, HostilePictureTest,
                         ::testing::Values(DecoderKind::Builtin, DecoderKind::Djpeg),
                         [](const auto& info) {
                             return info.param == DecoderKind::Builtin ? "Builtin" : "Djpeg";
                         });

// A legal picture that takes seconds: a stop is seen during its scans, and the time limit
// ends it as a failed picture. (Its 480 scans each run over 3 million blocks.)
TEST(SlowPicture, TheBuiltInDecoderSeesAStopAndTheTimeLimitDuringItsScans) {
    StageFolder pictures;
    const std::string path = pictures.path + "slow.jpg";
    WriteFileBytes(path, ManyScanJpeg(14000, 480));

    DecodeOptions options;
    std::stop_source stop;
    std::atomic<bool> reserved{false};
    const ReserveBytes reserve = [&reserved](uint64_t) {
        reserved = true;
        return true;
    };
    std::thread stopper([&] {
        while (!reserved) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const DecodedPicture stopped = DecodePicture(path, options, stop.get_token(), FrameBitmap{}, reserve);
    stopper.join();
    EXPECT_EQ(stopped.result, DecodeResult::Stopped) << stopped.output;

    options.timeLimitSeconds = 1;
    const DecodedPicture late = DecodePicture(path, options, {});
    EXPECT_EQ(late.result, DecodeResult::Failed);
    EXPECT_EQ(late.failure, DecodeFailure::TimedOut);
    EXPECT_EQ(LastLine(late.output), "The decoder was ended after 1 seconds.");
    EXPECT_EQ(late.reason, "The decoder took longer than 1 seconds on " + path + " and was ended.");
}

// The need: the file, the decoder's own, every frame the picture is made into.
TEST(DecodeNeed, CountsTheFileTheDecoderAndEveryFrame) {
    constexpr uint64_t MB = 1 << 20;
    EXPECT_EQ(PictureFrameBytes(1000, 1000, false), 3000000u);
    EXPECT_EQ(PictureFrameBytes(1000, 1000, true), 6000000u);
    // Rows padded to 3004 bytes; turned, 1000 rows of 3000.
    EXPECT_EQ(PictureFrameBytes(1001, 1000, true), 3004u * 1000 + 3000u * 1001);
    DecodeNeed need;
    need.fileBytes = 3 * MB;
    need.decoderBytes = 5 * MB;
    need.frameBytes = PictureFrameBytes(1000, 1000, true);
    EXPECT_EQ(DecodeNeedBytes(need), 3 * MB + 5 * MB + 6000000 + MB);
}

TEST(MemoryLimit, AQuarterOfTheMachineAndNoMoreThanAQuarterOfTheControlGroup) {
    constexpr uint64_t GB = uint64_t{1} << 30;
    constexpr uint64_t MB = uint64_t{1} << 20;
    const struct {
        uint64_t physical, group, expected;
    } cases[] = {
        {24 * GB, 0, 6 * GB},
        {24 * GB, 2 * GB, GB / 2},
        {4 * GB, 64 * GB, GB},
        {0, 8 * GB, 2 * GB},
        {128 * MB, 0, 64 * MB}, // never below the smallest a run may be given
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutomaticMemoryLimitBytes(c.physical, c.group), c.expected)
            << c.physical << " " << c.group;
    }
    EXPECT_EQ(RunMemoryLimitBytes(512), 512 * MB);
    const MemoryShares shares = ShareMemoryLimit(800 * MB);
    EXPECT_EQ(shares.decoding + shares.encoding + shares.reuse, 800 * MB);
    EXPECT_EQ(shares.decoding, 400 * MB);
    EXPECT_EQ(MoreThanTheLimitText(uint64_t{4400} * MB, 2 * GB),
              "The picture needs 4.3 GB, more than the 2 GB the run may use.");
    EXPECT_EQ(MoreThanTheLimitText(513 * MB + 1, 512 * MB),
              "The picture needs 514 MB, more than the 512 MB the run may use.");
}
