// The in-process decoder with damaged and hostile files, stop requests, many threads, and
// the reading of libjpeg's messages.
#include "platform/jpeg/JpegDecoder.h"
#include "platform/sysinfo/ReadBytes.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

std::vector<uint8_t> bytesOf(const std::string& name) {
    const std::string text = ReadTextFile(TestDataDir() + "/variety/" + name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A buffer as the frame would be: rows padded to 4, bottom-up.
struct Target {
    std::vector<uint8_t> pixels;
    // The returned callable keeps a pointer to this Target, so the Target must stay alive and in
    // place until the decode that uses it has ended.
    JpegRowsFor rowsFor() {
        return [this](uint32_t width, uint32_t height) -> JpegRows {
            // Rounds a row of 3-byte pixels up to a multiple of 4: a width of 5 gives (15 + 3) / 4
            // * 4 = 16. Widening to size_t before multiplying keeps large widths from wrapping in
            // 32 bits.
            const size_t stride = (size_t{width} * 3 + 3) / 4 * 4;
            // Sizes above 67,108,864 pixels are turned down with an empty JpegRows. This comes
            // before the assign, so a refusal leaves pixels as it was.
            if (size_t{width} * height > 64u * 1024 * 1024) {
                return {};
            }
            // Sizes and clears the buffer afresh on each call, so one Target can serve several
            // decodes in a row.
            pixels.assign(stride * height, 0);
            // The top row of the picture lies last in memory, and the negative step walks back
            // towards the start: with 3 rows of 16 bytes the rows begin at 32, 16 and 0. The cast
            // has to come before the minus, since negating a size_t would give a huge positive
            // number.
            return {pixels.data() + stride * (height - 1), -static_cast<ptrdiff_t>(stride)};
        };
    }
};

// A default-constructed stop token has no source behind it, so calls that leave it out can't be
// stopped.
JpegDecodeOutcome decode(std::span<const uint8_t> jpeg, Target& target, std::stop_token stop = {}) {
    return DecodeJpegToBgr(jpeg, target.rowsFor(), stop);
}

} // namespace

TEST(JpegDecoder, EveryCutOfAPictureEndsCleanly) {
    for (const char* name :
         {"01_baseline420_oddwidth__testorig.jpg", "06_progressive422_camera__32-lens_data.jpeg"}) {
        const std::vector<uint8_t> file = bytesOf(name);
        // Files over 8000 bytes are cut at every seventh length, to bound the number of decodes;
        // smaller ones at every length. The loop starts with an empty input and ends short of the
        // whole file.
        const size_t step = file.size() > 8000 ? 7 : 1;
        for (size_t length = 0; length < file.size(); length += step) {
            Target target;
            const JpegDecodeOutcome outcome = decode(std::span(file.data(), length), target);
            // A cut file either fails or decodes with "Premature end of JPEG file".
            if (outcome.status == JpegDecodeStatus::Decoded) {
                EXPECT_GT(outcome.warnings, 0) << name << " cut at " << length;
                EXPECT_FALSE(outcome.onlyExtraneous);
            } else {
                EXPECT_EQ(outcome.status, JpegDecodeStatus::Failed) << name << " " << length;
                EXPECT_FALSE(outcome.messages.empty());
            }
        }
    }
}

TEST(JpegDecoder, FlippedBytesNeverReadOrWriteOutside) {
    const std::vector<uint8_t> original = bytesOf("01_baseline420_oddwidth__testorig.jpg");
    // A fixed seed gives the same damage on every run, so a failing round can be repeated. The
    // unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> file = original;
        // Rounds 0 to 7 make 1 to 8 replacements, then the count starts over. Each round begins
        // from an undamaged copy, so damage doesn't pile up.
        for (int flips = 0; flips < 1 + round % 8; ++flips) {
            file[next() % file.size()] = static_cast<uint8_t>(next());
        }
        Target target;
        const JpegDecodeOutcome outcome = decode(file, target);
        if (outcome.status == JpegDecodeStatus::Decoded) {
            // Damage may change the stated size, so the buffer is compared with the size the
            // outcome reports, not with that of the original picture. Rounds that don't decode are
            // accepted as they are.
            EXPECT_EQ(target.pixels.size(),
                      (outcome.width * 3 + 3) / 4 * 4 * size_t{outcome.height});
        }
    }
}

TEST(JpegDecoder, ASizeTheDestinationRefusesIsNeverAllocatedByTheLibrary) {
    // A frame header claiming 65000 x 65000, and nothing else of a picture.
    const std::vector<uint8_t> file{0xFF, 0xD8, 0xFF, 0xC2, 0,    11, 8,    0xFD, 0xE8,
                                    0xFD, 0xE8, 1,    1,    0x11, 0,  0xFF, 0xD9};
    Target target;
    const JpegDecodeOutcome outcome = decode(file, target);
    // 65000 x 65000 is 4,225,000,000 pixels, far over the limit in rowsFor. Either status will do;
    // what counts is that no buffer was made.
    EXPECT_TRUE(outcome.status == JpegDecodeStatus::Refused ||
                outcome.status == JpegDecodeStatus::Failed);
    EXPECT_TRUE(target.pixels.empty());
}

TEST(JpegDecoder, AStopAskedForEndsTheDecode) {
    const std::vector<uint8_t> file = bytesOf("15_large4032_440_restart__67-0_length_string.jpg");
    std::stop_source stop;
    // Stopping before the decode starts keeps the result independent of timing.
    stop.request_stop();
    Target target;
    EXPECT_EQ(decode(file, target, stop.get_token()).status, JpegDecodeStatus::Stopped);
}

TEST(JpegDecoder, ManyThreadsAtOnceGiveTheSamePixels) {
    const std::vector<uint8_t> file = bytesOf("05_444_restart_camera__nikon-e950.jpg");
    Target alone;
    ASSERT_EQ(decode(file, alone).status, JpegDecodeStatus::Decoded);
    // Both vectors get their full size before a thread starts, so no element moves, and each
    // thread writes only its own index without a lock.
    std::vector<Target> targets(8);
    std::vector<JpegDecodeStatus> results(8);
    {
        // The inner block joins the threads as this vector is destroyed, so the checks below read
        // finished results.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < targets.size(); ++i) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run.
            threads.emplace_back([&, i] {
                for (int again = 0; again < 3; ++again) {
                    results[i] = decode(file, targets[i]).status;
                }
            });
        }
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(results[i], JpegDecodeStatus::Decoded);
        EXPECT_EQ(targets[i].pixels, alone.pixels);
    }
}

TEST(JpegDecoder, ItsMessagesAreToldApart) {
    const struct {
        const char* line;
        JpegMessageKind kind;
    } cases[] = {
        {"Corrupt JPEG data: 5 extraneous bytes before marker 0xdb",
         JpegMessageKind::ExtraneousData},
        {"Corrupt JPEG data: 17 extraneous bytes before marker 0xd1\n",
         JpegMessageKind::ExtraneousData},
        {"Premature end of JPEG file", JpegMessageKind::OtherWarning},
        {"Corrupt JPEG data: premature end of data segment", JpegMessageKind::OtherWarning},
        {"Corrupt JPEG data: found marker 0xf7 instead of RST0", JpegMessageKind::OtherWarning},
        {"Corrupt JPEG data: bad Huffman code", JpegMessageKind::OtherWarning},
        {"Unsupported marker type 0xf7", JpegMessageKind::Error},
        {"Not a JPEG file: starts with 0x89 0x50", JpegMessageKind::Error},
        {"Corrupt JPEG data: x extraneous bytes before marker 0xdb", JpegMessageKind::Other},
        {"Corrupt JPEG data: 5 extraneous bytes before marker 0xdb and more",
         JpegMessageKind::Other},
        {"Start of Image", JpegMessageKind::Other},
        {"libjpeg-turbo version 2.1.5 (build 20230203)", JpegMessageKind::Other},
        {"", JpegMessageKind::Other},
    };
    // A count that isn't a number, or words after the marker, turn an extraneous-bytes line into
    // Other; a trailing newline doesn't.
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyJpegMessage(c.line), c.kind) << c.line;
    }
}

// A camera-size picture's file, read once front to back, goes back to the system as the
// decoder passes it: the decoder is told how far it has read, in order and within the
// file, never reads what it has passed (given back, those pages read as zeros: any later
// read would change the pixels), and the pixels are those of a decode that keeps it all.
TEST(JpegDecoder, TheFilePassedGoesBackWhileThePictureDecodes) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "read-pages";
    std::filesystem::create_directories(folder);
    const std::string baseline = (folder / "baseline.jpg").string();
    const std::string progressive = (folder / "progressive.jpg").string();
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=3000x2000", "-vf", "noise=alls=12:allf=t", "-frames:v",
                          "1", "-q:v", "3", baseline})
                  .exitCode,
              0);
    ASSERT_EQ(RunCommand({"jpegtran", "-progressive", "-outfile", progressive, baseline}).exitCode,
              0);
    for (const std::string& path : {baseline, progressive}) {
        SCOPED_TRACE(path);
        const std::string text = ReadTextFile(path);
        const std::vector<uint8_t> kept(text.begin(), text.end());
        ASSERT_GT(kept.size(), size_t{1} << 20);
        Target whole;
        ASSERT_EQ(decode(kept, whole).status, JpegDecodeStatus::Decoded);

        // The read callback changes this copy during the decode, so kept stays untouched for the
        // comparisons.
        std::vector<uint8_t> given(kept);
        std::vector<size_t> told;
        JpegDecodeSetup setup;
        setup.read = [&](size_t readUpTo) {
            told.push_back(readUpTo);
            GiveBackReadPages(given, readUpTo);
        };
        Target passed;
        const JpegRowsForHeader rowsFor = [&](const JpegHeader& header) {
            return passed.rowsFor()(header.outputWidth, header.outputHeight);
        };
        ASSERT_EQ(DecodeJpegToBgr(given, rowsFor, setup, {}).status, JpegDecodeStatus::Decoded);
        EXPECT_EQ(passed.pixels, whole.pixels);
        ASSERT_GE(told.size(), 3u);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_LE(told.back(), given.size());
        EXPECT_GT(told.back(), given.size() / 2);
        // The pages passed are given back; the bytes after the last report are as read.
        const size_t page = 4096;
        // Distance to the first page boundary: data 16 bytes into a page gives 4080, aligned data
        // gives 0. The part page before it may be shared with other memory, so the check starts at
        // a whole page.
        const size_t firstWhole = (page - reinterpret_cast<uintptr_t>(given.data()) % page) % page;
        EXPECT_TRUE(std::all_of(given.begin() + static_cast<ptrdiff_t>(firstWhole),
                                given.begin() + static_cast<ptrdiff_t>(firstWhole + page),
                                [](uint8_t byte) { return byte == 0; }));
        EXPECT_TRUE(std::equal(given.begin() + static_cast<ptrdiff_t>(told.back()), given.end(),
                               kept.begin() + static_cast<ptrdiff_t>(told.back())));
    }
}
