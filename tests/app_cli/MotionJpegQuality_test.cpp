// The program's Motion JPEG against ffmpeg's own at the same quantiser, judged by ffmpeg:
// on pictures with sharp colour edges (ffmpeg's testsrc2 chart), frames that only go to
// the encoder keep the pictures' colour, and the files are no larger than ffmpeg's.
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

const std::string Program = KINOLOOM_PROGRAM;

// ffmpeg's average PSNR (all three planes) of `video`'s frames against the pictures; 0
// when ffmpeg could not say.
double PsnrAgainstPictures(const std::string& video, const std::string& pictures) {
    const CommandResult run =
        RunCommand({"ffmpeg", "-nostdin", "-hide_banner", "-i", video, "-framerate", "5", "-i",
                    pictures + "/%03d.jpg", "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"});
    const size_t at = run.errors.rfind("average:");
    return at == std::string::npos ? 0.0 : std::atof(run.errors.c_str() + at + 8);
}

// The bytes of the video's frames (its packets, as ffprobe reads them).
long FrameBytes(const std::string& video) {
    const CommandResult probe = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                            "-show_entries", "packet=size", "-of", "csv=p=0",
                                            video});
    long total = 0;
    size_t at = 0;
    while (at < probe.output.size()) {
        total += std::atol(probe.output.c_str() + at);
        const size_t end = probe.output.find('\n', at);
        at = end == std::string::npos ? probe.output.size() : end + 1;
    }
    return probe.exitCode == 0 ? total : -1;
}

TEST(MotionJpegQuality, ColourEdgesSurviveAndTheFileIsNoLargerThanFfmpegs) {
    const ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    const CommandResult made = RunCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=5",
         "-frames:v", "4", "-q:v", "2", "-start_number", "0", pictures + "/%03d.jpg"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    const std::string ours = scratch / "ours";
    mkdir(ours.c_str(), 0755);
    const std::string settings = scratch / "kinoloom.ini";
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));
    const CommandResult run =
        RunCommand({Program, "convert", pictures, "--output", ours, "--settings", settings,
                    "--sort", "name", "--codec", "MJPG", "--quality", "75", "--difference", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string theirs = scratch / "theirs.avi";
    const CommandResult reference = RunCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-framerate", "5", "-start_number", "0", "-i",
         pictures + "/%03d.jpg", "-c:v", "mjpeg", "-q:v", "3", theirs});
    ASSERT_EQ(reference.exitCode, 0) << reference.errors;

    const std::string video = ours + "/Kinoloom.avi";
    const double psnr = PsnrAgainstPictures(video, pictures);
    const double theirPsnr = PsnrAgainstPictures(theirs, pictures);
    ASSERT_GT(theirPsnr, 30.0);
    // The decoder's planes go to the encoder as they are: colour smoothed before the
    // encoder subsamples it again loses about 8 dB here, going through 8-bit RGB at all
    // about 2.5 dB.
    EXPECT_GT(psnr, theirPsnr - 1.0) << psnr << " dB against ffmpeg's " << theirPsnr;
    const long size = FrameBytes(video);
    const long theirSize = FrameBytes(theirs);
    ASSERT_GT(theirSize, 0);
    EXPECT_GT(size, 0);
    // libjpeg's DCT gives whole coefficients, whose rounding differs a little.
    EXPECT_LE(size, theirSize + theirSize / 100) << size << " bytes of frames against " << theirSize;
    EXPECT_EQ(DecodedFrameCount(video), 4);
}

// Every kind of picture goes into a Motion JPEG run that hands the encoder planes: stored
// as 4:2:0 straight from the decoder, any other (4:2:2, 4:4:4, turned by its orientation,
// grayscale) decoded, turned and converted. Each frame is the picture as ffmpeg shows it
// (upright), within what one more JPEG generation loses, and the kept bitmap is the last
// frame as it was compressed.
TEST(MotionJpegQuality, EveryKindOfPictureBecomesItsFrame) {
    const ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    const struct {
        const char* name;
        const char* format; // for ffmpeg's testsrc2; empty: a shared picture
        const char* shared;
        int orientation;
    } cases[] = {
        {"a420.jpg", "yuvj420p", "", 1},
        {"b422.jpg", "yuvj422p", "", 1},
        {"c444.jpg", "yuvj444p", "", 1},
        {"d420-turned.jpg", "yuvj420p", "", 6},
        {"e-gray.jpg", "", "/variety/08_gray__tower_grayscale.jpg", 1},
    };
    for (const auto& c : cases) {
        const std::string path = pictures + "/" + c.name;
        if (*c.format != '\0') {
            const CommandResult made = RunCommand(
                {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                 "testsrc2=size=512x512:rate=5", "-frames:v", "1", "-pix_fmt", c.format,
                 "-q:v", "2", path});
            ASSERT_EQ(made.exitCode, 0) << made.errors;
        } else {
            CopyFile(TestDataDir() + c.shared, path);
        }
        if (c.orientation != 1) {
            const CommandResult tagged =
                RunCommand({"exiftool", "-overwrite_original", "-n",
                            "-Orientation=" + std::to_string(c.orientation), path});
            ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;
        }
    }
    const std::string output = scratch / "out";
    mkdir(output.c_str(), 0755);
    const std::string settings = scratch / "kinoloom.ini";
    WriteTextFile(settings,
                  SettingsText({"RememberCodec=0", "KeepTempFiles=1"}, {"fccHandler=0"}));
    // Each picture alone: a video has one size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch / (std::string("one-") + c.name);
        mkdir(folder.c_str(), 0755);
        CopyFile(pictures + "/" + c.name, folder + "/" + c.name);
        const CommandResult run =
            RunCommand({Program, "convert", folder, "--output", output, "--settings", settings,
                        "--codec", "MJPG", "--difference", "0"});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::string video = output + "/Kinoloom.avi";
        EXPECT_EQ(DecodedFrameCount(video), 1);
        // Against the picture as ffmpeg decodes it, turned upright.
        const CommandResult compared = RunCommand(
            {"ffmpeg", "-nostdin", "-hide_banner", "-i", video, "-i", folder + "/" + c.name,
             "-lavfi", "[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr", "-f", "null", "-"});
        const size_t at = compared.errors.rfind("average:");
        ASSERT_NE(at, std::string::npos) << compared.errors;
        EXPECT_GT(std::atof(compared.errors.c_str() + at + 8), 30.0) << compared.errors;
        // The kept bitmap is the frame: the same size, and the same picture (its colour
        // replicated, not smoothed as ffmpeg shows the frame: compared as 4:2:0).
        const std::string bitmap = output + "/Kinoloom.bmp";
        const CommandResult kept = RunCommand(
            {"ffmpeg", "-nostdin", "-hide_banner", "-i", video, "-i", bitmap, "-lavfi",
             "[0:v]format=yuvj420p[a];[1:v]format=yuvj420p[b];[a][b]psnr", "-f", "null", "-"});
        const size_t keptAt = kept.errors.rfind("average:");
        ASSERT_NE(keptAt, std::string::npos) << kept.errors;
        EXPECT_GT(std::atof(kept.errors.c_str() + keptAt + 8), 40.0) << kept.errors;
    }
}

// Frames of planes are the same bytes whatever the number of jobs: pictures straight from
// the decoder's planes and pictures converted (4:2:2, and one turned by its orientation)
// among them.
TEST(MotionJpegQuality, OneJobAndEightGiveTheSameVideoOfPlanes) {
    const ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    const std::string sequence = TestDataDir() + "/sequence";
    const std::vector<std::string> names = FolderNames(sequence);
    ASSERT_GE(names.size(), 24u);
    for (size_t i = 0; i < 24; ++i) {
        const std::string source = sequence + "/" + names[i];
        const std::string target = pictures + "/" + names[i];
        if (i % 8 == 3) { // 4:2:2
            ASSERT_EQ(RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", source, "-pix_fmt",
                                  "yuvj422p", "-q:v", "2", target})
                          .exitCode,
                      0);
        } else if (i % 8 == 5) { // stored on its side, shown upright
            ASSERT_EQ(RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-noautorotate", "-i",
                                  source, "-vf", "transpose=2", "-q:v", "2", target})
                          .exitCode,
                      0);
            ASSERT_EQ(RunCommand({"exiftool", "-overwrite_original", "-n", "-Orientation=6", target})
                          .exitCode,
                      0);
        } else {
            CopyFile(source, target);
        }
    }
    const std::string settings = scratch / "kinoloom.ini";
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));
    auto convert = [&](const std::string& jobs) {
        const std::string output = scratch / ("out" + jobs);
        mkdir(output.c_str(), 0755);
        const CommandResult run =
            RunCommand({Program, "convert", pictures, "--output", output, "--settings", settings,
                        "--sort", "name", "--codec", "MJPG", "--difference", "0", "--jobs", jobs});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return output + "/Kinoloom.avi";
    };
    const std::string one = convert("1");
    const std::string eight = convert("8");
    EXPECT_EQ(DecodedFrameCount(one), 24);
    EXPECT_TRUE(ReadTextFile(one) == ReadTextFile(eight)) << "the videos differ";
}

} // namespace
