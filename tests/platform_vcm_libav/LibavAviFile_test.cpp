// Every registered libavcodec compressor end to end: frames from the real test pictures
// written through the AVI library's compressed stream, then read back by ffprobe, ffmpeg
// and mediainfo.
#include "TestFrames.h"
#include "platform/avifile/AviFile.h"
#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LinkedCompressors.h"
#include "support/AviReaders.h"
#include "support/TestTools.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <unistd.h>

using namespace avireaders;

namespace {

// Writes test pictures into AVI files with each compressor that the manager lists and kReaders
// knows, then lets outside programs probe and decode the files. The registration done before the
// first test fills the manager's list, which both tests walk with ICInfo. WriteVideo takes the
// path an application would: file, stream, compressed stream, format, frames, then release. Its
// result, a plain string, must be empty before a file is probed. The map kReaders serves twice, as
// a filter on the manager's list and as the expected answers of ffprobe and mediainfo.
struct Reader {
    const char* codecName; // ffprobe codec_name
    const char* format;    // mediainfo Video Format, as it names ffmpeg's own files
    bool lossless;
};

// What readers we did not write call each compressor's video.
const std::map<std::string, Reader> kReaders = {
    {"MJPG", {"mjpeg", "JPEG", false}},
    {"FMP4", {"mpeg4", "MPEG-4 Visual", false}},
    {"MP43", {"msmpeg4v3", "MPEG-4 Visual", false}},
    {"H264", {"h264", "AVC", false}},
    {"FFV1", {"ffv1", "FFV1", true}},
    {"HFYU", {"huffyuv", "HuffYUV", true}},
    {"ULRG", {"utvideo", "RGB", true}},
    {"M8RG", {"magicyuv", "M8RG", true}},
    {"MPNG", {"png", "PNG", true}},
    {"MSVC", {"msvideo1", "Microsoft Video 1", false}},
    {"cvid", {"cinepak", "Cinepak", false}},
    {"ZMBV", {"zmbv", "Zip", true}},
};

// The first character sits in the lowest byte, so the shifts of 0, 8, 16 and 24 read the code in
// text order: 0x47504A4D gives 0x4D, 0x4A, 0x50, 0x47, which is "MJPG".
std::string FourccText(FOURCC code) {
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

// The whole write as a conversion run makes it; returns the first failing call's name.
std::string WriteVideo(const std::string& path, FOURCC handler, DWORD quality,
                       const std::vector<TestFrame>& frames) {
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    PAVISTREAM compressed = nullptr;
    // Doubles as the guard for the steps below: once it holds a name, later calls are skipped, but
    // control still reaches the releases and AVIFileExit at the end.
    std::string failed;
    if (AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr) != 0) {
        failed = "AVIFileOpenA";
    }
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    // Rate over scale is the frame rate, 5/1 here, which the reader test expects back from ffprobe
    // as r_frame_rate.
    info.dwRate = 5;
    info.dwQuality = 10000;
    // Reads the first frame unconditionally, so the caller must pass at least one; the other
    // frames are taken to have the same size.
    info.rcFrame = RECT{0, 0, frames.front().width, frames.front().height};
    if (failed.empty() && AVIFileCreateStreamA(file, &stream, &info) != 0) {
        failed = "AVIFileCreateStreamA";
    }
    AVICOMPRESSOPTIONS options{};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = handler;
    options.dwQuality = quality;
    options.dwFlags = AVICOMPRESSF_VALID;
    if (failed.empty() && AVIMakeCompressedStream(&compressed, stream, &options, nullptr) != 0) {
        failed = "AVIMakeCompressedStream";
    }
    // This is the layout of the raw frames about to be written, not of the compressed output, and
    // it has to be set before the first AVIStreamWrite.
    const BITMAPINFOHEADER format = frames.front().header();
    if (failed.empty() && AVIStreamSetFormat(compressed, 0, &format, sizeof format) != 0) {
        failed = "AVIStreamSetFormat";
    }
    for (size_t i = 0; failed.empty() && i < frames.size(); ++i) {
        const TestFrame& frame = frames[i];
        // Each raw input frame is a whole picture, hence the key frame flag on all of them. The
        // reader test asks only that the first stored packet be a key frame.
        if (AVIStreamWrite(compressed, static_cast<LONG>(i), 1, frame.pixels.data(),
                           static_cast<LONG>(frame.pixels.size()), AVIIF_KEYFRAME, nullptr,
                           nullptr) != 0) {
            failed = "AVIStreamWrite " + std::to_string(i);
        }
    }
    // Released in the reverse order of creation, with the compressed stream before the stream it
    // writes to and the file last. A pointer is still null if its step failed or was skipped.
    if (compressed)
        AVIStreamRelease(compressed);
    if (stream)
        AVIStreamRelease(stream);
    if (file)
        AVIFileRelease(file);
    AVIFileExit();
    return failed;
}

class LibavAviFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        av_log_set_level(AV_LOG_ERROR);
        RegisterLibavcodecCompressors();
    }
    std::string file(const std::string& name) { return folder_ / name; }
    ScratchFolder folder_;
};

TEST_F(LibavAviFileTest, EveryCompressorIsListedOnceByTheManager) {
    RegisterLibavcodecCompressors(); // a second call registers nothing more
    // Counting by code catches duplicates as well as gaps: a compressor registered twice counts 2,
    // and looking up one that was not listed creates a 0, so both differ from 1.
    std::map<std::string, int> seen;
    ICINFO info{};
    for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i)
        ++seen[FourccText(info.fccHandler)];
    for (const auto& [code, reader] : kReaders)
        EXPECT_EQ(seen[code], 1) << code;

    HIC compressor = ICOpen(ICTYPE_VIDEO, mmioFOURCC('M', 'J', 'P', 'G'), ICMODE_QUERY);
    ASSERT_NE(compressor, nullptr);
    ICINFO described{};
    // The size of ICINFO with 16-bit text: six DWORDs make 24 bytes, and 16 + 128 + 128 characters
    // of two bytes make 544, together 568.
    EXPECT_EQ(ICGetInfo(compressor, &described, sizeof described), 568);
    EXPECT_EQ(std::u16string(described.szDescription), u"Motion JPEG");
    DWORD quality = 0;
    ICSendMessage(compressor, ICM_GETDEFAULTQUALITY, reinterpret_cast<LPARAM>(&quality),
                  sizeof quality);
    EXPECT_EQ(quality, 7500u);
    ICClose(compressor);
}

TEST_F(LibavAviFileTest, EveryCompressorWritesAVideoThatReadersDecode) {
    struct Size {
        int width;
        int height;
    };
    const int frameCount = 6;
    // The second size is odd both ways and its rows need padding: 161 * 3 = 483 bytes, stored as
    // 484, while 160 * 3 = 480 needs none. A mistake in the row stride would therefore show only
    // in the second pass.
    for (const Size size : {Size{160, 120}, Size{161, 121}}) {
        std::vector<TestFrame> frames;
        for (int i = 0; i < frameCount; ++i) {
            frames.push_back(PictureFrame(size.width, size.height, i * 7));
        }
        ASSERT_FALSE(frames.front().pixels.empty()) << "djpeg failed";
        // All frames end to end, top row first and without row padding, to match the single buffer
        // that decodeToBgr24 fills. At 161x121 that is 58443 bytes a frame, 350658 for six.
        std::vector<uint8_t> expected;
        for (const TestFrame& frame : frames) {
            const std::vector<uint8_t> packed = frame.topDownPacked();
            expected.insert(expected.end(), packed.begin(), packed.end());
        }
        ICINFO info{};
        for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
            const std::string code = FourccText(info.fccHandler);
            const auto reader = kReaders.find(code);
            if (reader == kReaders.end())
                continue; // not one of ours
            HIC compressor = ICOpen(ICTYPE_VIDEO, info.fccHandler, ICMODE_QUERY);
            ASSERT_NE(compressor, nullptr) << code;
            const BITMAPINFOHEADER header = frames.front().header();
            // Asks the compressor itself whether it takes this size; one that refuses is skipped
            // for the size rather than failed.
            const bool accepted = ICCompressQuery(compressor, &header, nullptr) == ICERR_OK;
            ICClose(compressor);
            if (!accepted)
                continue;
            const std::string label =
                code + " " + std::to_string(size.width) + "x" + std::to_string(size.height);
            SCOPED_TRACE(label);

            // The width alone tells the two sizes apart in the file name, so a further size with a
            // width already used would write over an earlier file.
            const std::string path = file(code + std::to_string(size.width) + ".avi");
            ASSERT_EQ(WriteVideo(path, info.fccHandler, 7500, frames), "");

            const std::vector<Entries> streams =
                probeSections(path, "streams", {"-select_streams", "v:0"});
            ASSERT_EQ(streams.size(), 1u);
            const Entries& stream = streams.front();
            EXPECT_EQ(stream.at("codec_name"), reader->second.codecName);
            EXPECT_EQ(stream.at("codec_tag_string"), code);
            EXPECT_EQ(stream.at("width"), std::to_string(size.width));
            EXPECT_EQ(stream.at("height"), std::to_string(size.height));
            EXPECT_EQ(stream.at("r_frame_rate"), "5/1");
            EXPECT_EQ(countFrames(path, 0), frameCount);
            const std::vector<Packet> packets = probePackets(path, 0);
            ASSERT_EQ(packets.size(), static_cast<size_t>(frameCount));
            EXPECT_TRUE(packets.front().key);

            std::vector<uint8_t> decoded;
            ASSERT_TRUE(decodeToBgr24(path, &decoded));
            ASSERT_EQ(decoded.size(), expected.size());
            if (reader->second.lossless) {
                EXPECT_TRUE(decoded == expected) << "lossless pixels differ";
            } else {
                const double psnr = Psnr(decoded, expected);
                std::printf("[ PSNR     ] %s through ffmpeg: %.2f dB\n", label.c_str(), psnr);
                // Lossy video is held to a PSNR floor over all six frames together, lower for MSVC
                // than for the others.
                EXPECT_GE(psnr, code == "MSVC" ? 22.0 : 30.0);
            }
            EXPECT_EQ(mediainfo(path, "Video", "%Format%"), reader->second.format);
            EXPECT_EQ(mediainfo(path, "Video", "%CodecID%"), code);
        }
    }
}

} // namespace
