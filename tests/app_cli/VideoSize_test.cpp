// Videos of the size asked for, through the real program: a phone's folder of landscape and
// portrait pictures (some turned by their EXIF orientation) fitted into 1920x1080, each frame
// measured against ffmpeg's own scale and pad of the upright picture; the same video from
// one job and from many; pictures of another size left out and named unless fitted.
#include "support/TestData.h"
#include "support/TestTools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string Program = KINOLOOM_PROGRAM;

// A 24-bit BMP as ffmpeg writes it: 54 bytes of headers, rows bottom-up padded to 4.
struct Bmp {
    std::string bytes;
    int width = 0;
    int height = 0;
    int Channel(int x, int y, int c) const {
        const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
        return static_cast<unsigned char>(
            bytes[54 + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3 + c]);
    }
    int Sum(int x, int y) const { return Channel(x, y, 0) + Channel(x, y, 1) + Channel(x, y, 2); }
};

Bmp ReadBmp(const std::string& path) {
    Bmp bmp;
    bmp.bytes = ReadTextFile(path);
    if (bmp.bytes.size() >= 54) {
        std::memcpy(&bmp.width, bmp.bytes.data() + 18, 4);
        std::memcpy(&bmp.height, bmp.bytes.data() + 22, 4);
    }
    return bmp;
}

// ffmpeg's PSNR of two pictures (its "average" over the three channels).
double Psnr(const std::string& a, const std::string& b) {
    const CommandResult measured = RunCommand({"ffmpeg", "-v", "info", "-i", a, "-i", b, "-lavfi",
                                               "[0]format=rgb24[x];[1]format=rgb24[y];[x][y]psnr",
                                               "-f", "null", "-"});
    const size_t at = measured.errors.find("average:");
    return at == std::string::npos ? 0 : std::atof(measured.errors.c_str() + at + 8);
}

class VideoSizeTest : public ::testing::Test {
protected:
    void SetUp() override { mkdir(pictures.c_str(), 0755); }

    void Copy(const std::string& from, const std::string& name) {
        CopyFile(from, pictures + "/" + name);
    }
    void Turn(const std::string& name, int orientation) {
        const CommandResult tagged =
            RunCommand({"exiftool", "-q", "-overwrite_original", "-n",
                        "-Orientation=" + std::to_string(orientation), pictures + "/" + name});
        ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;
    }
    CommandResult Convert(const std::string& output, std::vector<std::string> options) {
        mkdir(output.c_str(), 0755);
        std::vector<std::string> argv = {Program, "convert", pictures, "--output", output,
                                         "--settings", settings, "--sort", "name"};
        argv.insert(argv.end(), options.begin(), options.end());
        return RunCommand(argv);
    }
    // The video's frames as bitmaps, frame%02d.bmp from 01.
    int Frames(const std::string& video, const std::string& folder) {
        mkdir(folder.c_str(), 0755);
        const CommandResult split = RunCommand(
            {"ffmpeg", "-v", "error", "-i", video, "-pix_fmt", "bgr24", folder + "/frame%02d.bmp"});
        EXPECT_EQ(split.exitCode, 0) << split.errors;
        return static_cast<int>(FolderNames(folder).size());
    }

    ScratchFolder scratch;
    std::string pictures = scratch / "pictures";
    std::string settings = scratch / "kinoloom.ini";
};

} // namespace

// Camera pictures wide and tall, two of them turned upright by their EXIF orientation:
// every one is a 1920x1080 frame; the tall ones stand in the middle between black bars; and
// each frame is within 35 dB of ffmpeg's scale=...:force_original_aspect_ratio=decrease,
// pad=... of the upright picture.
TEST_F(VideoSizeTest, APhoneFolderFitsEveryPictureUprightAndLetterboxed) {
    const std::string variety = TestDataDir() + "/variety/";
    struct Picture {
        std::string name;
        std::string from;
        int orientation;        // written into the copy; 0 leaves the file's own
        std::string upright;    // ffmpeg's filter turning the stored picture upright (its
                                // own turning by the tag is off, so the test says it)
        bool portrait;
    };
    const Picture folder[] = {
        {"a_wide.jpg", "15_large4032_440_restart__67-0_length_string.jpg", 0, "null", false},
        {"b_camera.jpg", "05_444_restart_camera__nikon-e950.jpg", 0, "null", false},
        {"c_turned_wide.jpg", "12_exif_orientation6__landscape_6.jpg", 0, "transpose=clock", false},
        {"d_tall.jpg", "15_large4032_440_restart__67-0_length_string.jpg", 6, "transpose=clock", true},
        {"e_tall.jpg", "05_444_restart_camera__nikon-e950.jpg", 8, "transpose=cclock", true},
        {"f_camera.jpg", "04_422_restart_camera__fujifilm-mx1700.jpg", 0, "null", false},
    };
    for (const Picture& picture : folder) {
        Copy(variety + picture.from, picture.name);
        if (picture.orientation > 0) {
            Turn(picture.name, picture.orientation);
        }
    }
    const std::string output = scratch / "out";
    const CommandResult run = Convert(output, {"--size", "1920x1080", "--other-sizes", "fit",
                                               "--codec", "uncompressed", "--jobs", "4"});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    const std::string video = output + "/Kinoloom.avi";
    EXPECT_EQ(ProbeValue(video, "stream=width,height", "v:0"), "1920\n1080");
    const std::string frames = scratch / "frames";
    ASSERT_EQ(Frames(video, frames), 6);

    int n = 0;
    for (const Picture& picture : folder) {
        ++n;
        char name[32];
        std::snprintf(name, sizeof name, "/frame%02d.bmp", n);
        const std::string ours = frames + name;
        const std::string theirs = scratch / ("ffmpeg" + std::to_string(n) + ".bmp");
        const CommandResult made = RunCommand(
            {"ffmpeg", "-v", "error", "-noautorotate", "-i", pictures + "/" + picture.name, "-vf",
             picture.upright +
                 ",scale=1920:1080:force_original_aspect_ratio=decrease:force_divisible_by=2,"
                 "pad=1920:1080:(ow-iw)/2:(oh-ih)/2",
             "-frames:v", "1", "-pix_fmt", "bgr24", theirs});
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        SCOPED_TRACE(picture.name);
        EXPECT_GE(Psnr(ours, theirs), 35.0);
        const Bmp frame = ReadBmp(ours);
        ASSERT_EQ(frame.width, 1920);
        ASSERT_EQ(frame.height, 1080);
        if (picture.portrait) {
            // Black bars left and right, the picture in the middle, top to bottom.
            for (const int y : {0, 540, 1079}) {
                EXPECT_EQ(frame.Sum(0, y), 0);
                EXPECT_EQ(frame.Sum(1919, y), 0);
                EXPECT_EQ(frame.Sum(400, y), 0);
            }
            int lit = 0;
            for (int y = 0; y < 1080; y += 40) {
                lit += frame.Sum(960, y) > 0 ? 1 : 0;
            }
            EXPECT_GT(lit, 20);
        }
    }
}

// Scaling, fitting (letterbox and crop) and turning on many threads: the same bytes as one
// picture at a time, uncompressed and through Motion JPEG.
TEST_F(VideoSizeTest, OneJobAndManyJobsMakeTheSameScaledVideo) {
    const std::string variety = TestDataDir() + "/variety/";
    const std::string sequence = TestDataDir() + "/sequence/";
    int i = 0;
    for (const std::string& name : FolderNames(sequence)) {
        if (i++ % 5 == 0) {
            Copy(sequence + name, name);
        }
    }
    Copy(variety + "12_exif_orientation6__landscape_6.jpg", "in000950t.jpg");
    Copy(variety + "05_444_restart_camera__nikon-e950.jpg", "in000960t.jpg");
    Turn("in000960t.jpg", 6);
    Copy(variety + "07_progressive_odd1443x1071__316be81dfdeeb942e904feb3a77f4f83.jpg",
         "in000970p.jpg");
    Copy(variety + "10_cmyk_adobe__jpg-cmyk-2.jpg", "in000980c.jpg");
    struct Way {
        std::vector<std::string> options;
    };
    const Way ways[] = {
        {{"--size", "640x360", "--other-sizes", "fit", "--codec", "uncompressed"}},
        {{"--size", "500x500", "--other-sizes", "fit", "--fit", "crop", "--codec", "MJPG"}},
        {{"--size", "1000", "--codec", "uncompressed"}},
    };
    int w = 0;
    for (const Way& way : ways) {
        std::vector<std::string> one = way.options;
        one.insert(one.end(), {"--jobs", "1"});
        std::vector<std::string> many = way.options;
        many.insert(many.end(), {"--jobs", "8"});
        const std::string outOne = scratch / ("one" + std::to_string(w));
        const std::string outMany = scratch / ("many" + std::to_string(w++));
        const CommandResult a = Convert(outOne, one);
        const CommandResult b = Convert(outMany, many);
        ASSERT_EQ(a.exitCode, 0) << a.output << a.errors;
        ASSERT_EQ(b.exitCode, 0) << b.output << b.errors;
        const std::string videoOne = ReadTextFile(outOne + "/Kinoloom.avi");
        EXPECT_FALSE(videoOne.empty());
        EXPECT_TRUE(videoOne == ReadTextFile(outMany + "/Kinoloom.avi")) << way.options[1];
        EXPECT_GE(DecodedFrameCount(outOne + "/Kinoloom.avi"), 30);
    }
}

// Without --other-sizes fit, a size asked for scales the pictures of the first one's size;
// the others are left out and named with their own sizes, as without a size. --size WIDTH
// takes the height from the first picture's shape, rounded to even.
TEST_F(VideoSizeTest, PicturesOfAnotherSizeAreLeftOutUnlessFitted) {
    const std::string variety = TestDataDir() + "/variety/";
    Copy(variety + "05_444_restart_camera__nikon-e950.jpg", "a.jpg");
    Copy(variety + "05_444_restart_camera__nikon-e950.jpg", "b.jpg");
    Turn("b.jpg", 6);
    Copy(variety + "04_422_restart_camera__fujifilm-mx1700.jpg", "c.jpg");
    Copy(variety + "05_444_restart_camera__nikon-e950.jpg", "d.jpg");

    const CommandResult skipped =
        Convert(scratch / "skip", {"--size", "333", "--codec", "uncompressed"});
    ASSERT_EQ(skipped.exitCode, 0) << skipped.output << skipped.errors;
    EXPECT_NE(skipped.output.find("another size: b.jpg (600x800, not 800x600)"), std::string::npos)
        << skipped.output;
    EXPECT_NE(skipped.output.find("another size: c.jpg (640x480, not 800x600)"), std::string::npos)
        << skipped.output;
    const std::string video = scratch / "skip/Kinoloom.avi";
    // 333 x 600/800 = 249.75, to even: 250.
    EXPECT_EQ(ProbeValue(video, "stream=width,height", "v:0"), "333\n250");
    EXPECT_EQ(DecodedFrameCount(video), 2);

    const CommandResult fitted = Convert(
        scratch / "fit", {"--size", "333", "--other-sizes", "fit", "--codec", "uncompressed"});
    ASSERT_EQ(fitted.exitCode, 0) << fitted.output << fitted.errors;
    EXPECT_EQ(fitted.output.find("another size:"), std::string::npos) << fitted.output;
    EXPECT_EQ(DecodedFrameCount(scratch / "fit/Kinoloom.avi"), 4);
}

// A size the chosen compressor cannot take is refused before anything is made: an odd side
// for H.264 (4:2:0), a width past MPEG-4's 8191. One line names --size and the compressor.
TEST_F(VideoSizeTest, ASizeTheCompressorCannotTakeIsRefusedBeforeTheRun) {
    Copy(TestDataDir() + "/variety/05_444_restart_camera__nikon-e950.jpg", "a.jpg");
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--size", "1921x1080", "--codec", "H264"}, "even"},
        {{"--size", "1279", "--codec", "H264"}, "even"},
        {{"--size", "9000x1000", "--codec", "FMP4"}, "larger"},
    };
    for (const auto& [options, why] : refused) {
        const std::string output = scratch / "refused";
        const CommandResult run = Convert(output, options);
        EXPECT_EQ(run.exitCode, 2) << options[1];
        const std::string firstLine = run.errors.substr(0, run.errors.find('\n'));
        EXPECT_NE(firstLine.find("--size"), std::string::npos) << run.errors;
        EXPECT_NE(firstLine.find(why), std::string::npos) << run.errors;
        EXPECT_NE(firstLine.find(options[3]), std::string::npos) << run.errors;
        EXPECT_FALSE(FileExists(output + "/Kinoloom.avi"));
    }
    // MPEG-4 takes an odd size, Motion JPEG anything a JPEG may be.
    for (const std::string codec : {"FMP4", "MJPG"}) {
        const CommandResult run = Convert(scratch / codec, {"--size", "321x241", "--codec", codec});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(ProbeValue(scratch / (codec + "/Kinoloom.avi"), "stream=width,height", "v:0"),
                  "321\n241");
    }
}

// Pictures of an odd size and no size asked for: a compressor of even sides only gets the
// frames with one more column and row, copies of the edge, in every container, and the log
// says so once; an uncompressed video keeps the pictures' size.
TEST_F(VideoSizeTest, OddPicturesArePaddedForACompressorOfEvenSidesOnly) {
    const std::string odd =
        TestDataDir() + "/variety/07_progressive_odd1443x1071__316be81dfdeeb942e904feb3a77f4f83.jpg";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        Copy(odd, name);
    }
    const std::string log = scratch / "run.log";
    const CommandResult h264 =
        Convert(scratch / "h264", {"--codec", "H264", "--log-file", log});
    ASSERT_EQ(h264.exitCode, 0) << h264.errors;
    const std::string video = scratch / "h264/Kinoloom.avi";
    EXPECT_EQ(ProbeValue(video, "stream=width,height", "v:0"), "1444\n1072");
    EXPECT_EQ(DecodedFrameCount(video), 3);
    const std::string said = ReadTextFile(log);
    const std::string line = "frames of 1443x1071 get one more column and row, copies of their edge";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
    // The last column and row repeat the picture's edge.
    const std::string frame = scratch / "h264.bmp";
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-i", video, "-frames:v", "1", "-pix_fmt",
                          "bgr24", frame})
                  .exitCode,
              0);
    const Bmp padded = ReadBmp(frame);
    EXPECT_NEAR(padded.Sum(1443, 500), padded.Sum(1442, 500), 24);
    EXPECT_NEAR(padded.Sum(700, 1071), padded.Sum(700, 1070), 24);

    // The same in the other containers.
    for (const std::string format : {"mp4", "mkv"}) {
        const CommandResult other = Convert(scratch / format, {"--codec", "H264", "--format", format});
        ASSERT_EQ(other.exitCode, 0) << other.errors;
        EXPECT_EQ(ProbeValue(scratch / (format + "/Kinoloom." + format), "stream=width,height", "v:0"),
                  "1444\n1072");
    }

    const CommandResult whole = Convert(scratch / "dib", {"--codec", "uncompressed"});
    ASSERT_EQ(whole.exitCode, 0) << whole.errors;
    EXPECT_EQ(ProbeValue(scratch / "dib/Kinoloom.avi", "stream=width,height", "v:0"), "1443\n1071");
}

// Asking for the pictures' own size, or naming the defaults, changes nothing: the same
// frames (ffmpeg's framemd5 of the uncompressed video), counts and named pictures as a run
// without the options, where the first good picture's size is the video's and pictures of
// another size are left out.
TEST_F(VideoSizeTest, ThePicturesOwnSizeAndTheDefaultsMakeTheVideoOfARunWithoutThem) {
    const std::string variety = TestDataDir() + "/variety/";
    Copy(variety + "05_444_restart_camera__nikon-e950.jpg", "a.jpg");
    Copy(variety + "12_exif_orientation6__landscape_6.jpg", "b.jpg"); // 600x450 upright
    Copy(variety + "05_444_restart_camera__nikon-e950.jpg", "c.jpg");
    Turn("c.jpg", 3);
    Copy(variety + "04_422_restart_camera__fujifilm-mx1700.jpg", "d.jpg");
    auto framemd5 = [](const std::string& video) {
        const CommandResult md5 = RunCommand({"ffmpeg", "-v", "error", "-i", video, "-map", "0:v",
                                              "-f", "framemd5", "-"});
        std::string frames;
        std::istringstream lines(md5.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line[0] != '#') {
                frames += line.substr(line.rfind(',') + 1) + "\n";
            }
        }
        return frames;
    };
    const CommandResult plain = Convert(scratch / "plain", {"--codec", "uncompressed"});
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    const std::string frames = framemd5(scratch / "plain/Kinoloom.avi");
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 2) << frames;
    EXPECT_NE(plain.output.find("another size: b.jpg (600x450, not 800x600)"), std::string::npos);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--size", "800x600"}, {"--size", "800"},
          {"--other-sizes", "skip", "--fit", "letterbox"}}) {
        std::vector<std::string> all = options;
        all.insert(all.end(), {"--codec", "uncompressed"});
        const std::string output = scratch / ("with" + options[1]);
        const CommandResult run = Convert(output, all);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(framemd5(output + "/Kinoloom.avi"), frames) << options[1];
        EXPECT_EQ(run.output.substr(0, run.output.find("video: ")),
                  plain.output.substr(0, plain.output.find("video: ")))
            << options[1];
    }
}

// 48 MP pictures (8000x6000, hard links of one) to a 1080p video on every core: each is a
// 1440x1080 picture between bars, decoded at a quarter of its size and resampled. (Peak
// memory, flat in the number of pictures, is measured by the benchmark, not here.)
TEST_F(VideoSizeTest, FortyEightMegapixelPicturesMakeA1080pVideo) {
    const std::string first = pictures + "/p00.jpg";
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=8000x6000",
                    "-frames:v", "1", "-q:v", "10", first});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    for (int i = 1; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/p%02d.jpg", i);
        ASSERT_EQ(link(first.c_str(), (pictures + name).c_str()), 0);
    }
    const CommandResult run =
        Convert(scratch / "out", {"--size", "1920x1080", "--codec", "MJPG", "--difference", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string video = scratch / "out/Kinoloom.avi";
    EXPECT_EQ(ProbeValue(video, "stream=width,height", "v:0"), "1920\n1080");
    EXPECT_EQ(DecodedFrameCount(video), 12);
    const std::string frame = scratch / "frame.bmp";
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-i", video, "-frames:v", "1", "-pix_fmt",
                          "bgr24", frame})
                  .exitCode,
              0);
    const Bmp bmp = ReadBmp(frame);
    EXPECT_LT(bmp.Sum(100, 540), 12);  // the bar: black (within Motion JPEG's loss)
    EXPECT_GT(bmp.Sum(960, 100), 100); // the picture
}

// The first picture's header gives a 2:1 shape but the picture fails; the reference is the
// next, 4:3: the video takes the reference's height, and the pictures decoded ahead at the
// first guess are decoded again, the same on one job as on many.
TEST_F(VideoSizeTest, AFailedFirstPictureOfAnotherShapeDoesNotSetTheVideosSize) {
    const std::string variety = TestDataDir() + "/variety/";
    const std::string wide = ReadTextFile(variety + "15_large4032_440_restart__67-0_length_string.jpg");
    WriteTextFile(pictures + "/a.jpg", wide.substr(0, wide.size() / 3)); // cut: it fails
    for (const char* name : {"b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}) {
        Copy(variety + "05_444_restart_camera__nikon-e950.jpg", name);
    }
    std::string first;
    for (const std::string jobs : {"1", "6"}) {
        const std::string output = scratch / ("out" + jobs);
        const CommandResult run = Convert(output, {"--size", "640", "--other-sizes", "fit",
                                                   "--codec", "uncompressed", "--jobs", jobs});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.output.find("failed: a.jpg"), std::string::npos) << run.output;
        const std::string video = output + "/Kinoloom.avi";
        EXPECT_EQ(ProbeValue(video, "stream=width,height", "v:0"), "640\n480");
        EXPECT_EQ(DecodedFrameCount(video), 5);
        const std::string bytes = ReadTextFile(video);
        if (first.empty()) {
            first = bytes;
        } else {
            EXPECT_TRUE(first == bytes) << "one job and six differ";
        }
    }
}
