// Pictures fitted into frames of the video's size: the sizes and places ffmpeg's scale and
// pad filters give, the pixels of a scaled decode against ffmpeg's own resize, both decoders
// alike, and a turned picture scaled first and turned after as if turned first.
#include "pipeline/DecodePicture.h"
#include "pipeline/FrameFit.h"
#include "pipeline/FrameOrientation.h"
#include "pipeline_stages/StageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// A detailed test chart (fine lines, colour edges, text) as a JPEG.
void makeChart(const std::string& path, int width, int height) {
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v",
                    "1", "-q:v", "2", path});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
}

void setOrientation(const std::string& path, int orientation) {
    const CommandResult tagged = RunCommand({"exiftool", "-q", "-overwrite_original", "-n",
                                             "-Orientation=" + std::to_string(orientation), path});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;
}

// ffmpeg's frame for a picture: its filter chain on the decoded picture, as a bitmap.
FrameBitmap ffmpegFrame(const std::string& picture, const std::string& filter,
                        const std::string& bmp) {
    const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-y", "-i", picture, "-vf",
                                           filter, "-frames:v", "1", "-pix_fmt", "bgr24", bmp});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return LoadFrameBitmap(bmp);
}

double psnr(const FrameBitmap& a, const FrameBitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return 0;
    }
    double squares = 0;
    for (LONG y = 0; y < a.height(); ++y) {
        const BYTE* p = a.rowFromTop(static_cast<uint32_t>(y));
        const BYTE* q = b.rowFromTop(static_cast<uint32_t>(y));
        for (LONG x = 0; x < a.width() * 3; ++x) {
            const double d = static_cast<double>(p[x]) - q[x];
            squares += d * d;
        }
    }
    const double mean = squares / (static_cast<double>(a.width()) * a.height() * 3);
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

class FrameFitTest : public ::testing::Test {
protected:
    DecodedPicture decode(const std::string& path, DecoderKind kind, FrameSize video,
                          FitMode mode = FitMode::Letterbox) {
        DecodeOptions options;
        options.decoder = kind;
        options.djpegPath = KL_DJPEG;
        options.temporaryFolder = folder_.scratch.path();
        options.videoSize = video;
        options.fitMode = mode;
        return DecodePicture(path, options, {});
    }
    StageFolder folder_;
};

} // namespace

// The size and place of the picture are ffmpeg's: scale with force_original_aspect_ratio
// (decrease for letterbox, increase for crop) and force_divisible_by=2, centred, offsets
// rounded down, for shapes wider, taller and odd.
TEST_F(FrameFitTest, SizesAndPlacesAreFfmpegsScaleAndPad) {
    struct Case {
        FrameSize picture;
        FrameSize frame;
        FitMode mode;
    };
    const Case cases[] = {
        {{3000, 4000}, {1920, 1080}, FitMode::Letterbox}, {{4000, 3000}, {1920, 1080}, FitMode::Letterbox},
        {{1001, 333}, {640, 480}, FitMode::Letterbox},    {{333, 1001}, {641, 479}, FitMode::Letterbox},
        {{3000, 4000}, {1920, 1080}, FitMode::Crop},      {{4000, 3000}, {1919, 1081}, FitMode::Crop},
        {{1001, 333}, {640, 480}, FitMode::Letterbox},    {{333, 1001}, {640, 481}, FitMode::Crop},
        {{1001, 333}, {640, 480}, FitMode::Crop},         {{640, 480}, {1920, 1080}, FitMode::Stretch},
    };
    for (const Case& c : cases) {
        const bool crop = c.mode == FitMode::Crop;
        const std::string size = std::to_string(c.frame.width) + ":" + std::to_string(c.frame.height);
        std::string filter = c.mode == FitMode::Stretch
                                 ? "scale=" + size
                                 : "scale=" + size + ":force_original_aspect_ratio=" +
                                       (crop ? "increase" : "decrease") + ":force_divisible_by=2";
        // Where the picture lands: pad's or crop's offsets, printed by the expression.
        const std::string out = folder_.path + "fit.nut";
        const CommandResult made = RunCommand(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=d=0.04:s=" + std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height),
             "-vf", filter, "-frames:v", "1", "-c:v", "rawvideo", out});
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        std::istringstream probed(ProbeValue(out, "stream=width,height"));
        int width = 0, height = 0;
        probed >> width >> height;
        const PictureFit fit = FitPicture(c.picture, c.frame, c.mode);
        SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) +
                     " in " + size + " " + filter);
        EXPECT_EQ(fit.scaled.width, width);
        EXPECT_EQ(fit.scaled.height, height);
        // pad=W:H:(ow-iw)/2:(oh-ih)/2 and crop=W:H ((iw-ow)/2), both rounded down.
        EXPECT_EQ(fit.left, crop ? -((width - c.frame.width) / 2) : (c.frame.width - width) / 2);
        EXPECT_EQ(fit.top, crop ? -((height - c.frame.height) / 2) : (c.frame.height - height) / 2);
    }
}

TEST(VideoSizeForTest, AHeightOfZeroFollowsTheFirstPictureRoundedToEven) {
    EXPECT_EQ(VideoSizeFor(VideoSizeRequest{1920, 0}, {6000, 4000}, 16, 16384), (FrameSize{1920, 1280}));
    EXPECT_EQ(VideoSizeFor(VideoSizeRequest{1000, 0}, {1001, 333}, 16, 16384), (FrameSize{1000, 332}));
    EXPECT_EQ(VideoSizeFor(VideoSizeRequest{1280, 0}, {3000, 4000}, 16, 16384), (FrameSize{1280, 1706}));
    EXPECT_EQ(VideoSizeFor(VideoSizeRequest{16, 0}, {8000, 10}, 16, 16384), (FrameSize{16, 16}));
    EXPECT_EQ(VideoSizeFor(VideoSizeRequest{640, 360}, {6000, 4000}, 16, 16384), (FrameSize{640, 360}));
    EXPECT_EQ(VideoSizeFor(std::nullopt, {6000, 4000}, 16, 16384), (FrameSize{}));
}

// A portrait picture letterboxed into 16:9, a landscape one cropped, one enlarged: each
// frame is at least 35 dB from ffmpeg's own scale and pad (or crop) of the picture, and the
// bars are black.
TEST_F(FrameFitTest, ScaledFramesMatchFfmpegsResizeOfThePicture) {
    struct Case {
        FrameSize picture;
        FrameSize frame;
        FitMode mode;
        std::string ffmpeg;
    };
    const Case cases[] = {
        {{1200, 1600}, {640, 360}, FitMode::Letterbox,
         "scale=640:360:force_original_aspect_ratio=decrease:force_divisible_by=2:flags=lanczos,"
         "pad=640:360:(ow-iw)/2:(oh-ih)/2"},
        {{1600, 1200}, {640, 360}, FitMode::Crop,
         "scale=640:360:force_original_aspect_ratio=increase:force_divisible_by=2:flags=lanczos,"
         "crop=640:360"},
        {{320, 240}, {800, 600}, FitMode::Letterbox, "scale=800:600:flags=lanczos"},
        {{1600, 1200}, {500, 500}, FitMode::Stretch, "scale=500:500:flags=lanczos"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string picture = folder_.path + "chart" + std::to_string(n) + ".jpg";
        makeChart(picture, c.picture.width, c.picture.height);
        const DecodedPicture ours = decode(picture, DecoderKind::Builtin, c.frame, c.mode);
        ASSERT_EQ(ours.result, DecodeResult::Decoded) << ours.output;
        EXPECT_TRUE(ours.fitted);
        // Resized with every colour sample (the chart's colour edges would otherwise measure
        // ffmpeg's own 4:2:0 resize).
        const FrameBitmap theirs =
            ffmpegFrame(picture, "format=yuv444p," + c.ffmpeg, folder_.path + "ffmpeg" + std::to_string(n++) + ".bmp");
        SCOPED_TRACE(c.ffmpeg);
        ASSERT_EQ(ours.frame.width(), c.frame.width);
        ASSERT_EQ(ours.frame.height(), c.frame.height);
        EXPECT_GE(psnr(ours.frame, theirs), 35.0);
        if (c.mode == FitMode::Letterbox && c.picture.width < c.picture.height) {
            const BYTE* top = ours.frame.rowFromTop(0);
            EXPECT_EQ(top[0] + top[1] + top[2], 0); // the bar on the left
            const BYTE* middle = ours.frame.rowFromTop(180) + 3 * 320;
            EXPECT_GT(middle[0] + middle[1] + middle[2], 0); // the picture in the middle
        }
    }
}

// djpeg decodes at the same DCT scale and its bitmap goes through the same resample: the
// frames are the built-in decoder's byte for byte, turned or not.
TEST_F(FrameFitTest, BothDecodersGiveTheSameScaledFrames) {
    const std::string picture = folder_.path + "chart.jpg";
    makeChart(picture, 1000, 750);
    for (const int orientation : {1, 6}) {
        setOrientation(picture, orientation);
        for (const FrameSize video : {FrameSize{320, 180}, FrameSize{333, 250}, FrameSize{1200, 900}}) {
            const DecodedPicture builtin = decode(picture, DecoderKind::Builtin, video);
            const DecodedPicture djpeg = decode(picture, DecoderKind::Djpeg, video);
            ASSERT_EQ(builtin.result, DecodeResult::Decoded) << builtin.output;
            ASSERT_EQ(djpeg.result, DecodeResult::Decoded) << djpeg.output;
            EXPECT_TRUE(builtin.frame == djpeg.frame)
                << video.width << "x" << video.height << " orientation " << orientation;
        }
    }
}

// A turned picture is scaled as stored and turned after; that is the same, within the
// rounding of the two ways, as scaling the picture turned first (jpegtran turns it without
// loss, in the DCT domain).
TEST_F(FrameFitTest, ATurnedPictureScaledFirstIsThePictureTurnedFirst) {
    const std::string picture = folder_.path + "turned.jpg";
    makeChart(picture, 1280, 960); // whole blocks: jpegtran turns it perfectly
    const std::pair<int, const char*> turns[] = {{3, "180"}, {6, "90"}, {8, "270"}};
    for (const auto& [orientation, degrees] : turns) {
        const std::string upright = folder_.path + "upright" + degrees + ".jpg";
        const CommandResult turned = RunCommand(
            {"jpegtran", "-perfect", "-rotate", degrees, "-outfile", upright, picture});
        ASSERT_EQ(turned.exitCode, 0) << turned.errors;
        setOrientation(picture, orientation);
        for (const FrameSize video : {FrameSize{640, 360}, FrameSize{500, 500}}) {
            const DecodedPicture ours = decode(picture, DecoderKind::Builtin, video);
            const DecodedPicture turnedFirst = decode(upright, DecoderKind::Builtin, video);
            ASSERT_EQ(ours.result, DecodeResult::Decoded) << ours.output;
            ASSERT_EQ(turnedFirst.result, DecodeResult::Decoded) << turnedFirst.output;
            EXPECT_GE(psnr(ours.frame, turnedFirst.frame), 45.0)
                << "orientation " << orientation << ", " << video.width << "x" << video.height;
        }
    }
}

// The scaler writes each row as soon as its rows are in: the same frame whether the
// picture's rows come one strip at a time or whole.
TEST_F(FrameFitTest, StripsGiveTheFrameOfTheWholePicture) {
    const std::string picture = folder_.path + "chart.jpg";
    makeChart(picture, 800, 600);
    const DecodedPicture whole = decode(picture, DecoderKind::Builtin, {});
    ASSERT_EQ(whole.result, DecodeResult::Decoded);
    // Sizes no DCT scale reaches: the scaler takes the full decode, strip by strip.
    for (const FrameSize video : {FrameSize{750, 560}, FrameSize{1600, 1200}}) {
        const DecodedPicture scaled = decode(picture, DecoderKind::Builtin, video, FitMode::Stretch);
        ASSERT_EQ(scaled.result, DecodeResult::Decoded);
        EXPECT_TRUE(scaled.frame == ScaledFrame(whole.frame, video)) << video.width;
    }
}
