// Pictures carrying each EXIF Orientation come out upright with both decoders: compared
// with ffmpeg's own upright decode of the same files, a reader we did not write.
#include "pipeline/DecodePicture.h"
#include "pipeline/FrameOrientation.h"
#include "pipeline_stages/StageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// PSNR in dB of the frame against packed top-down BGR rows of the same size.
double psnr(const FrameBitmap& frame, const std::string& bgr) {
    // The string must hold at least width x height x 3 bytes in rows without padding, because it
    // is indexed below without a check. The frame is read through rowFromTop, so its own padding
    // and row order don't matter here.
    const size_t width = static_cast<size_t>(frame.width());
    double squares = 0;
    for (uint32_t y = 0; y < static_cast<uint32_t>(frame.height()); ++y) {
        const BYTE* row = frame.rowFromTop(y);
        for (size_t i = 0; i < width * 3; ++i) {
            // The string holds plain chars, which may be signed: without the cast to BYTE a sample
            // of 200 could read as -56 and ruin the difference.
            const double d = double(row[i]) - double(static_cast<BYTE>(bgr[y * width * 3 + i]));
            squares += d * d;
        }
    }
    const double mean = squares / double(width * static_cast<size_t>(frame.height()) * 3);
    // Equal pictures have a mean of 0, which can't be divided by, so 99 dB stands for "identical".
    // A mean squared error of 1 gives about 48.1 dB.
    return mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace

TEST(FrameOrientation, EverySevenTurnedPicturesComeOutUprightWithBothDecoders) {
    StageFolder folder;
    const std::string base = folder.path + "base.jpg";
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=96x64:rate=1", "-frames:v", "1", "-q:v", "1", base})
                  .exitCode,
              0);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string path = folder.path + "o" + std::to_string(orientation) + ".jpg";
        // Each round tags a fresh copy of the base picture, so no orientation builds on the one
        // before.
        CopyFile(base, path);
        ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-n",
                              "-Orientation=" + std::to_string(orientation), path})
                      .exitCode,
                  0);
        const CommandResult upright = RunCommand(
            {"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
        // 96 x 64 and 64 x 96 need the same 18432 bytes, so one size check serves turned and
        // unturned pictures alike.
        ASSERT_EQ(upright.output.size(), 96u * 64u * 3u);
        for (DecoderKind kind : {DecoderKind::Builtin, DecoderKind::Djpeg}) {
            DecodeOptions options;
            options.decoder = kind;
            options.djpegPath = KL_DJPEG;
            options.temporaryFolder = folder.scratch.path();
            const DecodedPicture picture = DecodePicture(path, options, {});
            ASSERT_EQ(picture.result, DecodeResult::Decoded);
            EXPECT_EQ(picture.info.orientation, orientation);
            // Orientations 5 to 8 swap rows and columns, so width and height change places. 2 to 4
            // only mirror or half-turn the picture and keep 96 x 64.
            const bool turned = orientation >= 5;
            EXPECT_EQ(picture.frame.width(), turned ? 64 : 96) << orientation;
            EXPECT_EQ(picture.frame.height(), turned ? 96 : 64) << orientation;
            // JPEG decoders may round differently, so the pictures are compared by closeness and
            // not byte for byte. 35 dB allows a mean squared error of about 20.6, roughly 4.5
            // levels per sample.
            EXPECT_GT(psnr(picture.frame, upright.output), 35.0) << "orientation " << orientation;

            // Ignored when asked: the picture as stored.
            options.followOrientation = false;
            const DecodedPicture stored = DecodePicture(path, options, {});
            EXPECT_EQ(stored.frame.width(), 96);
            EXPECT_EQ(stored.frame.height(), 64);
        }
    }
}

TEST(FrameOrientation, TurnsEveryPixelWhereTheTagSays) {
    // A 3 x 2 picture with every pixel different: a b c / d e f, as seen from the top.
    FrameBitmap stored = FrameBitmap::Make(3, 2);
    const char* letters = "abcdef";
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            // The letter fills all three colour bytes of the pixel, so reading back one byte later
            // is enough to tell which pixel it was.
            std::memset(stored.rowFromTop(y) + 3 * x, letters[y * 3 + x], 3);
        }
    }
    // Orientation 6, for example, turns abc/def into da/eb/fc: the left column, read upwards,
    // becomes the top row. 0 and 9 lie outside the tag's range of 1 to 8 and must leave the
    // picture as stored.
    const struct {
        int orientation;
        const char* upright; // rows from the top, separated by '/'
    } cases[] = {
        {1, "abc/def"},  {2, "cba/fed"},  {3, "fed/cba"},  {4, "def/abc"}, {5, "ad/be/cf"},
        {6, "da/eb/fc"}, {7, "fc/eb/da"}, {8, "cf/be/ad"}, {0, "abc/def"}, {9, "abc/def"},
    };
    for (const auto& c : cases) {
        // The same stored frame serves each case, so a turn that altered its input would show up
        // in the cases after it.
        const FrameBitmap frame = OrientFrame(stored, c.orientation);
        std::string seen;
        for (uint32_t y = 0; y < static_cast<uint32_t>(frame.height()); ++y) {
            if (y > 0) {
                seen += '/';
            }
            for (int x = 0; x < frame.width(); ++x) {
                seen += static_cast<char>(frame.rowFromTop(y)[3 * x]);
            }
        }
        EXPECT_EQ(seen, c.upright) << c.orientation;
        // Row padding stays 0 whatever the turn.
        const size_t used = static_cast<size_t>(frame.width()) * 3;
        for (uint32_t y = 0; y < static_cast<uint32_t>(frame.height()); ++y) {
            // Three pixels use 9 bytes of a row and two use 6. Neither is a multiple of four, so
            // both widths can show stray bytes in the padding.
            for (size_t i = used; i < frame.stride(); ++i) {
                EXPECT_EQ(frame.rowFromTop(y)[i], 0) << c.orientation;
            }
        }
    }
}
