// Motion JPEG through libjpeg-turbo: decoded back by libavcodec's mjpeg decoder, upside
// up whichever way the rows come, as good as libavcodec's own encoder at each quality.
#include "DriverHarness.h"
#include "PacketDecoder.h"
#include "TestFrames.h"
#include "support/TestTools.h"
#include "platform/vcm/libav/LibavCompressor.h"
#include "platform/vcm/libav/TurboJpegCompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// Both compressors are built from this one entry, so the comparisons below start from the same
// description of the codec.
const LibavEntry& MotionJpeg() {
    return *FindLibavEntry(Fourcc("MJPG"));
}

// The bytes of every DQT segment of a JPEG, in order.
std::vector<uint8_t> QuantSegments(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> segments;
    // Skips the two-byte start-of-image marker. The walk ends at the start-of-scan marker (0xDA),
    // after which entropy-coded data follows instead of more header segments.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker. FF DB 00 43
        // gives 67, so 65 bytes are copied from at + 4 and the next marker lies 69 bytes on.
        const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (jpeg[at + 1] == 0xDB)
            segments.insert(segments.end(), jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length);
        at += 2 + length;
    }
    // Only payloads are joined, so two tables compare equal whether an encoder writes them in one
    // segment or in two.
    return segments;
}

// Our tables are computed, not taken from libavcodec (which the program does not load for
// Motion JPEG): every quantiser the quality scale reaches, the default and out-of-range
// values must give libavcodec's very tables.
TEST(TurboJpegCompressor, QuantisesWithLibavcodecsTablesAtEveryQuality) {
    // One small frame is enough, as only the tables in the first packet's header are compared.
    const std::vector<TestFrame> frames = {SyntheticFrame(48, 32, 1)};
    std::vector<DWORD> qualities = {ICQUALITY_DEFAULT, 10001u, 65535u};
    for (DWORD quality = 0; quality <= 10000; quality += 100)
        qualities.push_back(quality);
    for (const DWORD quality : qualities) {
        // New compressors for each quality keep state from an earlier setting out of the result.
        TurboJpegCompressor turbo(MotionJpeg());
        LibavCompressor libav(MotionJpeg());
        const Compressed ours = CompressFrames(turbo, frames, {}, false, quality);
        const Compressed theirs = CompressFrames(libav, frames, {}, false, quality);
        ASSERT_EQ(ours.error, "");
        const std::vector<uint8_t> tables = QuantSegments(ours.packets.at(0));
        // Two streams without tables would also compare equal, so an empty list has to fail
        // separately.
        EXPECT_FALSE(tables.empty());
        EXPECT_TRUE(tables == QuantSegments(theirs.packets.at(0))) << quality;
    }
}

// Encodes the same pictures with both compressors, decodes both results with the same decoder and
// measures each against the source. Comparing with libavcodec's score as well as a fixed floor
// separates a weak encoder from a picture that is hard to compress.
TEST(TurboJpegCompressor, FramesDecodeAsMotionJpegAsWellAsLibavcodecsOwn) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(PictureFrame(227, 149, i * 7));
    ASSERT_FALSE(frames.front().pixels.empty()) << "djpeg failed";
    // Both row orders are checked against the same top-down reference, so a picture encoded upside
    // down would show as a low PSNR.
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        TurboJpegCompressor turbo(MotionJpeg());
        LibavCompressor libav(MotionJpeg());
        EXPECT_TRUE(turbo.intraOnly());
        EXPECT_EQ(turbo.describe().dwFlags, libav.describe().dwFlags);
        EXPECT_EQ(std::u16string(turbo.describe().szDescription), u"Motion JPEG");
        const Compressed ours = CompressFrames(turbo, frames, {}, topDown, 7500);
        const Compressed theirs = CompressFrames(libav, frames, {}, topDown, 7500);
        ASSERT_EQ(ours.error, "");
        ASSERT_EQ(theirs.error, "");
        const BITMAPINFOHEADER& format = *reinterpret_cast<const BITMAPINFOHEADER*>(ours.format.data());
        EXPECT_EQ(format.biCompression, Fourcc("MJPG"));
        // The output height is positive for both row orders, even when the input is top-down.
        EXPECT_EQ(format.biHeight, 149);
        const DecodedFrames decoded = DecodePackets("mjpeg", ours.format, ours.packets);
        const DecodedFrames reference = DecodePackets("mjpeg", theirs.format, theirs.packets);
        ASSERT_EQ(decoded.error, "");
        ASSERT_EQ(decoded.frames.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(ours.keyFrames[i]);
            const double psnr = Psnr(decoded.frames[i], frames[i].topDownPacked());
            const double theirPsnr = Psnr(reference.frames[i], frames[i].topDownPacked());
            EXPECT_GT(psnr, 30.0) << i;
            // The same tables; the colour subsampling differs a little.
            EXPECT_GT(psnr, theirPsnr - 0.3) << psnr << " against " << theirPsnr;
        }
    }
}

// The markers of a JPEG up to its first scan, in order.
std::vector<uint8_t> MarkersBeforeScan(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> markers;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        markers.push_back(jpeg[at + 1]);
        if (jpeg[at + 1] == 0xDA)
            break;
        at += 2 + ((size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
    }
    return markers;
}

// The bytes of every DHT segment of a JPEG, in order.
std::vector<uint8_t> HuffmanSegments(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> segments;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (jpeg[at + 1] == 0xC4)
            segments.insert(segments.end(), jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length);
        at += 2 + length;
    }
    return segments;
}

// Huffman tables made for each frame, as libavcodec's mjpeg writes them: each frame is
// still one baseline scan with its own tables (a player needs nothing from another
// frame), and smaller than with the standard tables.
TEST(TurboJpegCompressor, FramesAreBaselineWithTablesMadeForEach) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(PictureFrame(640, 480, i * 11));
    frames.push_back(SyntheticFrame(640, 480, 5));
    ASSERT_FALSE(frames.front().pixels.empty()) << "djpeg failed";
    TurboJpegCompressor turbo(MotionJpeg());
    LibavCompressor libav(MotionJpeg());
    const Compressed ours = CompressFrames(turbo, frames, {}, false, 7500);
    const Compressed theirs = CompressFrames(libav, frames, {}, false, 7500);
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(theirs.error, "");
    // The standard luminance DC table (class 0, id 0): its code counts by length.
    const std::vector<uint8_t> standardDc = {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const std::vector<uint8_t> markers = MarkersBeforeScan(ours.packets[i]);
        EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1);
        EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xDA), 1);
        for (const uint8_t marker : markers)
            EXPECT_TRUE(marker == 0xC0 || marker == 0xC4 || marker == 0xDB || marker == 0xDA ||
                        (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)
                << "marker " << int{marker};
        const std::vector<uint8_t> tables = HuffmanSegments(ours.packets[i]);
        ASSERT_GE(tables.size(), standardDc.size());
        EXPECT_FALSE(std::equal(standardDc.begin(), standardDc.end(), tables.begin()))
            << "the standard tables";
        // The same quantiser; libavcodec rounds towards zero a little more.
        EXPECT_LE(ours.packets[i].size(), theirs.packets[i].size() * 115 / 100)
            << ours.packets[i].size() << " bytes against " << theirs.packets[i].size();
    }
    const DecodedFrames decoded = DecodePackets("mjpeg", ours.format, ours.packets);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.frames.size(), frames.size());
}

// A frame filled by `pixel(x, y, channel)`.
template <typename Pixel> TestFrame FilledFrame(int width, int height, Pixel pixel) {
    TestFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(frame.stride() * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                frame.pixels[static_cast<size_t>(y) * frame.stride() + static_cast<size_t>(x) * 3 +
                             static_cast<size_t>(channel)] =
                    static_cast<uint8_t>(pixel(x, y, channel));
    return frame;
}

// The frame's Huffman statistics are counted by our own pass, not libjpeg's: its tables and
// scan must be exactly what libjpeg's optimisation makes from the frame's coefficients,
// which jpegtran -optimize makes again. The frames reach every kind of symbol: real
// pictures, noise that codes the last coefficient (no end of block), lone dots on a flat
// field (runs past 16 zeros), hard black and white edges (the widest coefficients and DC
// steps), and sizes that end in partial blocks and MCUs.
TEST(TurboJpegCompressor, FramesCarryTheTablesLibjpegWouldMakeForThem) {
    uint32_t seed = 12345;
    const auto noise = [&seed](int, int, int) {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    const auto dots = [](int x, int y, int channel) {
        return (x % 13 == 5 && y % 11 == 3) ? 255 - 60 * channel : 128;
    };
    const auto edges = [](int x, int y, int channel) {
        return ((x / 8 + y / 8 + channel) % 2) * 255;
    };
    struct Case {
        const char* name;
        TestFrame frame;
    };
    const std::vector<Case> cases = {
        {"picture", PictureFrame(640, 480, 3)},
        {"picture of partial MCUs", PictureFrame(333, 217, 7)},
        {"synthetic", SyntheticFrame(640, 480, 2)},
        {"noise", FilledFrame(96, 64, noise)},
        {"dots", FilledFrame(200, 120, dots)},
        {"edges", FilledFrame(71, 45, edges)},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.frame.pixels.empty()) << "djpeg failed";
        TurboJpegCompressor turbo(MotionJpeg());
        const Compressed ours = CompressFrames(turbo, {c.frame}, {}, false, 7500);
        ASSERT_EQ(ours.error, "");
        const std::string frame = scratch / "frame.jpg";
        const std::string again = scratch / "again.jpg";
        {
            std::ofstream out(frame, std::ios::binary);
            out.write(reinterpret_cast<const char*>(ours.packets.at(0).data()),
                      static_cast<std::streamsize>(ours.packets.at(0).size()));
        }
        ASSERT_EQ(RunCommand({"jpegtran", "-optimize", "-copy", "none", "-outfile", again, frame})
                      .exitCode,
                  0);
        const std::string text = ReadTextFile(again);
        const std::vector<uint8_t> theirs(text.begin(), text.end());
        const std::vector<uint8_t>& mine = ours.packets.at(0);
        EXPECT_EQ(HuffmanSegments(mine), HuffmanSegments(theirs));
        const auto scan = [](const std::vector<uint8_t>& jpeg) {
            const uint8_t sos[] = {0xFF, 0xDA};
            return std::vector<uint8_t>(
                std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos)), jpeg.end());
        };
        EXPECT_TRUE(scan(mine) == scan(theirs))
            << "scan of " << scan(mine).size() << " bytes against " << scan(theirs).size();
    }
}

TEST(TurboJpegCompressor, QualityOrdersTheSizesAndRefusesWhatJpegCannotHold) {
    const std::vector<TestFrame> frames = {PictureFrame(160, 120, 3)};
    TurboJpegCompressor turbo(MotionJpeg());
    // The same compressor serves all three runs, so it must be able to start again after each one.
    // at(0) throws if a run yields no packet, which fails the test instead of reading past the
    // end.
    const size_t low = CompressFrames(turbo, frames, {}, false, 1000).packets.at(0).size();
    const size_t normal = CompressFrames(turbo, frames, {}, false, 7500).packets.at(0).size();
    const size_t high = CompressFrames(turbo, frames, {}, false, 10000).packets.at(0).size();
    EXPECT_LT(low, normal);
    EXPECT_LT(normal, high);
    BITMAPINFOHEADER header = frames[0].header();
    EXPECT_TRUE(turbo.accepts(header).ok());
    // One more than the 65500 pixels libjpeg allows per side.
    header.biWidth = 65501;
    EXPECT_FALSE(turbo.accepts(header).ok());
    // Starts again from the accepted header so that the bit count is the only thing that can cause
    // the refusal.
    header = frames[0].header();
    header.biBitCount = 32;
    EXPECT_FALSE(turbo.accepts(header).ok());
    // The pixels and size are those of a valid frame, which leaves the closed state as the reason
    // to fail.
    EXPECT_FALSE(turbo.encode(frames[0].pixels.data(), frames[0].pixels.size(), true).ok())
        << "closed after the compression";
}

} // namespace
