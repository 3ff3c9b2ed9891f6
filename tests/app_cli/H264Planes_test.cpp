// H.264 fed the pictures' own 4:2:0 planes: against ffmpeg's libx264 at the same x264
// settings from the same pictures, the frames are as close to the pictures and the file as
// large (a range or plane mistake costs many dB); and every kind of picture (4:2:2, turned,
// odd-sided, which come as rows and are converted or padded) still becomes its frame.
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

const std::string Program = KINOLOOM_PROGRAM;

// ffmpeg's average PSNR (in RGB, each side converted from its own range) of the video's
// frames, cropped to `crop` (the pictures' size), against the pictures turned upright; 0
// when ffmpeg could not say.
double Psnr(const std::string& video, const std::vector<std::string>& pictureInput,
            const std::string& crop = "iw:ih:0:0") {
    std::vector<std::string> command{"ffmpeg", "-nostdin", "-hide_banner", "-i", video};
    command.insert(command.end(), pictureInput.begin(), pictureInput.end());
    const std::vector<std::string> rest{
        "-lavfi", "[0:v]settb=1/25,setpts=N,format=gbrp,crop=" + crop +
                      "[a];[1:v]settb=1/25,setpts=N,format=gbrp[b];[a][b]psnr",
        "-f", "null", "-"};
    command.insert(command.end(), rest.begin(), rest.end());
    const CommandResult run = RunCommand(command);
    const size_t at = run.errors.rfind("average:");
    return at == std::string::npos ? 0.0 : std::atof(run.errors.c_str() + at + 8);
}

long FileBytes(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

void MakePicture(const std::string& path, const std::string& size, const char* format,
                 int frames, int orientation) {
    // testsrc2 makes even sides only: an odd size is cut from a larger chart.
    const CommandResult made = RunCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=5",
         "-vf", "format=rgb24,crop=" + size + ":0:0", "-frames:v", std::to_string(frames), "-pix_fmt", format,
         "-q:v", "3", "-start_number", "0", path});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    if (orientation != 1) {
        const CommandResult tagged =
            RunCommand({"exiftool", "-overwrite_original", "-n",
                        "-Orientation=" + std::to_string(orientation), path});
        ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;
    }
}

std::string EmptySettings(const std::string& folder) {
    const std::string settings = folder + "/kinoloom.ini";
    WriteTextFile(settings, SettingsText({"RememberCodec=0"}, {"fccHandler=0"}));
    return settings;
}

} // namespace

TEST(H264Planes, AsCloseToThePicturesAndAsLargeAsFfmpegsLibx264) {
    const ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    MakePicture(pictures + "/%03d.jpg", "640:360", "yuvj420p", 12, 1);
    const std::string ours = scratch / "ours";
    mkdir(ours.c_str(), 0755);
    const CommandResult run =
        RunCommand({Program, "convert", pictures, "--output", ours, "--settings",
                    EmptySettings(scratch.path()), "--sort", "name", "--codec", "H264",
                    "--quality", "75", "--difference", "0", "--format", "mp4"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Our quality 75 at x264's defaults here, on x264's 25 frames a second clock.
    const std::string theirs = scratch / "theirs.mp4";
    const CommandResult reference = RunCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-framerate", "25", "-start_number", "0", "-i",
         pictures + "/%03d.jpg", "-c:v", "libx264", "-crf", "20", "-preset", "medium", "-tune",
         "zerolatency", "-g", "25", "-keyint_min", "12", "-forced-idr", "1", "-pix_fmt",
         "yuv420p", theirs});
    ASSERT_EQ(reference.exitCode, 0) << reference.errors;

    const std::string video = ours + "/Kinoloom.mp4";
    EXPECT_EQ(DecodedFrameCount(video), 12);
    const std::vector<std::string> input{"-framerate", "5", "-start_number", "0", "-i",
                                         pictures + "/%03d.jpg"};
    const double psnr = Psnr(video, input);
    const double theirPsnr = Psnr(theirs, input);
    ASSERT_GT(theirPsnr, 35.0);
    // Each side's frames are the pictures as its own JPEG decoder gave them, and ffmpeg
    // decodes the pictures it compares with as it decoded its input: about half a dB. The
    // way through 8-bit BGR lost about 9 dB here, full-range samples given to x264 as video
    // range or misplaced chroma planes lose more.
    EXPECT_GT(psnr, theirPsnr - 1.0) << psnr << " dB against ffmpeg's " << theirPsnr;
    const long size = FileBytes(video);
    const long theirSize = FileBytes(theirs);
    ASSERT_GT(theirSize, 0);
    EXPECT_LT(std::labs(size - theirSize), theirSize / 20)
        << size << " bytes against ffmpeg's " << theirSize;
}

// The pictures that do not come as planes from the decoder go the other way (rows, turned,
// padded to even sides, converted) and still become their frames.
TEST(H264Planes, EveryKindOfPictureBecomesItsFrame) {
    const ScratchFolder scratch;
    const struct {
        const char* name;
        const char* size;
        const char* format;
        int orientation;
        const char* probed; // the video's width and height
        const char* crop;   // the picture's part of the frame
    } cases[] = {
        {"a420.jpg", "320:240", "yuvj420p", 1, "320\n240", "320:240:0:0"},
        {"b422.jpg", "320:240", "yuvj422p", 1, "320\n240", "320:240:0:0"},
        {"c420-turned.jpg", "320:240", "yuvj420p", 6, "240\n320", "240:320:0:0"},
        {"d420-odd.jpg", "321:241", "yuvj420p", 1, "322\n242", "321:241:0:0"},
    };
    const std::string settings = EmptySettings(scratch.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch / (std::string("one-") + c.name);
        mkdir(folder.c_str(), 0755);
        const std::string picture = folder + "/" + c.name;
        MakePicture(picture, c.size, c.format, 1, c.orientation);
        const std::string output = scratch / (std::string("out-") + c.name);
        mkdir(output.c_str(), 0755);
        const CommandResult run =
            RunCommand({Program, "convert", folder, "--output", output, "--settings", settings,
                        "--codec", "H264", "--difference", "0"});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::string video = output + "/Kinoloom.avi";
        EXPECT_EQ(DecodedFrameCount(video), 1);
        const CommandResult probe =
            RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height", "-of", "default=nw=1:nk=1", video});
        EXPECT_EQ(probe.output, std::string(c.probed) + "\n");
        // An odd picture's frame has one more column and row, its edge repeated. Planes
        // give about 46 dB here, rows 29 to 38 (the chart's colour edges through 8-bit BGR
        // and smoothed chroma); a frame turned the wrong way or planes mixed up, under 15.
        EXPECT_GT(Psnr(video, {"-i", picture}, c.crop), 27.0);
    }
}
