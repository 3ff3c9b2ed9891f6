// The compressed stream over a compressor of the compression manager: a fake driver
// stands in for a real one, so what it was asked and what it answered are known.
#include "AviTestFiles.h"
#include "platform/vcm/Vcm.h"
#include "support/AviReaders.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace avireaders;

namespace {

constexpr FOURCC kFake = mmioFOURCC('K', 'L', 'F', 'K');
const char kPrivate[4] = {'P', 'R', 'I', 'V'};

struct DriverLog {
    UINT failOn = 0;       // the message that answers ICERR_ERROR
    LONG failFrame = -1;   // ICM_COMPRESS fails for this frame
    bool oversize = false; // reports more bytes than the buffer holds
    LPARAM quality = -1;
    std::vector<ICCOMPRESS> compressed;
    bool ended = false;
    bool closed = false;
};

class FakeDriver : public CompressorDriver {
public:
    explicit FakeDriver(DriverLog* log) : log_(log) {}
    ~FakeDriver() override { log_->closed = true; }

    LRESULT Message(UINT message, LPARAM p1, LPARAM p2) override {
        if (message == log_->failOn)
            return ICERR_ERROR;
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(p1);
        switch (message) {
        case ICM_COMPRESS_QUERY:
            return in->biBitCount == 24 && in->biCompression == BI_RGB ? ICERR_OK : ICERR_BADFORMAT;
        case ICM_COMPRESS_GET_FORMAT: {
            if (p2 == 0)
                return sizeof(BITMAPINFOHEADER) + sizeof kPrivate;
            auto* out = reinterpret_cast<BITMAPINFOHEADER*>(p2);
            *out = *in;
            out->biCompression = kFake;
            out->biSizeImage = 0;
            std::memcpy(out + 1, kPrivate, sizeof kPrivate);
            return ICERR_OK;
        }
        case ICM_COMPRESS_GET_SIZE:
            return 256;
        case ICM_SETQUALITY:
            log_->quality = p1;
            return ICERR_OK;
        case ICM_COMPRESS_BEGIN:
            return ICERR_OK;
        case ICM_COMPRESS: {
            auto* request = reinterpret_cast<ICCOMPRESS*>(p1);
            log_->compressed.push_back(*request);
            if (request->lFrameNum == log_->failFrame)
                return ICERR_ERROR;
            // Every third frame a key frame, whatever the caller asked; sizes vary.
            const DWORD size = 10 + static_cast<DWORD>(request->lFrameNum);
            std::memset(request->lpOutput, static_cast<int>(request->lFrameNum), size);
            request->lpbiOutput->biSizeImage = log_->oversize ? 257 : size;
            *request->lpdwFlags = request->lFrameNum % 3 == 0 ? AVIIF_KEYFRAME : 0;
            return ICERR_OK;
        }
        case ICM_COMPRESS_END:
            log_->ended = true;
            return ICERR_OK;
        default:
            return ICERR_UNSUPPORTED;
        }
    }

private:
    DriverLog* log_;
};

class CompressedStream : public ::testing::Test {
protected:
    void SetUp() override {
        CompressorRegistration registration;
        registration.fccHandler = kFake;
        registration.open = [this](UINT mode) -> std::unique_ptr<CompressorDriver> {
            openedMode = mode;
            return std::make_unique<FakeDriver>(&log);
        };
        RegisterCompressor(std::move(registration));
        ASSERT_EQ(AVIFileOpenA(&file, path.path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
        const AVISTREAMINFOA header = videoHeader(width, height, 5);
        ASSERT_EQ(AVIFileCreateStreamA(file, &video, &header), AVIERR_OK);
    }
    void TearDown() override {
        AVIStreamRelease(video);
        AVIStreamRelease(compressed);
        AVIFileRelease(file);
        UnregisterCompressor(kFake);
    }
    void release() {
        AVIStreamRelease(video);
        AVIStreamRelease(compressed);
        AVIFileRelease(file);
        video = compressed = nullptr;
        file = nullptr;
    }
    HRESULT setFormat(const BITMAPINFOHEADER& format) {
        return AVIStreamSetFormat(compressed, 0, &format, sizeof format);
    }
    HRESULT write(LONG position) {
        const std::vector<uint8_t> frame = makeFrame(width, height, position);
        return AVIStreamWrite(compressed, position, 1, frame.data(),
                              static_cast<LONG>(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr);
    }

    const int width = 16, height = 8;
    TestFile path{"compressed"};
    DriverLog log;
    UINT openedMode = 0;
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr;
    PAVISTREAM compressed = nullptr;
};

} // namespace

TEST_F(CompressedStream, UnknownCompressorIsRefused) {
    const AVICOMPRESSOPTIONS options = optionsFor(mmioFOURCC('N', 'O', 'N', 'E'));
    compressed = reinterpret_cast<PAVISTREAM>(1);
    EXPECT_EQ(AVIMakeCompressedStream(&compressed, video, &options, nullptr), AVIERR_NOCOMPRESSOR);
    EXPECT_EQ(compressed, nullptr);
}

TEST_F(CompressedStream, KeyFramesAndFormatComeFromTheCompressor) {
    // The handler is matched without regard to case.
    const AVICOMPRESSOPTIONS options = optionsFor(mmioFOURCC('k', 'l', 'f', 'k'), 7500);
    ASSERT_EQ(AVIMakeCompressedStream(&compressed, video, &options, nullptr), AVIERR_OK);
    EXPECT_EQ(openedMode, ICMODE_COMPRESS);
    ASSERT_EQ(setFormat(Bgr24FrameFormat(width, height)), AVIERR_OK);
    EXPECT_EQ(log.quality, 7500);
    const int frames = 7;
    for (LONG i = 0; i < frames; ++i)
        ASSERT_EQ(write(i), AVIERR_OK);
    ASSERT_EQ(log.compressed.size(), static_cast<size_t>(frames));
    for (LONG i = 0; i < frames; ++i) {
        EXPECT_EQ(log.compressed[i].lFrameNum, i);
        EXPECT_EQ(log.compressed[i].dwQuality, 7500u);
        // Every write is flagged as a key frame, yet only the first is asked of the
        // compressor as one: the rest is the compressor's choice.
        EXPECT_EQ(log.compressed[i].dwFlags, i == 0 ? ICCOMPRESS_KEYFRAME : 0u) << "frame " << i;
    }
    release();
    EXPECT_TRUE(log.ended);
    EXPECT_TRUE(log.closed);

    const std::vector<Entries> streams = probeSections(path.path, "streams");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_tag_string"), "KLFK");
    EXPECT_EQ(streams[0].at("extradata_size"), "4");
    const std::vector<Packet> packets = probePackets(path.path, 0);
    ASSERT_EQ(packets.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(packets[i].pts, i);
        EXPECT_EQ(packets[i].size, 10 + i);
        EXPECT_EQ(packets[i].key, i % 3 == 0) << "frame " << i;
    }
}

TEST_F(CompressedStream, CompressorFailuresAreReported) {
    struct Case {
        UINT failOn;
        LONG failFrame;
        bool oversize;
        HRESULT atFormat;
        HRESULT atWrite;
    };
    const Case cases[] = {
        {ICM_COMPRESS_QUERY, -1, false, AVIERR_BADFORMAT, AVIERR_BADFORMAT},
        {ICM_COMPRESS_GET_FORMAT, -1, false, AVIERR_COMPRESSOR, AVIERR_BADFORMAT},
        {ICM_COMPRESS_GET_SIZE, -1, false, AVIERR_COMPRESSOR, AVIERR_BADFORMAT},
        {ICM_COMPRESS_BEGIN, -1, false, AVIERR_COMPRESSOR, AVIERR_BADFORMAT},
        {0, 0, false, AVIERR_OK, AVIERR_COMPRESSOR},
        {0, -1, true, AVIERR_OK, AVIERR_COMPRESSOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fail on " << c.failOn << " frame " << c.failFrame);
        log = DriverLog{};
        log.failOn = c.failOn;
        log.failFrame = c.failFrame;
        log.oversize = c.oversize;
        const AVICOMPRESSOPTIONS options = optionsFor(kFake);
        ASSERT_EQ(AVIMakeCompressedStream(&compressed, video, &options, nullptr), AVIERR_OK);
        EXPECT_EQ(setFormat(Bgr24FrameFormat(width, height)), c.atFormat);
        EXPECT_EQ(write(0), c.atWrite);
        AVIStreamRelease(compressed);
        compressed = nullptr;
        EXPECT_TRUE(log.closed);
    }
    EXPECT_EQ(AVIERR_COMPRESSOR, static_cast<HRESULT>(0x80044070));
}

TEST_F(CompressedStream, RefusedInputFormatAndShortFrames) {
    const AVICOMPRESSOPTIONS options = optionsFor(kFake);
    ASSERT_EQ(AVIMakeCompressedStream(&compressed, video, &options, nullptr), AVIERR_OK);
    BITMAPINFOHEADER palette = Bgr24FrameFormat(width, height);
    palette.biBitCount = 8;
    EXPECT_EQ(setFormat(palette), AVIERR_BADFORMAT);
    ASSERT_EQ(setFormat(Bgr24FrameFormat(width, height)), AVIERR_OK);
    const std::vector<uint8_t> shortFrame(10);
    EXPECT_EQ(
        AVIStreamWrite(compressed, 0, 1, shortFrame.data(), 10, AVIIF_KEYFRAME, nullptr, nullptr),
        AVIERR_BADSIZE);
    EXPECT_TRUE(log.compressed.empty());
    ASSERT_EQ(write(0), AVIERR_OK);
    EXPECT_EQ(write(0), AVIERR_BADPARAM);
    EXPECT_EQ(log.compressed.size(), 1u);
}
