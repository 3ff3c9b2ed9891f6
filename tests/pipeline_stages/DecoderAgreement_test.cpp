// The built-in decoder against djpeg on every shared picture: the same pixels byte for
// byte as `djpeg -bmp` writes them, and the same decision (decoded, kept with a warning,
// failed) through either decoder.
#include "pipeline/DecodePicture.h"
#include "pipeline_stages/StageFixtures.h"
#include "platform/jpeg/JpegDecoder.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <dirent.h>

namespace {

// A folder that cannot be opened gives an empty list and no error, the same as a folder without
// pictures. A test that loops over the result would then pass without checking anything, so
// callers that need pictures must check the count first.
std::vector<std::string> picturesIn(const std::string& folder) {
    std::vector<std::string> paths;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return paths;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The match is case-sensitive, and the length check leaves out a file named just ".jpg".
        // The entries "." and ".." fall out here as well.
        if (name.size() > 4 && (name.ends_with(".jpg") || name.ends_with(".jpeg"))) {
            paths.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    // readdir gives entries in no fixed order, so sorting makes the runs and their failure
    // messages come in the same order each time.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The variety pictures come first, then the sequence, each part sorted on its own. The full paths
// are kept because both folders end up in one list and a test may need to know which one a picture
// came from.
std::vector<std::string> allPictures() {
    std::vector<std::string> all = picturesIn(TestDataDir() + "/variety");
    const std::vector<std::string> sequence = picturesIn(TestDataDir() + "/sequence");
    all.insert(all.end(), sequence.begin(), sequence.end());
    return all;
}

std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

class DecoderAgreementTest : public ::testing::Test {
protected:
    // Decodes one picture with the chosen decoder. The options are taken by value, so the three
    // fields set here replace whatever the caller had without changing the caller's copy, and one
    // options object can serve both decoders in turn.
    DecodedPicture decode(const std::string& path, DecoderKind kind, DecodeOptions options) {
        options.decoder = kind;
        options.djpegPath = KL_DJPEG;
        options.temporaryFolder = output_.scratch.path();
        return DecodePicture(path, options, {});
    }
    StageFolder output_;
};

} // namespace

TEST_F(DecoderAgreementTest, BuiltInFramesAreDjpegsBitmapsByteForByte) {
    const std::vector<std::string> pictures = allPictures();
    // picturesIn hides a missing folder behind an empty list, so this count is what stops the test
    // from passing with nothing compared: at least 23 pictures of variety and 150 of the sequence.
    ASSERT_GE(pictures.size(), 23u + 150u);
    DecodeOptions options;
    options.followOrientation = false; // djpeg writes the picture as stored
    int compared = 0;
    for (const std::string& path : pictures) {
        const std::string bmp = output_.path + "djpeg.bmp";
        // Every picture uses the same bitmap name. Removing the old file first means that a run
        // which writes nothing cannot leave the previous picture's bitmap to be compared with this
        // one.
        std::remove(bmp.c_str());
        const CommandResult djpeg = RunCommand({KL_DJPEG, "-bmp", "-outfile", bmp, path});
        const DecodedPicture ours = decode(path, DecoderKind::Builtin, options);
        // djpeg exits with 1 on a fatal error and with 2 when it finished but gave warnings. After
        // a fatal error there is no complete bitmap to compare, so only the decision is checked.
        if (djpeg.exitCode == 1) {
            EXPECT_EQ(ours.result, DecodeResult::Failed) << nameOf(path);
            continue;
        }
        const std::string file = ReadTextFile(bmp);
        const FrameBitmap theirs = LoadFrameBitmap(
            std::span<const BYTE>(reinterpret_cast<const BYTE*>(file.data()), file.size()));
        ASSERT_FALSE(theirs.empty()) << nameOf(path);
        // Every row the library gives, warnings or not (djpeg writes them all).
        const std::string jpeg = ReadTextFile(path);
        FrameBitmap rows;
        // The rows are taken straight from the library as well as through DecodePicture, because
        // DecodePicture can refuse a damaged picture whose rows djpeg still writes out. Without
        // this second path the pixels of such pictures would go uncompared.
        const JpegDecodeOutcome outcome = DecodeJpegToBgr(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()),
            [&rows](uint32_t width, uint32_t height) -> JpegRows {
                // The callback learns the size only once the header has been read, so the frame
                // gets its shape here. A size the frame refuses is answered with empty rows.
                if (!rows.Reshape(static_cast<LONG>(width), static_cast<LONG>(height))) {
                    return {};
                }
                // The frame stores its bottom row first, so the picture's top row has the highest
                // address and each following row lies one stride lower. The cast comes before the
                // minus so that the negation happens in a signed type.
                return {rows.rowFromTop(0), -static_cast<ptrdiff_t>(rows.stride())};
            },
            {});
        ASSERT_EQ(outcome.status, JpegDecodeStatus::Decoded) << nameOf(path);
        EXPECT_EQ(outcome.warnings > 0, djpeg.exitCode == 2) << nameOf(path);
        // Byte 28 is the low byte of the bit count: 14 bytes of file header, then offset 14 in the
        // info header. Grayscale pictures come out of djpeg with 8 here and a palette, so their
        // bytes cannot be compared directly with a 24-bit frame.
        if (file[28] == 24) {
            // A 24-bit bitmap: its pixel bytes, padding included, are the frame's.
            ASSERT_EQ(rows.pixelBytes(), file.size() - 54) << nameOf(path);
            // The pixels of a 24-bit file start at 54, after the 14-byte file header and the
            // 40-byte info header. The size check above must come first, since memcmp reads that
            // many bytes from both sides.
            EXPECT_EQ(std::memcmp(rows.pixels(), file.data() + 54, file.size() - 54), 0)
                << nameOf(path);
        }
        EXPECT_EQ(rows, theirs) << nameOf(path); // grayscale: djpeg's palette looked up
        if (ours.result != DecodeResult::Failed) {
            EXPECT_EQ(ours.frame, theirs) << nameOf(path);
        }
        ++compared;
    }
    // Pictures that djpeg fails on skip the counter, so this makes sure that enough of them really
    // reached the pixel comparison.
    EXPECT_GE(compared, 150 + 14);
}

TEST_F(DecoderAgreementTest, BothDecodersDecideAlikeAndSayTheSame) {
    struct Expected {
        const char* prefix;
        DecodeResult result;
    };
    // The pictures that do not simply decode; every other one does.
    const Expected special[] = {
        {"03_", DecodeResult::Failed},             // 12-bit
        {"16_", DecodeResult::Failed},             // premature end
        {"17_", DecodeResult::Failed},             // premature end
        {"18_", DecodeResult::Failed},             // bogus marker, fatal
        {"19_", DecodeResult::Failed},             // a PNG
        {"20_", DecodeResult::Failed},             // empty
        {"21_", DecodeResult::DecodedWithWarning}, // extraneous bytes only
        {"22_", DecodeResult::DecodedWithWarning}, // extraneous bytes only, many
        {"23_", DecodeResult::Failed},             // lossless
    };
    // Each picture is decoded four times: by both decoders, with warned pictures kept and with
    // them refused.
    for (bool keepWarned : {true, false}) {
        DecodeOptions options;
        options.keepWarnedPictures = keepWarned;
        for (const std::string& path : allPictures()) {
            const std::string name = nameOf(path);
            DecodeResult expected = DecodeResult::Decoded;
            for (const Expected& e : special) {
                // The prefixes number the variety pictures only, so the folder is checked too and
                // a sequence picture can never pick up a special result by its name.
                if (name.starts_with(e.prefix) && path.find("/variety/") != std::string::npos) {
                    expected = e.result;
                }
            }
            // Refusing warned pictures changes the expectation for 21_ and 22_ alone, so the seven
            // expected failures become nine.
            if (!keepWarned && expected == DecodeResult::DecodedWithWarning) {
                expected = DecodeResult::Failed;
            }
            const DecodedPicture builtin = decode(path, DecoderKind::Builtin, options);
            const DecodedPicture child = decode(path, DecoderKind::Djpeg, options);
            EXPECT_EQ(builtin.result, expected) << name << " keep " << keepWarned;
            EXPECT_EQ(child.result, expected) << name << " keep " << keepWarned;
            // Frame, output text and reason are compared for failed pictures too, so a failure has
            // to look the same whichever decoder met it.
            EXPECT_EQ(builtin.frame, child.frame) << name;
            EXPECT_EQ(builtin.output, child.output) << name;
            EXPECT_EQ(builtin.reason, child.reason) << name;
        }
    }
    // After all the runs, neither decoder may have left a .jpg or .jpeg directly in the stage's
    // folder.
    EXPECT_TRUE(picturesIn(output_.path).empty());
}

TEST_F(DecoderAgreementTest, GrayscalePicturesBecomeGrayFramesOrFailWhenAsked) {
    for (const char* name : {"08_gray__tower_grayscale.jpg", "09_gray_10x10__icc-after-SOF.jpg"}) {
        const std::string path = TestDataDir() + "/variety/" + name;
        // Without -outfile djpeg writes the picture to its standard output, which is read back
        // from the command's result.
        const CommandResult pgm = RunCommand({KL_DJPEG, "-pnm", path});
        for (DecoderKind kind : {DecoderKind::Builtin, DecoderKind::Djpeg}) {
            const DecodedPicture picture = decode(path, kind, {});
            ASSERT_EQ(picture.result, DecodeResult::Decoded) << name;
            EXPECT_EQ(picture.info.components, 1);
            const FrameBitmap& frame = picture.frame;
            const size_t samples = static_cast<size_t>(frame.width()) * frame.height();
            ASSERT_GE(pgm.output.size(), samples);
            // The samples are the last width times height bytes, so the text header needs no
            // parsing: for the 10 x 10 picture, the last 100 bytes. The size check before it keeps
            // the subtraction from wrapping below zero.
            const std::string gray = pgm.output.substr(pgm.output.size() - samples);
            for (uint32_t y = 0; y < static_cast<uint32_t>(frame.height()); ++y) {
                const BYTE* row = frame.rowFromTop(y);
                for (int x = 0; x < frame.width(); ++x) {
                    // The samples have no padding between rows, so the index uses the plain width,
                    // while the frame's rows are reached through rowFromTop.
                    const BYTE value = static_cast<BYTE>(gray[y * frame.width() + x]);
                    ASSERT_EQ(row[3 * x], value) << name;
                    ASSERT_EQ(row[3 * x + 1], value) << name;
                    ASSERT_EQ(row[3 * x + 2], value) << name;
                }
            }
            DecodeOptions refuse;
            // The same picture that has just decoded with default options must now fail, and with
            // the grayscale failure rather than a general one.
            refuse.expandGrayscale = false;
            const DecodedPicture refused = decode(path, kind, refuse);
            EXPECT_EQ(refused.result, DecodeResult::Failed);
            EXPECT_EQ(refused.failure, DecodeFailure::Grayscale);
        }
    }
    // CMYK and YCCK pictures go on decoding with the child too: -rgb is never given them.
    for (const char* name :
         {"10_cmyk_adobe__jpg-cmyk-2.jpg", "11_ycck_adobe__pil_sample_cmyk.jpg"}) {
        const std::string path = TestDataDir() + "/variety/" + name;
        EXPECT_EQ(decode(path, DecoderKind::Djpeg, {}).result, DecodeResult::Decoded) << name;
        EXPECT_EQ(decode(path, DecoderKind::Builtin, {}).info.components, 4) << name;
    }
}

TEST_F(DecoderAgreementTest, TheFilesFactsAndBytesComeBackWhenAsked) {
    const std::string progressive =
        TestDataDir() + "/variety/06_progressive422_camera__32-lens_data.jpeg";
    const std::string turned = TestDataDir() + "/variety/12_exif_orientation6__landscape_6.jpg";
    for (DecoderKind kind : {DecoderKind::Builtin, DecoderKind::Djpeg}) {
        DecodeOptions options;
        options.keepJpegBytes = true;
        const DecodedPicture a = decode(progressive, kind, options);
        EXPECT_EQ(a.info.process, JpegProcess::Progressive);
        EXPECT_EQ(a.info.storedSize, 36731u);
        EXPECT_EQ(std::string(a.jpegBytes.begin(), a.jpegBytes.end()), ReadTextFile(progressive));
        const DecodedPicture b = decode(turned, kind, options);
        EXPECT_EQ(b.info.process, JpegProcess::Baseline);
        // The orientation is reported as the file stores it, even though the frame has already
        // been turned. Code that gets both must not turn the frame a second time.
        EXPECT_EQ(b.info.orientation, 6);
        EXPECT_EQ(b.frame.width(), 600); // stored 450 x 600, seen 600 x 450
        EXPECT_EQ(b.frame.height(), 450);
        EXPECT_TRUE(decode(turned, kind, {}).jpegBytes.empty()); // only when asked
    }
}

TEST_F(DecoderAgreementTest, ARecycledFrameIsDecodedIntoInPlace) {
    const std::string first = TestDataDir() + "/sequence/in000941.jpg";
    const std::string second = TestDataDir() + "/sequence/in000942.jpg";
    DecodedPicture a = decode(first, DecoderKind::Builtin, {});
    ASSERT_EQ(a.result, DecodeResult::Decoded);
    // The address is noted before the frame is moved away. It is only compared later, not read
    // through.
    const BYTE* buffer = a.frame.pixels();
    DecodeOptions options;
    const DecodedPicture b = DecodePicture(second, options, {}, std::move(a.frame));
    ASSERT_EQ(b.result, DecodeResult::Decoded);
    EXPECT_EQ(b.frame.pixels(), buffer); // the same memory, no new frame
    // Decoding the same picture into a fresh frame shows that nothing of the first picture is left
    // in the reused memory.
    EXPECT_EQ(b.frame, decode(second, DecoderKind::Builtin, {}).frame);
    // A smaller picture into a larger frame, and a larger one into a smaller frame.
    const std::string small = TestDataDir() + "/variety/14_tiny_8x8__jpg-size-8x8.jpg";
    // b.frame is copied here, not moved, because it is still needed as the reference for the last
    // check.
    DecodedPicture c = DecodePicture(small, options, {}, FrameBitmap(b.frame));
    EXPECT_EQ(c.frame, decode(small, DecoderKind::Builtin, {}).frame);
    // This call takes c's frame, so c has to be checked before it. The small frame must now grow
    // to hold the larger picture.
    const DecodedPicture d = DecodePicture(second, options, {}, std::move(c.frame));
    EXPECT_EQ(d.frame, b.frame);
}
