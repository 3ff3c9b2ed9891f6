// The ordered encoder: the same chunks in the same order from one encoder thread and from
// several, every chunk decoding back; and a failed write, a failing compressor or a fault
// inside one stopping it with the frames before them written whole.
#include "PacketDecoder.h"
#include "TestFrames.h"
#include "platform/vcm/OrderedEncoder.h"
#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LinkedCompressors.h"
#include "platform/vcm/libav/LibavEntries.h"
#include "support/TestCompressor.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns copies of the chunk's bytes and name, so a test can compare them long after the sink call
// that delivered them has returned.
struct Written {
    int64_t position;
    std::vector<BYTE> bytes;
    bool keyFrame;
    std::string name;
};

// Stands in for the output file. The sink it hands out captures this object's address, so a
// Recorder must stay where it is and outlive the encoder. The tests get that by declaring it
// before the encoder, which is then destroyed first.
struct Recorder {
    std::mutex mutex;
    std::vector<Written> chunks;
    // Positions count up from 0, so the default of -1 matches no chunk and each write succeeds.
    int64_t failAt = -1; // the position whose write fails
    ChunkSink sink() {
        return [this](const EncodedChunk& chunk) {
            // Guards the list for a test that looks at it while chunks are still being written, as
            // the idle-stretch test does. The others read it without the lock, but not before
            // finish() has returned.
            std::lock_guard lock(mutex);
            // The refused chunk is turned away before it is stored. With failAt at 5 the list ends
            // with positions 0 to 4, and the 28 returned here is what the test later expects in
            // the outcome's systemError.
            if (chunk.position == failAt)
                return ChunkWritten{static_cast<HRESULT>(0x80044074), 28};
            chunks.push_back({chunk.position, {chunk.bytes.begin(), chunk.bytes.end()},
                              chunk.keyFrame, std::string(chunk.name)});
            return ChunkWritten{};
        };
    }
};

// Takes just the header from the frame, so the frames submitted later must have the same size and
// layout. The quality is fixed, which lets separate runs be compared byte for byte.
OrderedEncoderSetup SetupFor(FOURCC handler, const TestFrame& frame, int threads) {
    OrderedEncoderSetup setup;
    setup.handler = handler;
    setup.input = frame.header();
    setup.threads = threads;
    setup.settings.quality = 7500;
    return setup;
}

// If the encoder does not start, this stays as constructed, with no chunks and 0 threads, and the
// callers' size checks then fail.
struct EncodeRun {
    std::vector<BYTE> format;
    std::vector<Written> chunks;
    EncoderOutcome outcome;
    int threads = 0;
};

// Runs a whole compression and keeps what was written, how it ended and the stream format a
// decoder needs. Submitting stops at the first refused frame, so a run that is meant to fail still
// reaches finish() and yields its outcome.
EncodeRun Encode(const OrderedEncoderSetup& setup, const std::vector<TestFrame>& frames) {
    EncodeRun run;
    Recorder recorder;
    CompressorResult<std::unique_ptr<OrderedEncoder>> encoder =
        OrderedEncoder::start(setup, recorder.sink());
    EXPECT_TRUE(encoder.ok());
    // EXPECT_TRUE records the failure but does not leave the function, so this return is what
    // keeps value() from being used on an error.
    if (!encoder)
        return run;
    // Read before the first frame is submitted. For a setup with threadsOnDemand this is therefore
    // the number it started with, not the number it grew to.
    run.threads = encoder.value()->threads();
    // After a failure the encoder takes no more frames; the outcome tells why.
    for (const TestFrame& frame : frames) {
        if (!encoder.value()->submit(frame.pixels.data(), frame.pixels.size()))
            break;
    }
    // Must come before the chunks are moved out. Until finish() returns, the sink may still be
    // appending to the list, and the move below takes no lock.
    run.outcome = encoder.value()->finish();
    run.chunks = std::move(recorder.chunks);
    // The stream format, as one instance of the compressor writes it.
    if (std::unique_ptr<Compressor> one = OpenCompressor(ICTYPE_VIDEO, setup.handler, 1)) {
        // A fresh instance is opened with the same input and settings as the run. If the handler
        // cannot be opened or open() fails, the format stays empty.
        CompressorResult<StreamFormat> format = one->open(setup.input, setup.settings);
        if (format)
            run.format = format->bytes;
    }
    return run;
}

// Reads the code's four bytes in memory order. mmioFOURCC puts the first character in the lowest
// byte, so on a little-endian machine 'M','J','P','G' comes out as "MJPG". The length is given
// because no terminating zero follows.
std::string Code(FOURCC code) {
    return std::string(reinterpret_cast<const char*>(&code), 4);
}

class OrderedEncoderTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The registrations are shared by the whole
    // process, which is why tests that add a handler of their own take it out again.
    static void SetUpTestSuite() { RegisterLibavcodecCompressors(); }
};

// The single-thread run is the reference. The runs with six threads and with threads on demand
// must match it byte for byte, so decoding the packets of one of them stands for all three.
TEST_F(OrderedEncoderTest, OneThreadAndManyGiveTheSameChunksAndEveryOneDecodes) {
    // The first size is odd both ways and needs row padding: 227 pixels are 681 bytes, padded to
    // 684. The second has rows of 480 bytes, which need none.
    const struct {
        int width, height;
    } sizes[] = {{227, 149}, {160, 120}};
    for (const auto& size : sizes) {
        std::vector<TestFrame> frames;
        for (int i = 0; i < 14; ++i)
            frames.push_back(SyntheticFrame(size.width, size.height, i));
        for (const LibavEntry& entry : LibavEntries()) {
            // Passes over entries that cannot be opened here or that refuse this frame size. The
            // remaining ones are tested, so the set may differ between the two sizes.
            if (!OpenCompressor(ICTYPE_VIDEO, entry.fourcc, 1) ||
                !OpenCompressor(ICTYPE_VIDEO, entry.fourcc, 1)->accepts(frames[0].header()))
                continue;
            SCOPED_TRACE(Code(entry.fourcc) + " " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            OrderedEncoderSetup setup = SetupFor(entry.fourcc, frames[0], 1);
            const EncodeRun one = Encode(setup, frames);
            setup.threads = 6;
            const EncodeRun many = Encode(setup, frames);
            // The limit of six set above still applies. This run differs from the one before just
            // in how its threads are started.
            setup.threadsOnDemand = true;
            const EncodeRun grown = Encode(setup, frames);
            ASSERT_EQ(grown.chunks.size(), frames.size());
            for (size_t i = 0; i < frames.size(); ++i)
                EXPECT_TRUE(grown.chunks[i].bytes == one.chunks[i].bytes) << "frame " << i;
            EXPECT_EQ(one.threads, 1);
            // An entry marked temporal is expected to stay on one thread although six were asked
            // for. The others must get all six.
            EXPECT_EQ(many.threads, entry.temporal ? 1 : 6);
            // Running is also the end state of a run that nothing stopped, even after finish() has
            // returned.
            EXPECT_EQ(one.outcome.end, EncoderEnd::Running);
            EXPECT_EQ(many.outcome.framesWritten, static_cast<int64_t>(frames.size()));
            ASSERT_EQ(many.chunks.size(), frames.size());
            ASSERT_EQ(one.chunks.size(), frames.size());
            std::vector<std::vector<uint8_t>> packets;
            for (size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(many.chunks[i].position, static_cast<int64_t>(i));
                // Comparing inside EXPECT_TRUE makes a mismatch report the frame number instead of
                // printing both buffers.
                EXPECT_TRUE(many.chunks[i].bytes == one.chunks[i].bytes) << "frame " << i;
                EXPECT_EQ(many.chunks[i].keyFrame, one.chunks[i].keyFrame) << "frame " << i;
                packets.push_back(many.chunks[i].bytes);
            }
            EXPECT_TRUE(many.chunks[0].keyFrame);
            const DecodedFrames decoded = DecodePackets(entry.encoder, many.format, packets);
            EXPECT_EQ(decoded.error, "");
            EXPECT_EQ(decoded.frames.size(), frames.size());
        }
    }
}

// The chunk must equal the whole pixel buffer, padding included. A row of 31 pixels is 93 bytes
// padded to 96, so each chunk here is 7 × 96 = 672 bytes.
TEST_F(OrderedEncoderTest, UncompressedFramesPassThroughAsTheyCame) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(SyntheticFrame(31, 7, i));
    const EncodeRun run = Encode(SetupFor(mmioFOURCC('D', 'I', 'B', ' '), frames[0], 4), frames);
    ASSERT_EQ(run.chunks.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(run.chunks[i].bytes == frames[i].pixels) << i;
        EXPECT_TRUE(run.chunks[i].keyFrame);
    }
}

TEST_F(OrderedEncoderTest, NamesFollowTheirFramesAndAFrameWithoutOneWaitsForTheNext) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < 9; ++i)
        frames.push_back(SyntheticFrame(64, 48, i));
    OrderedEncoderSetup setup = SetupFor(mmioFOURCC('M', 'J', 'P', 'G'), frames[0], 4);
    // A name arrives after its frame was submitted, so a frame cannot be written the moment it is
    // compressed. It has to wait for its name, or for the next frame or finish() to show that none
    // is coming.
    setup.namesFollowFrames = true;
    Recorder recorder;
    auto encoder = OrderedEncoder::start(setup, recorder.sink());
    ASSERT_TRUE(encoder.ok());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(encoder.value()->submit(frames[i].pixels.data(), frames[i].pixels.size()));
        // nameLast applies to the frame submitted just before it. Leaving out frame 4 checks that
        // its chunk gets an empty name and that picture5.jpg stays with frame 5 instead of
        // slipping back one place.
        if (i != 4)
            encoder.value()->nameLast("picture" + std::to_string(i) + ".jpg");
    }
    EXPECT_EQ(encoder.value()->finish().framesWritten, 9);
    ASSERT_EQ(recorder.chunks.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(recorder.chunks[i].name, i == 4 ? "" : "picture" + std::to_string(i) + ".jpg");
}

TEST_F(OrderedEncoderTest, AFailedWriteStopsItAndNothingAfterIsWritten) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < 40; ++i)
        frames.push_back(SyntheticFrame(64, 48, i));
    OrderedEncoderSetup setup = SetupFor(mmioFOURCC('M', 'J', 'P', 'G'), frames[0], 4);
    setup.memoryBudget = 1; // the fewest slots: the failure reaches the submitter soon
    Recorder recorder;
    recorder.failAt = 5;
    auto encoder = OrderedEncoder::start(setup, recorder.sink());
    ASSERT_TRUE(encoder.ok());
    // A budget of one byte holds no frame at all, yet two slots remain as the lower limit.
    EXPECT_EQ(encoder.value()->slots(), 2u);
    size_t taken = 0;
    // The count goes up after an accepted submit, so it ends as the number of frames taken.
    // Staying below 40 proves that a submit was refused before the frames ran out.
    while (taken < frames.size() &&
           encoder.value()->submit(frames[taken].pixels.data(), frames[taken].pixels.size()))
        ++taken;
    EXPECT_LT(taken, frames.size()) << "the failure is seen while frames are handed over";
    const EncoderOutcome outcome = encoder.value()->finish();
    EXPECT_EQ(outcome.end, EncoderEnd::WriteFailed);
    // Positions 0 to 4 were written. The chunk whose write failed is not counted.
    EXPECT_EQ(outcome.framesWritten, 5);
    EXPECT_EQ(outcome.write.systemError, 28u);
    ASSERT_EQ(recorder.chunks.size(), 5u);
    EXPECT_EQ(recorder.chunks.back().position, 4);
}

// Intra-only, one instance per thread; refuses or faults on the frame whose first byte is
// the chosen mark, wherever it runs. An instance that faulted counts every later call.
class MarkedFrameCompressor : public TestCompressor {
public:
    MarkedFrameCompressor(int mark, bool fault, std::atomic<int>* touchedAfterFault)
        : TestCompressor({.intraOnly = true}), mark_(mark), fault_(fault),
          touchedAfterFault_(touchedAfterFault) {}
    // Destruction counts as a touch too, so the test also notices a faulted instance being freed.
    ~MarkedFrameCompressor() override { touched(); }
    CompressorResult<EncodedFrame> encode(const BYTE* pixels, size_t size, bool key) override {
        touched();
        if (pixels[0] == mark_) {
            if (fault_) {
                // Set before the store because control does not come back from it. Setting it
                // afterwards would leave the later calls on this instance uncounted.
                faulted_ = true;
                StoreToForbiddenPage();
            }
            // Reached when the instance is set to refuse rather than fault. The text is what the
            // test looks for in the outcome's compressorError.
            return CompressorError{CompressorFailure::Failed, "marked"};
        }
        return TestCompressor::encode(pixels, size, key);
    }
    CompressorStatus flush() override {
        touched();
        return TestCompressor::flush();
    }
    void close() override { touched(); }

private:
    void touched() {
        if (faulted_)
            ++*touchedAfterFault_;
    }
    int mark_;
    bool fault_;
    // Points at one counter shared by all instances. It is atomic because they run on different
    // encoder threads.
    std::atomic<int>* touchedAfterFault_;
    bool faulted_ = false;
};

// Runs the same 30 frames twice, once with frame 11 refused and once with it faulting. Either way,
// frames 0 to 10 must be written whole and nothing after them, even if other threads had already
// compressed later frames.
TEST_F(OrderedEncoderTest, AFailingOrFaultingCompressorOnAnyThreadKeepsTheFramesBeforeIt) {
    constexpr FOURCC kMarked = mmioFOURCC('K', 'L', 'M', 'K');
    for (const bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "fault" : "failure");
        // Static: a faulted instance is never freed, so it may outlive this test.
        static std::atomic<int> touchedAfterFault{0};
        CompressorRegistration registration;
        registration.fccHandler = kMarked;
        // The factory is called for each instance the encoder wants, hence a copy of the flag in
        // the capture. The counter is static and needs no capture.
        registration.open = [fault](UINT) -> std::unique_ptr<Compressor> {
            return std::make_unique<MarkedFrameCompressor>(200, fault, &touchedAfterFault);
        };
        RegisterCompressor(registration);
        std::vector<TestFrame> frames;
        for (int i = 0; i < 30; ++i) {
            frames.push_back(SyntheticFrame(32, 16, i));
            // Gives each frame a known first byte. The others get their index, at most 29, so the
            // mark 200 appears in frame 11 alone.
            frames.back().pixels[0] = static_cast<uint8_t>(i == 11 ? 200 : i);
        }
        const EncodeRun run = Encode(SetupFor(kMarked, frames[0], 5), frames);
        // Done before the checks because a failing ASSERT leaves the test at once, and the handler
        // would then stay registered for the tests that follow.
        UnregisterCompressor(kMarked);
        EXPECT_EQ(run.threads, 5);
        EXPECT_EQ(run.outcome.end, fault ? EncoderEnd::Fault : EncoderEnd::CompressorFailed);
        EXPECT_EQ(run.outcome.framesWritten, 11);
        ASSERT_EQ(run.chunks.size(), 11u);
        for (size_t i = 0; i < run.chunks.size(); ++i)
            EXPECT_TRUE(run.chunks[i].bytes == frames[i].pixels) << i;
        if (fault) {
            // 0xC0000005 is the access violation code. For it, the first information word tells a
            // read (0) from a write (1).
            EXPECT_EQ(run.outcome.fault.ExceptionCode, 0xC0000005u);
            EXPECT_EQ(run.outcome.fault.ExceptionInformation[0], 1u) << "a write";
            // Finished and gone, and the instance that faulted was not flushed, closed,
            // freed or given another frame.
            EXPECT_EQ(touchedAfterFault.load(), 0);
        } else {
            EXPECT_STREQ(run.outcome.compressorError.call, "marked");
        }
    }
}

// Frames handed over already compressed go between encoded ones in their turn, however
// the writer and the encoder threads meet them.
TEST_F(OrderedEncoderTest, CompressedFramesAndEncodedOnesKeepTheirOrder) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back(SyntheticFrame(32, 16, i));
    // The copy pattern depends on the round modulo 5, so 40 rounds run each of five patterns eight
    // times, giving the threads many chances to meet in a different order. In round 0 the first
    // five frames go copy, copy, encode, copy, encode.
    for (int round = 0; round < 40; ++round) {
        Recorder recorder;
        auto encoder = OrderedEncoder::start(
            SetupFor(mmioFOURCC('M', 'J', 'P', 'C'), frames[0], 3), recorder.sink());
        ASSERT_TRUE(encoder.ok());
        ASSERT_TRUE(encoder.value()->copiesPictures());
        std::vector<bool> copied;
        for (size_t i = 0; i < frames.size(); ++i) {
            // A different pattern each round: runs of copies, single ones, none.
            const bool copy = ((i * 7 + static_cast<size_t>(round)) % 5) < 3;
            copied.push_back(copy);
            // Not a real JPEG, but its length and fill identify it: frame 3 gives 13 bytes of
            // value 3. The vector dies at the end of each pass, so the encoder must have taken the
            // bytes over before submitEncoded returns.
            const std::vector<BYTE> jpeg(10 + i, static_cast<BYTE>(i));
            ASSERT_TRUE(copy ? encoder.value()->submitEncoded(jpeg)
                             : encoder.value()->submit(frames[i].pixels.data(),
                                                       frames[i].pixels.size()));
        }
        EXPECT_EQ(encoder.value()->finish().framesWritten, 12);
        ASSERT_EQ(recorder.chunks.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(recorder.chunks[i].position, static_cast<int64_t>(i));
            if (copied[i])
                EXPECT_TRUE(recorder.chunks[i].bytes == std::vector<BYTE>(10 + i, static_cast<BYTE>(i)));
            else
                EXPECT_EQ(recorder.chunks[i].bytes.at(1), 0xD8) << "a JPEG of its own";
        }
    }
}

// Intra-only; remembers where each frame's pixels were and takes a while over each one.
class WatchingCompressor : public TestCompressor {
public:
    explicit WatchingCompressor(std::chrono::milliseconds takes)
        : TestCompressor({.intraOnly = true}), takes_(takes) {}
    CompressorResult<EncodedFrame> encode(const BYTE* pixels, size_t size, bool key) override {
        {
            // The lock covers the list alone and is released before the sleep. Held any longer, it
            // would make the instances take turns and hide the overlap the tests depend on.
            std::lock_guard lock(mutex);
            seen.push_back(pixels);
        }
        std::this_thread::sleep_for(takes_);
        return TestCompressor::encode(pixels, size, key);
    }
    static inline std::mutex mutex;
    // Static because the encoder creates the instances through the factory and the test has no
    // handle on them. Addresses from all threads gather here, in the order the encodes began.
    static inline std::vector<const BYTE*> seen;

private:
    std::chrono::milliseconds takes_;
};

// Keeps the slow compressor registered for as long as the object lives. Tests declare it first, so
// the handler is removed after the encoder is gone.
struct WatchedCompressor {
    static constexpr FOURCC kCode = mmioFOURCC('K', 'L', 'W', 'C');
    explicit WatchedCompressor(std::chrono::milliseconds takes) {
        // The list survives from one test to the next. Clearing it before registration means no
        // instance can be adding to it at that moment.
        WatchingCompressor::seen.clear();
        CompressorRegistration registration;
        registration.fccHandler = kCode;
        registration.open = [takes](UINT) -> std::unique_ptr<Compressor> {
            return std::make_unique<WatchingCompressor>(takes);
        };
        RegisterCompressor(registration);
    }
    ~WatchedCompressor() { UnregisterCompressor(kCode); }
};

// A frame handed over with its owner is compressed where it lies, and the encoder lets go
// of it once compressed: never more frames held than threads running.
TEST_F(OrderedEncoderTest, SharedFramesAreReadInPlaceAndGivenBackOnceCompressed) {
    WatchedCompressor registered(std::chrono::milliseconds(1));
    std::vector<std::shared_ptr<TestFrame>> frames;
    // Weak pointers show when a frame is released without keeping it alive themselves.
    std::vector<std::weak_ptr<TestFrame>> lent;
    std::vector<const BYTE*> where;
    for (int i = 0; i < 16; ++i) {
        frames.push_back(std::make_shared<TestFrame>(SyntheticFrame(40, 30, i)));
        lent.push_back(frames.back());
        where.push_back(frames.back()->pixels.data());
    }
    OrderedEncoderSetup setup = SetupFor(WatchedCompressor::kCode, *frames[0], 3);
    setup.threadsOnDemand = true;
    Recorder recorder;
    auto encoder = OrderedEncoder::start(setup, recorder.sink());
    ASSERT_TRUE(encoder.ok());
    for (size_t i = 0; i < frames.size(); ++i) {
        // The span has to be made before the move on the next line, which leaves frames[i] null.
        // The vector keeps its 16 entries, so frames.size() remains valid below.
        const std::span<const BYTE> pixels(frames[i]->pixels);
        ASSERT_TRUE(encoder.value()->submit(SharedPixels{std::move(frames[i]), pixels}));
        // Looks at the frames submitted so far, 0 to i. Those not yet submitted are still owned by
        // the test and would be counted wrongly.
        const auto held = std::count_if(lent.begin(), lent.begin() + static_cast<ptrdiff_t>(i) + 1,
                                        [](const std::weak_ptr<TestFrame>& f) { return !f.expired(); });
        EXPECT_LE(held, encoder.value()->threads()) << "after frame " << i;
    }
    EXPECT_EQ(encoder.value()->finish().framesWritten, 16);
    for (size_t i = 0; i < lent.size(); ++i)
        EXPECT_TRUE(lent[i].expired()) << "frame " << i << " given back";
    ASSERT_EQ(recorder.chunks.size(), frames.size());
    ASSERT_EQ(WatchingCompressor::seen.size(), frames.size());
    std::vector<const BYTE*> seen = WatchingCompressor::seen;
    // Threads may begin frames out of order, so both address lists are sorted and compared as
    // sets.
    std::sort(seen.begin(), seen.end());
    std::sort(where.begin(), where.end());
    EXPECT_TRUE(seen == where) << "each frame read where it was, not from a copy";
    // The originals have been given away and freed by now, so the expected pixels are generated
    // again. The same size and index give the same frame.
    for (size_t i = 0; i < recorder.chunks.size(); ++i)
        EXPECT_TRUE(recorder.chunks[i].bytes == SyntheticFrame(40, 30, static_cast<int>(i)).pixels)
            << i;
}

// Started on demand, one thread runs until frames keep waiting for it; then more start, up
// to the number asked for.
TEST_F(OrderedEncoderTest, ThreadsStartOnDemandWhileFramesWaitForThem) {
    WatchedCompressor registered(std::chrono::milliseconds(20));
    std::vector<TestFrame> frames;
    for (int i = 0; i < 24; ++i)
        frames.push_back(SyntheticFrame(16, 8, i));
    OrderedEncoderSetup setup = SetupFor(WatchedCompressor::kCode, frames[0], 3);
    setup.threadsOnDemand = true;
    Recorder recorder;
    auto encoder = OrderedEncoder::start(setup, recorder.sink());
    ASSERT_TRUE(encoder.ok());
    EXPECT_EQ(encoder.value()->threads(), 1);
    for (const TestFrame& frame : frames)
        ASSERT_TRUE(encoder.value()->submit(frame.pixels.data(), frame.pixels.size()));
    // Checked before finish(), while the encoder is still running. One thread would need about 480
    // ms for 24 frames of 20 ms, so frames are sure to have waited.
    EXPECT_EQ(encoder.value()->threads(), 3);
    EXPECT_EQ(encoder.value()->finish().framesWritten, 24);
    ASSERT_EQ(recorder.chunks.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(recorder.chunks[i].bytes == frames[i].pixels) << i;
}

// A frame that waits long for a thread (a large frame, a slow compressor) gets one more at
// once, without two more frames waiting first: four frames of 200 ms each start four
// threads, and those threads are what the encoder says keep cores busy.
TEST_F(OrderedEncoderTest, AFrameThatWaitsLongStartsAThreadAtOnce) {
    WatchedCompressor registered(std::chrono::milliseconds(200));
    std::vector<TestFrame> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(SyntheticFrame(16, 8, i));
    // The limit is four threads for five frames, so the last frame must not push the count any
    // higher.
    OrderedEncoderSetup setup = SetupFor(WatchedCompressor::kCode, frames[0], 4);
    setup.threadsOnDemand = true;
    Recorder recorder;
    auto encoder = OrderedEncoder::start(setup, recorder.sink());
    ASSERT_TRUE(encoder.ok());
    EXPECT_EQ(encoder.value()->busyThreads(), 1);
    for (const TestFrame& frame : frames)
        ASSERT_TRUE(encoder.value()->submit(frame.pixels.data(), frame.pixels.size()));
    EXPECT_EQ(encoder.value()->threads(), 4);
    EXPECT_EQ(encoder.value()->busyThreads(), 4);
    EXPECT_EQ(encoder.value()->finish().framesWritten, 5);
    ASSERT_EQ(recorder.chunks.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(recorder.chunks[i].bytes == frames[i].pixels) << i;
}

// Threads that keep standing idle are not kept busy-ready: after a stretch in which every
// frame found the encoder idle, it takes one frame at a time again (each next frame waits
// until the one before is compressed and given back) until frames wait for it once more.
TEST_F(OrderedEncoderTest, AfterAnIdleStretchOneFrameIsHeldAtATime) {
    WatchedCompressor registered(std::chrono::milliseconds(5));
    std::vector<std::shared_ptr<TestFrame>> frames;
    std::vector<std::weak_ptr<TestFrame>> lent;
    for (int i = 0; i < 34; ++i) {
        frames.push_back(std::make_shared<TestFrame>(SyntheticFrame(24, 16, i)));
        lent.push_back(frames.back());
    }
    OrderedEncoderSetup setup = SetupFor(WatchedCompressor::kCode, *frames[0], 3);
    setup.threadsOnDemand = true;
    Recorder recorder;
    auto encoder = OrderedEncoder::start(setup, recorder.sink());
    ASSERT_TRUE(encoder.ok());
    // Gives the encoder sole ownership of the frame, so each index can be submitted once.
    // Afterwards the weak pointer in lent tells whether the encoder still holds it.
    const auto submit = [&](size_t i) {
        const std::span<const BYTE> pixels(frames[i]->pixels);
        return encoder.value()->submit(SharedPixels{std::move(frames[i]), pixels});
    };
    size_t i = 0;
    for (; i < 12; ++i) // handed over at once: threads start
        ASSERT_TRUE(submit(i));
    // Takes the recorder's lock because the encoder is still appending chunks while this is
    // polled.
    const auto written = [&] {
        std::lock_guard lock(recorder.mutex);
        return recorder.chunks.size();
    };
    for (; i < 32; ++i) { // each once all before it are written
        // With i chunks written, all frames handed over so far are done, so each of these 20
        // frames finds the encoder idle.
        ASSERT_TRUE(WaitFor([&] { return written() == i; }));
        ASSERT_TRUE(submit(i));
    }
    ASSERT_TRUE(submit(i++));
    ASSERT_TRUE(submit(i++));
    // Must be checked before finish(), which releases all frames and would make this true in any
    // case. By now the submit of frame 33 has returned, which should have required frame 32 to be
    // gone.
    EXPECT_TRUE(lent[32].expired()) << "frame 33 was taken only once frame 32 was given back";
    EXPECT_EQ(encoder.value()->finish().framesWritten, 34);
    ASSERT_EQ(recorder.chunks.size(), 34u);
}

// Intra-only, copies pictures; each encode waits until the test opens the gate.
class GatedCopyingCompressor : public TestCompressor {
public:
    GatedCopyingCompressor() : TestCompressor({.intraOnly = true}) {}
    bool copiesPictures() const override { return true; }
    CompressorResult<EncodedFrame> encode(const BYTE* pixels, size_t size, bool key) override {
        // Counted before the wait, so the test can tell that a frame has reached the compressor
        // and is being held there.
        ++encoding;
        WaitFor([] { return open.load(); });
        return TestCompressor::encode(pixels, size, key);
    }
    // Shared by all instances and left over from earlier use, so the test resets it and the
    // counter before registering the handler.
    static inline std::atomic<bool> open{false};
    static inline std::atomic<int> encoding{0};
};

// Pictures copied as they are wait for nothing but their turn: while a picture is being
// compressed again, the copied ones after it are all taken (read where they lie, never
// copied), and they are written in order once it is done, then let go of.
TEST_F(OrderedEncoderTest, CopiedPicturesWaitOnlyForTheirTurn) {
    constexpr FOURCC kCode = mmioFOURCC('K', 'L', 'G', 'C');
    GatedCopyingCompressor::open = false;
    GatedCopyingCompressor::encoding = 0;
    CompressorRegistration registration;
    registration.fccHandler = kCode;
    registration.open = [](UINT) -> std::unique_ptr<Compressor> {
        return std::make_unique<GatedCopyingCompressor>();
    };
    RegisterCompressor(registration);
    const TestFrame frame = SyntheticFrame(16, 8, 1);
    OrderedEncoderSetup setup = SetupFor(kCode, frame, 1);
    setup.threadsOnDemand = true;
    Recorder recorder;
    auto encoder = OrderedEncoder::start(setup, recorder.sink());
    ASSERT_TRUE(encoder.ok());
    ASSERT_TRUE(encoder.value()->submit(frame.pixels.data(), frame.pixels.size()));
    // Makes sure the first frame is already held at the gate. Without this, the pictures might be
    // submitted before there was anything for them to queue behind.
    ASSERT_TRUE(WaitFor([] { return GatedCopyingCompressor::encoding.load() == 1; }));

    std::vector<std::weak_ptr<std::vector<BYTE>>> lent;
    std::atomic<int> taken{0};
    // Submits from a second thread so that a submitEncoded that blocks cannot stop the test from
    // opening the gate. The lent list needs no lock, as the test reads it after the join.
    std::thread copier([&] {
        for (int i = 0; i < 6; ++i) {
            auto jpeg = std::make_shared<std::vector<BYTE>>(100 + i, static_cast<BYTE>(i));
            lent.push_back(jpeg);
            const std::span<const BYTE> bytes(*jpeg);
            encoder.value()->submitEncoded(SharedPixels{std::move(jpeg), bytes});
            // Raised after the call has returned, so it counts the pictures really taken and not
            // merely offered.
            ++taken;
        }
    });
    // Kept in a variable instead of asserted here. Leaving the test now would destroy a thread
    // that is still joinable, which ends the whole program.
    const bool allTaken = WaitFor([&] { return taken.load() == 6; });
    GatedCopyingCompressor::open = true; // lets a copier that waited finish
    copier.join();
    EXPECT_TRUE(allTaken) << "copied pictures waited for the compressor";
    EXPECT_EQ(encoder.value()->finish().framesWritten, 7);
    ASSERT_EQ(recorder.chunks.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        // Chunk 0 is the compressed frame, so picture i is chunk i + 1. Picture 2, for instance,
        // is chunk 3 with 102 bytes of value 2.
        EXPECT_TRUE(recorder.chunks[i + 1].bytes == std::vector<BYTE>(100 + i, static_cast<BYTE>(i)))
            << i;
        EXPECT_TRUE(lent[i].expired()) << "copied picture " << i << " let go of";
    }
    UnregisterCompressor(kCode);
}

} // namespace
