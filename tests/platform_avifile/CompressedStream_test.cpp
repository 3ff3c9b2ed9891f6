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

// Names the driver call to be refused; None lets every call through.
enum class Step { None, Accepts, Open, Encode };

struct Asked {
    LONG frame;
    bool keyFrame;
};

// Belongs to the fixture, not to the driver, so a test can still read it after the stream has
// destroyed the driver. The test sets the first two fields before the call that should fail, and
// the driver fills in the rest.
struct DriverLog {
    Step failAt = Step::None; // the call that fails
    // Read only when failAt is Encode. Frames count from 0, so -1 matches none.
    LONG failFrame = -1;      // encode fails for this frame
    DWORD quality = 0;
    std::vector<Asked> compressed;
    bool ended = false;
    bool closed = false;
};

CompressorError Refusal(const char* call) {
    return CompressorError{CompressorFailure::Failed, call};
}

class FakeDriver : public Compressor {
public:
    explicit FakeDriver(DriverLog* log) : log_(log) {}
    // Recorded here and not in close(), so the flag proves that the driver object itself was
    // destroyed.
    ~FakeDriver() override { log_->closed = true; }

    ICINFO describe() const override { return ICINFO{}; }
    bool intraOnly() const override { return false; }
    CompressorStatus accepts(const BITMAPINFOHEADER& in) const override {
        if (log_->failAt == Step::Accepts)
            return Refusal("accepts");
        if (in.biBitCount == 24 && in.biCompression == BI_RGB)
            return Done{};
        return CompressorError{CompressorFailure::BadFormat, "accepts"};
    }
    CompressorResult<StreamFormat> open(const BITMAPINFOHEADER& in,
                                        const CompressorSettings& settings) override {
        if (log_->failAt == Step::Open)
            return Refusal("open");
        log_->quality = settings.quality;
        // The output format is the input header with four private bytes after it. biSize covers
        // both, 40 + 4 = 44, which is how a reader can tell that there is extra data.
        BITMAPINFOHEADER out = in;
        out.biSize = sizeof out + sizeof kPrivate;
        out.biCompression = kFake;
        out.biSizeImage = 0;
        StreamFormat format;
        format.bytes.resize(out.biSize);
        std::memcpy(format.bytes.data(), &out, sizeof out);
        std::memcpy(format.bytes.data() + sizeof out, kPrivate, sizeof kPrivate);
        return format;
    }
    CompressorResult<EncodedFrame> encode(const BYTE*, size_t, bool keyFrame) override {
        // The number is the count of earlier encode calls, not the stream position. The call is
        // logged before the failure check, so a refused frame counts as asked too.
        const LONG frame = static_cast<LONG>(log_->compressed.size());
        log_->compressed.push_back({frame, keyFrame});
        if (log_->failAt == Step::Encode && frame == log_->failFrame)
            return Refusal("encode");
        // Every third frame a key frame, whatever the caller asked; sizes vary.
        buffer_.assign(10 + static_cast<size_t>(frame), static_cast<BYTE>(frame));
        // The bytes sit in a member because they have to outlive this call; the next encode
        // overwrites them.
        return EncodedFrame{buffer_, frame % 3 == 0};
    }
    CompressorStatus flush() override {
        log_->ended = true;
        return Done{};
    }
    void close() override {}

private:
    DriverLog* log_;
    std::vector<BYTE> buffer_;
};

// Each test starts with the fake registered, a file open and a plain video stream in it. The
// compressed stream is left to the test, since making it is part of what is tested.
class CompressedStream : public ::testing::Test {
protected:
    void SetUp() override {
        CompressorRegistration registration;
        registration.fccHandler = kFake;
        // The callback captures the fixture, so TearDown has to unregister it before the fixture
        // goes away.
        registration.open = [this](UINT mode) -> std::unique_ptr<Compressor> {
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
    // Lets a test finish the file early in order to read it back. The handles are nulled because
    // TearDown runs afterwards and would otherwise release them a second time.
    void release() {
        AVIStreamRelease(video);
        AVIStreamRelease(compressed);
        AVIFileRelease(file);
        video = compressed = nullptr;
        file = nullptr;
    }
    AviStatus setFormat(const BITMAPINFOHEADER& format) {
        return AVIStreamSetFormat(compressed, 0, &format, sizeof format);
    }
    AviStatus write(LONG position) {
        // The position also selects the pattern, so each frame has its own content. At 16 by 8 a
        // frame is 48 * 8 = 384 bytes.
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
    // A non-null marker, so the check below proves that the failing call cleared the pointer. It
    // must not survive to TearDown, which would release it as a stream.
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
    EXPECT_EQ(log.quality, 7500u);
    const int frames = 7;
    for (LONG i = 0; i < frames; ++i)
        ASSERT_EQ(write(i), AVIERR_OK);
    ASSERT_EQ(log.compressed.size(), static_cast<size_t>(frames));
    for (LONG i = 0; i < frames; ++i) {
        // Every write is flagged as a key frame, yet only the first is asked of the
        // compressor as one: the rest is the compressor's choice.
        EXPECT_EQ(log.compressed[i].keyFrame, i == 0) << "frame " << i;
    }
    // The flush, the driver's destruction and the finished file are all checked after this, so the
    // handles have to go first.
    release();
    EXPECT_TRUE(log.ended);
    EXPECT_TRUE(log.closed);

    const std::vector<Entries> streams = probeSections(path.path, "streams");
    ASSERT_EQ(streams.size(), 1u);
    // The handler was asked for in lower case. The upper-case tag therefore comes from the format
    // the driver returned, as do the 4 extra bytes.
    EXPECT_EQ(streams[0].at("codec_tag_string"), "KLFK");
    EXPECT_EQ(streams[0].at("extradata_size"), "4");
    const std::vector<Packet> packets = probePackets(path.path, 0);
    ASSERT_EQ(packets.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Sizes run from 10 to 16 and frames 0, 3 and 6 are key frames, as the driver answered,
        // although each write was flagged as one.
        EXPECT_EQ(packets[i].pts, i);
        EXPECT_EQ(packets[i].size, 10 + i);
        EXPECT_EQ(packets[i].key, i % 3 == 0) << "frame " << i;
    }
}

TEST_F(CompressedStream, CompressorFailuresAreReported) {
    struct Case {
        Step failAt;
        LONG failFrame;
        HRESULT atFormat;
        HRESULT atWrite;
    };
    // A refusal in accepts is reported as a bad format even though the fake calls it a plain
    // failure, whereas one in open is a compressor error. In both cases the stream is left without
    // a format, so the write fails with AVIERR_BADFORMAT. An encode failure shows only at the
    // write.
    const Case cases[] = {
        {Step::Accepts, -1, AVIERR_BADFORMAT, AVIERR_BADFORMAT},
        {Step::Open, -1, AVIERR_COMPRESSOR, AVIERR_BADFORMAT},
        {Step::Encode, 0, AVIERR_OK, AVIERR_COMPRESSOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "fail at " << static_cast<int>(c.failAt) << " frame " << c.failFrame);
        // Reset in place, because the drivers hold a pointer to this same object. Without it,
        // closed would still be true from the round before and the last check would prove nothing.
        log = DriverLog{};
        log.failAt = c.failAt;
        log.failFrame = c.failFrame;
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
    // Only the bit count differs from a format the fake takes. The refusal must not spoil the
    // stream, as the next call sets a good format on it.
    BITMAPINFOHEADER palette = Bgr24FrameFormat(width, height);
    palette.biBitCount = 8;
    EXPECT_EQ(setFormat(palette), AVIERR_BADFORMAT);
    ASSERT_EQ(setFormat(Bgr24FrameFormat(width, height)), AVIERR_OK);
    // 10 bytes where 384 are due. The empty log afterwards shows that the frame was turned down
    // before it reached the compressor.
    const std::vector<uint8_t> shortFrame(10);
    EXPECT_EQ(
        AVIStreamWrite(compressed, 0, 1, shortFrame.data(), 10, AVIIF_KEYFRAME, nullptr, nullptr),
        AVIERR_BADSIZE);
    EXPECT_TRUE(log.compressed.empty());
    ASSERT_EQ(write(0), AVIERR_OK);
    // Position 0 is already written, so the repeat is refused, and the log still holding one entry
    // shows that the compressor was not asked again.
    EXPECT_EQ(write(0), AVIERR_BADPARAM);
    EXPECT_EQ(log.compressed.size(), 1u);
}
