// The libavcodec compressors answered directly, without the manager: what they accept,
// what they report, and whether what they compress decodes back.
#include "DriverHarness.h"
#include "PacketDecoder.h"
#include "TestFrames.h"
#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LibavCompressor.h"
#include "platform/vcm/libav/LibavEncoder.h"
#include "platform/vcm/libav/LibavSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>

namespace {

// Tests the libavcodec compressors by calling LibavCompressor and LibavEncoder directly, with no
// manager between. Most tests walk AvailableEntries, look up the matching row of kExpected, and
// compare the driver's answers with it. Those about pictures send frames through CompressFrames,
// which opens, encodes, flushes and closes, and pass the packets to DecodePackets to be compared
// with the source. Settings stored by SetLibavSettings belong to a code and not to a driver, so
// the fixture resets them after each test.
bool Available(const LibavEntry& entry) {
    return avcodec_find_encoder_by_name(entry.encoder) != nullptr;
}

// The pointers lead into the table that LibavEntries() gives access to, so they stay good only as
// long as that table's own storage does.
std::vector<const LibavEntry*> AvailableEntries() {
    std::vector<const LibavEntry*> entries;
    for (const LibavEntry& entry : LibavEntries()) {
        if (Available(entry))
            entries.push_back(&entry);
    }
    return entries;
}

// Nothing is checked or corrected, so a test can build headers that a compressor has to refuse. A
// negative height means top-down rows, and biSizeImage stays 0.
BITMAPINFOHEADER Input(LONG width, LONG height, WORD bits = 24, DWORD compression = BI_RGB) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = compression;
    return header;
}

// Turns a zero-terminated array or pointer into a string, so that EXPECT_EQ compares the
// characters; two bare pointers would be compared as addresses.
std::u16string Text(const char16_t* text) {
    return text;
}

// What each compressor is expected to be, written out rather than derived from the table.
struct Expected {
    const char* code;
    const char* encoder;
    // Decides two answers: whether VIDCF_QUALITY is set, and whether the default quality is 7500
    // or the full 10000.
    bool quality;
    bool odd;     // takes 63x47
    bool notFour; // takes 62x46
    // True when the output format is longer than the 40 bytes of a BITMAPINFOHEADER.
    bool privateData;
    bool lossless;
    // The value expected from configurable().
    bool configure;
};

// The number of rows must equal that of the table under test, so a new compressor needs a row
// here. Each code must be exactly four characters long, because the lookups read it as an array of
// five with the closing zero.
const Expected kExpected[] = {
    {"MJPG", "mjpeg", true, true, true, false, false, false},
    {"FMP4", "mpeg4", true, true, true, false, false, true},
    {"MP43", "msmpeg4", true, true, true, false, false, false},
    {"H264", "libx264", true, false, true, false, false, true},
    {"FFV1", "ffv1", false, true, true, true, true, false},
    {"HFYU", "huffyuv", false, true, true, true, true, false},
    {"ULRG", "utvideo", false, true, true, true, true, false},
    {"M8RG", "magicyuv", false, true, true, true, true, false},
    {"MPNG", "png", false, true, true, false, true, false},
    {"MSVC", "msvideo1", false, false, false, false, false, false},
    {"cvid", "cinepak", false, false, false, false, false, false},
    {"ZMBV", "zmbv", false, true, true, false, true, false},
};

const Expected& ExpectedFor(const LibavEntry& entry) {
    for (const Expected& expected : kExpected) {
        // Fourcc takes a reference to a char[5], which the pointer in the row no longer is; the
        // cast restores that type over the literal's four characters and its zero.
        if (Fourcc(*reinterpret_cast<const char(*)[5]>(expected.code)) == entry.fourcc) {
            return expected;
        }
    }
    // Static, so that the returned reference outlives the call. ADD_FAILURE marks the test as
    // failed but does not stop it, so the caller goes on with a row in which everything is false.
    static const Expected none{};
    ADD_FAILURE() << "no expectation for " << FourccText(entry.fourcc);
    return none;
}

class LibavDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_ERROR); }
    // Done here and not at the end of a test body, because a failed ASSERT leaves the body early.
    // Without the reset, the key frame interval of 5 set for FMP4 and H264 would carry over into
    // later tests.
    void TearDown() override {
        for (const LibavEntry& entry : LibavEntries())
            SetLibavSettings(entry.fourcc, {});
    }
};

TEST_F(LibavDriverTest, TableHoldsEveryExpectedCompressorAndTheMachineHasThem) {
    // Equal sizes, together with every expected code being found below, leave no room for a table
    // entry that has no row in kExpected.
    ASSERT_EQ(LibavEntries().size(), std::size(kExpected));
    for (const Expected& expected : kExpected) {
        const LibavEntry* entry =
            FindLibavEntry(Fourcc(*reinterpret_cast<const char(*)[5]>(expected.code)));
        ASSERT_NE(entry, nullptr) << expected.code;
        EXPECT_STREQ(entry->encoder, expected.encoder);
        // The notes say this machine's libavcodec has all of them; a missing one is simply
        // not registered, but here it would hide a test.
        EXPECT_TRUE(Available(*entry)) << expected.encoder;
    }
}

TEST_F(LibavDriverTest, GetInfoDescribesEachCompressor) {
    for (const LibavEntry* entry : AvailableEntries()) {
        SCOPED_TRACE(FourccText(entry->fourcc));
        const Expected& expected = ExpectedFor(*entry);
        LibavCompressor driver(*entry);
        const ICINFO info = driver.describe();
        EXPECT_EQ(info.dwSize, 568u);
        EXPECT_EQ(info.fccType, ICTYPE_VIDEO);
        EXPECT_EQ(info.fccHandler, entry->fourcc);
        EXPECT_EQ((info.dwFlags & VIDCF_QUALITY) != 0, expected.quality);
        const std::u16string name = info.szName;
        EXPECT_FALSE(name.empty());
        // szName has room for 16 characters, one of which is the closing zero.
        EXPECT_LE(name.size(), 15u);
        EXPECT_EQ(Text(info.szDescription), Text(entry->description));
        EXPECT_EQ(Text(info.szDriver), u"libavcodec");

        EXPECT_EQ(driver.defaultQuality(), expected.quality ? 7500u : 10000u);
        EXPECT_EQ(driver.configurable(), expected.configure);
        // A compressor whose frames do not depend on one another must say so, as callers may then
        // share its frames out among several instances.
        EXPECT_EQ(driver.intraOnly(), !entry->temporal);
    }
}

TEST_F(LibavDriverTest, DescriptionsAreTheListTexts) {
    const std::map<std::string, std::u16string> descriptions = {{"MJPG", u"Motion JPEG"},
                                                                {"FMP4", u"MPEG-4 Part 2"},
                                                                {"MP43", u"MPEG-4 v3 (MS)"},
                                                                {"H264", u"H.264 (x264)"},
                                                                {"FFV1", u"FFV1 lossless"},
                                                                {"HFYU", u"HuffYUV lossless"},
                                                                {"ULRG", u"Ut Video lossless"},
                                                                {"M8RG", u"MagicYUV lossless"},
                                                                {"MPNG", u"PNG frames lossless"},
                                                                {"MSVC", u"Microsoft Video 1"},
                                                                {"cvid", u"Cinepak"},
                                                                {"ZMBV", u"Zip Motion Blocks"}};
    for (const LibavEntry& entry : LibavEntries()) {
        // The lookup with at() throws for a code that is not in the map, so a new entry without a
        // listed text fails here instead of being compared with an empty one.
        EXPECT_EQ(Text(entry.description), descriptions.at(FourccText(entry.fourcc)));
    }
}

TEST_F(LibavDriverTest, CompressQueryAcceptsOnlyTwentyFourBitRgbOfSizesTheCodecTakes) {
    for (const LibavEntry* entry : AvailableEntries()) {
        SCOPED_TRACE(FourccText(entry->fourcc));
        const Expected& expected = ExpectedFor(*entry);
        LibavCompressor driver(*entry);
        struct Case {
            BITMAPINFOHEADER input;
            bool accepted;
        };
        BITMAPINFOHEADER twoPlanes = Input(64, 48);
        twoPlanes.biPlanes = 2;
        // The sizes separate three kinds of compressor. One that takes any size accepts 63x47,
        // 64x47 and 62x46; H264 wants even sides and accepts only 62x46 of these; MSVC and cvid
        // want multiples of four and refuse all three. The remaining refusals concern depth,
        // compression, planes and impossible dimensions, and hold for every compressor.
        const Case cases[] = {
            {Input(64, 48), true},
            {Input(64, -48), true}, // top-down
            {Input(160, 120), true},
            {Input(63, 47), expected.odd},
            {Input(64, 47), expected.odd},
            {Input(62, 46), expected.notFour},
            {Input(64, 48, 32), false},
            {Input(64, 48, 8), false},
            {Input(64, 48, 24, Fourcc("MJPG")), false},
            {twoPlanes, false},
            {Input(0, 48), false},
            {Input(64, 0), false},
            {Input(-64, 48), false},
            {Input(64, INT32_MIN), false}, // a height whose size has no positive value
            {Input(70000, 48), false},
        };
        for (const Case& c : cases) {
            const CompressorStatus answer = driver.accepts(c.input);
            EXPECT_EQ(answer.ok(), c.accepted)
                << c.input.biWidth << "x" << c.input.biHeight << " bits " << c.input.biBitCount;
            // A refusal must also carry the right reason, since callers tell a bad format from
            // other failures by it.
            if (!answer.ok()) {
                EXPECT_EQ(answer.error().failure, CompressorFailure::BadFormat);
            }
        }
    }
}

// The table's limits are the encoders' own: a frame at the limit opens and encodes, one
// step beyond is refused by the table and, where the encoder has a limit of its own below
// the command line's 65535, by the encoder too.
TEST_F(LibavDriverTest, SizeLimitsAreWhatTheEncodersTake) {
    for (const LibavEntry* entry : AvailableEntries()) {
        SCOPED_TRACE(FourccText(entry->fourcc));
        const int step = entry->sizeMultiple;
        // Integer division rounds the limit down to a size the codec can take. With a maximum of
        // 65535 and a multiple of 4 this gives 65532, and one step more is 65536, beyond the
        // maximum.
        const int limit = entry->maxDimension / step * step;
        // Keeps the frame small in memory and well below the area limit while the other side is at
        // its maximum. 16 is also a multiple of 1, 2 and 4, so the short side is not the cause of
        // a refusal.
        const int small = 16;
        for (const bool wide : {true, false}) {
            const int width = wide ? limit : small;
            const int height = wide ? small : limit;
            EXPECT_TRUE(FitsEntryLimits(*entry, width, height));
            EncoderOptions options{width, height, entry->defaultQuality, 1, ""};
            std::unique_ptr<LibavEncoder> encoder = LibavEncoder::open(*entry, options);
            ASSERT_NE(encoder, nullptr) << width << "x" << height;
            // One flat grey value everywhere: only the dimensions matter here, and the buffer must
            // have exactly the size the encoder reads for them.
            const std::vector<uint8_t> frame(Bgr24FrameBytes(width, height), 77);
            EXPECT_TRUE(encoder->encode(frame.data(), true, true).ok()) << width << "x" << height;

            const int beyondWidth = wide ? limit + step : small;
            const int beyondHeight = wide ? small : limit + step;
            EXPECT_FALSE(FitsEntryLimits(*entry, beyondWidth, beyondHeight));
            // libx264 leaks its parameter strings when it refuses to open, so its refusal
            // is left to the table alone.
            if (entry->maxDimension < 65535 && entry->fourcc != Fourcc("H264")) {
                options.width = beyondWidth;
                options.height = beyondHeight;
                EXPECT_EQ(LibavEncoder::open(*entry, options), nullptr)
                    << beyondWidth << "x" << beyondHeight;
            }
        }
    }
    // libavcodec's limit on the area, with both sides within bounds.
    const LibavEntry& huffyuv = *FindLibavEntry(Fourcc("HFYU"));
    // Solves (width + 128) * (height + 128) <= kLibavAreaLimit for the height at a width of 65535.
    // Division rounds down, so tallest + 1 is surely over the limit; testing one below and one
    // above leaves the exact boundary open.
    const long tallest = kLibavAreaLimit / (65535 + 128) - 128;
    EXPECT_TRUE(FitsEntryLimits(huffyuv, 65535, tallest - 1));
    EXPECT_FALSE(FitsEntryLimits(huffyuv, 65535, tallest + 1));
    EXPECT_EQ(LibavEncoder::open(huffyuv, {65535, static_cast<int>(tallest + 1), 10000, 1, ""}),
              nullptr);
}

TEST_F(LibavDriverTest, OutputFormatCarriesTheCodeTheEncoderTagsAndItsPrivateData) {
    for (const LibavEntry* entry : AvailableEntries()) {
        SCOPED_TRACE(FourccText(entry->fourcc));
        LibavCompressor driver(*entry);
        // Top-down on purpose: the output format must still report the height as +48, as checked
        // below.
        const BITMAPINFOHEADER input = Input(64, -48);
        const CompressorResult<StreamFormat> opened = driver.open(input, {});
        ASSERT_TRUE(opened.ok());
        const std::vector<uint8_t>& format = opened->bytes;
        const auto size = static_cast<LONG>(format.size());
        // Must stop the test here, since the copy below reads 40 bytes from the format.
        ASSERT_GE(size, 40);
        BITMAPINFOHEADER header;
        std::memcpy(&header, format.data(), sizeof header);
        // biSize covers the private data too, so it equals the length of the whole format and not
        // just 40.
        EXPECT_EQ(header.biSize, static_cast<DWORD>(size));
        EXPECT_EQ(header.biCompression, entry->fourcc) << FourccText(header.biCompression);
        EXPECT_EQ(header.biWidth, 64);
        EXPECT_EQ(header.biHeight, 48);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_GT(header.biBitCount, 0);
        EXPECT_GT(header.biSizeImage, 0u);
        EXPECT_EQ(size > 40, ExpectedFor(*entry).privateData) << size;
        // At least one raw frame, 64 * 48 * 3 = 9216 bytes.
        EXPECT_GE(header.biSizeImage, 64u * 48u * 3u);

        // The driver is still open from the call above, so this also covers a second open with a
        // bad header: it has to be refused like a first one.
        const BITMAPINFOHEADER refused = Input(64, 48, 32);
        const CompressorResult<StreamFormat> refusal = driver.open(refused, {});
        ASSERT_FALSE(refusal.ok());
        EXPECT_EQ(refusal.error().failure, CompressorFailure::BadFormat);
    }
}

struct RoundTrip {
    int width;
    int height;
};

// Every frame decodes, in order, and lossless compressors give back the very pixels.
TEST_F(LibavDriverTest, FramesDecodeBackInOrderAndLosslessOnesExactly) {
    // The middle size has padded rows, 63 * 3 = 189 bytes stored as 192, and is skipped for
    // compressors that need even sides or multiples of four. The other two have no padding.
    const RoundTrip sizes[] = {{64, 48}, {63, 47}, {160, 120}};
    for (const LibavEntry* entry : AvailableEntries()) {
        const Expected& expected = ExpectedFor(*entry);
        for (const RoundTrip& size : sizes) {
            LibavCompressor driver(*entry);
            BITMAPINFOHEADER input = Input(size.width, size.height);
            if (!driver.accepts(input))
                continue;
            SCOPED_TRACE(FourccText(entry->fourcc) + " " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            std::vector<TestFrame> frames;
            for (int i = 0; i < 6; ++i)
                frames.push_back(SyntheticFrame(size.width, size.height, i));
            // The same driver serves both passes, so it must open afresh after the flush and close
            // of the first. The decoded pictures are compared with the same top-down pixels each
            // time, which shows that the row order of the input does not turn the picture over.
            for (const bool topDown : {false, true}) {
                const Compressed compressed = CompressFrames(driver, frames, {}, topDown);
                ASSERT_EQ(compressed.error, "");
                ASSERT_EQ(compressed.packets.size(), frames.size());
                EXPECT_TRUE(compressed.keyFrames[0]);
                const DecodedFrames decoded =
                    DecodePackets(entry->encoder, compressed.format, compressed.packets);
                ASSERT_EQ(decoded.error, "");
                ASSERT_EQ(decoded.frames.size(), frames.size());
                for (size_t i = 0; i < frames.size(); ++i) {
                    const std::vector<uint8_t> original = frames[i].topDownPacked();
                    if (expected.lossless) {
                        EXPECT_TRUE(decoded.frames[i] == original) << "frame " << i;
                        continue;
                    }
                    // Lossy: each decoded frame is nearest to its own source frame.
                    const double own = Psnr(decoded.frames[i], original);
                    // The neighbour is the frame before, or frame 1 for the first. If the output
                    // came one frame late, picture i would resemble source i - 1 more than its
                    // own, and the comparison would fail.
                    const size_t other = i == 0 ? 1 : i - 1;
                    EXPECT_GT(own, Psnr(decoded.frames[i], frames[other].topDownPacked()))
                        << "frame " << i;
                }
            }
        }
    }
}

// Real pictures at the default quality (75%): the figures are printed for the report.
TEST_F(LibavDriverTest, LossyCompressorsKeepThePicturesAtDefaultQuality) {
    // Looked up with at(), so a new lossy compressor without a floor here ends the test with an
    // exception instead of passing unmeasured.
    const std::map<std::string, double> minimumPsnr = {{"MJPG", 30.0}, {"FMP4", 30.0},
                                                       {"MP43", 30.0}, {"H264", 30.0},
                                                       {"MSVC", 22.0}, {"cvid", 22.0}};
    std::vector<TestFrame> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(PictureFrame(160, 120, i * 5));
    ASSERT_FALSE(frames.front().pixels.empty()) << "djpeg failed";
    for (const LibavEntry* entry : AvailableEntries()) {
        if (ExpectedFor(*entry).lossless)
            continue;
        SCOPED_TRACE(FourccText(entry->fourcc));
        LibavCompressor driver(*entry);
        const Compressed compressed = CompressFrames(driver, frames);
        ASSERT_EQ(compressed.error, "");
        const DecodedFrames decoded =
            DecodePackets(entry->encoder, compressed.format, compressed.packets);
        ASSERT_EQ(decoded.frames.size(), frames.size());
        // Only a starting point for the minimum: it is printed as it stands if every frame scores
        // above it.
        double worst = 99.0;
        size_t bytes = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            // The worst frame is judged and not the average, so that one spoilt picture cannot
            // hide behind good ones.
            worst = std::min(worst, Psnr(decoded.frames[i], frames[i].topDownPacked()));
            bytes += compressed.packets[i].size();
        }
        std::printf("[ PSNR     ] %s: worst frame %.2f dB, %zu bytes per frame\n",
                    FourccText(entry->fourcc).c_str(), worst, bytes / frames.size());
        EXPECT_GE(worst, minimumPsnr.at(FourccText(entry->fourcc)));
    }
}

TEST_F(LibavDriverTest, QualitySettingChangesTheQuantiser) {
    const LibavEntry* entry = FindLibavEntry(Fourcc("MJPG"));
    ASSERT_NE(entry, nullptr);
    std::vector<TestFrame> frames = {PictureFrame(160, 120, 0)};
    LibavCompressor driver(*entry);
    std::map<DWORD, size_t> sizes;
    // One driver is opened three times with different settings, so each run must take its quality
    // from its own open. The size of the packet stands for the quantiser: the finer it is, the
    // more bytes the same picture needs.
    for (const DWORD quality : {1000u, 7500u, 10000u}) {
        const Compressed compressed = CompressFrames(driver, frames, {}, false, quality);
        ASSERT_EQ(compressed.error, "");
        sizes[quality] = compressed.packets[0].size();
    }
    EXPECT_LT(sizes[1000], sizes[7500]);
    EXPECT_LT(sizes[7500], sizes[10000]);
    // The default quality is 75%.
    const Compressed byDefault = CompressFrames(driver, frames);
    // CompressFrames passes ICQUALITY_DEFAULT when no quality is given, and the driver has to
    // replace it with its own default; an equal packet size shows that it chose 7500.
    EXPECT_EQ(byDefault.packets[0].size(), sizes[7500]);
    // Lossless compressors have no quality to set: any quality gives the same bytes.
    LibavCompressor lossless(*FindLibavEntry(Fourcc("HFYU")));
    EXPECT_EQ(lossless.describe().dwFlags & VIDCF_QUALITY, 0u);
    EXPECT_EQ(CompressFrames(lossless, frames, {}, false, 1000).packets,
              CompressFrames(lossless, frames, {}, false, 10000).packets);
}

// Inter-frame compressors: a key frame about every second, when asked for, and at the
// interval the user configured.
TEST_F(LibavDriverTest, KeyFramesComeAtTheIntervalAndWhenAsked) {
    std::vector<TestFrame> frames;
    // More frames than the default interval of 25, so the run has to contain at least one key
    // frame after the first.
    for (int i = 0; i < 30; ++i)
        frames.push_back(SyntheticFrame(64, 48, i));
    for (const LibavEntry* entry : AvailableEntries()) {
        SCOPED_TRACE(FourccText(entry->fourcc));
        LibavCompressor driver(*entry);
        const Compressed plain = CompressFrames(driver, frames);
        // Frame 7 lies well inside the first interval, where a key frame would not be due by
        // count.
        const Compressed forced = CompressFrames(driver, frames, {7});
        ASSERT_EQ(plain.error, "");
        ASSERT_EQ(forced.error, "");
        ASSERT_EQ(plain.keyFrames.size(), frames.size());
        ASSERT_EQ(forced.keyFrames.size(), frames.size());
        EXPECT_TRUE(forced.keyFrames[7]) << "forced key frame";
        if (!entry->temporal) {
            for (size_t i = 0; i < frames.size(); ++i)
                EXPECT_TRUE(plain.keyFrames[i]) << i;
            continue;
        }
        // An encoder may add key frames of its own (cinepak does at a scene change), but
        // never lets more than the interval pass without one.
        EXPECT_TRUE(plain.keyFrames[0]);
        // Frames 1 and 2 must depend on earlier ones; without this check, an encoder that made
        // every frame a key frame would meet the interval rule below.
        EXPECT_FALSE(plain.keyFrames[1]);
        EXPECT_FALSE(plain.keyFrames[2]);
        // Holds the latest key frame seen so far. With keys at 0 and 25 the distance reaches 24 at
        // frame 24 and falls back to 0 at frame 25; a missing key at 25 makes it 25 and fails.
        size_t lastKey = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (plain.keyFrames[i])
                lastKey = i;
            EXPECT_LT(i - lastKey, 25u) << "no key frame for too long at " << i;
        }
        EXPECT_TRUE(forced.keyFrames[0]);
        // The request holds for one frame only: the one after it is an ordinary dependent frame
        // again.
        EXPECT_FALSE(forced.keyFrames[8]);
        EXPECT_EQ(driver.defaultKeyFrameRate(), 25u);
        // The frames around a forced key frame still decode in order.
        const DecodedFrames decoded = DecodePackets(entry->encoder, forced.format, forced.packets);
        ASSERT_EQ(decoded.frames.size(), frames.size());
        // Covers the frame before the forced key, the key itself and the one after it, each
        // compared with its predecessor to catch a shift by one.
        for (size_t i = 6; i < 9; ++i) {
            const std::vector<uint8_t> original = frames[i].topDownPacked();
            EXPECT_GT(Psnr(decoded.frames[i], original),
                      Psnr(decoded.frames[i], frames[i - 1].topDownPacked()))
                << i;
        }
    }
    for (const char* code : {"FMP4", "H264"}) {
        SCOPED_TRACE(code);
        const LibavEntry* entry = FindLibavEntry(Fourcc(*reinterpret_cast<const char(*)[5]>(code)));
        ASSERT_NE(entry, nullptr);
        // Stored before the driver is made, so that the driver and its default key frame rate both
        // reflect the interval of 5.
        SetLibavSettings(entry->fourcc, {5, ""});
        LibavCompressor driver(*entry);
        EXPECT_EQ(driver.defaultKeyFrameRate(), 5u);
        const Compressed compressed = CompressFrames(driver, frames);
        ASSERT_EQ(compressed.error, "");
        // Here the placing is exact: keys at 0, 5, 10 and 15 and nowhere between, so the encoder
        // may not add any of its own.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(compressed.keyFrames[i], i % 5 == 0) << i;
    }
}

TEST_F(LibavDriverTest, RefusesFramesItWasNotStartedFor) {
    const LibavEntry* entry = FindLibavEntry(Fourcc("HFYU"));
    LibavCompressor driver(*entry);
    const TestFrame frame = SyntheticFrame(64, 48, 0);
    const BITMAPINFOHEADER input = frame.header();
    // Checks the reason as well as the refusal, so a failure for some other cause does not pass as
    // NotOpen.
    const auto notOpen = [](const CompressorResult<EncodedFrame>& answer) {
        return !answer.ok() && answer.error().failure == CompressorFailure::NotOpen;
    };
    EXPECT_TRUE(notOpen(driver.encode(frame.pixels.data(), frame.pixels.size(), true)))
        << "before open";

    ASSERT_TRUE(driver.open(input, {}).ok());
    const CompressorResult<EncodedFrame> first =
        driver.encode(frame.pixels.data(), frame.pixels.size(), false);
    ASSERT_TRUE(first.ok());
    EXPECT_GT(first->bytes.size(), 0u);
    // No key frame was asked for, yet the first frame after an open has to be one, because there
    // is nothing before it to build on.
    EXPECT_TRUE(first->keyFrame);
    // One byte less than a 64x48 frame, 9215 instead of 9216. The size must be checked before the
    // pixels are read, and the refusal must leave the driver open, as the flush below still
    // succeeds.
    const CompressorResult<EncodedFrame> shortFrame =
        driver.encode(frame.pixels.data(), frame.pixels.size() - 1, false);
    ASSERT_FALSE(shortFrame.ok());
    EXPECT_EQ(shortFrame.error().failure, CompressorFailure::BadSize);
    // Flushing ends the run: afterwards encode answers NotOpen even though close has not been
    // called yet.
    EXPECT_TRUE(driver.flush().ok());
    EXPECT_TRUE(notOpen(driver.encode(frame.pixels.data(), frame.pixels.size(), false)))
        << "after flush";
    driver.close();
    EXPECT_TRUE(notOpen(driver.encode(frame.pixels.data(), frame.pixels.size(), false)))
        << "after close";
}

} // namespace
