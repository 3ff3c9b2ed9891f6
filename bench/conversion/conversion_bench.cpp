// Converts 200 pictures of 1920x1080 with kinoloom and with ffmpeg, and prints pictures
// per second and peak memory (the largest resident set of the command and its children).
//
// Motion JPEG is matched by quantiser: kinoloom's quality 75 gives the mjpeg encoder the
// fixed quantiser 3, which is ffmpeg's -q:v 3. "one thread" pins each command to one
// processor (taskset -c 0), so the encoders' automatic threads become one, and gives ffmpeg
// -threads 1 as well.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

// A status of -1 means that the command did not start or did not exit normally; Report marks each
// status but 0 as FAILED.
struct Measure {
    int status = -1;
    double seconds = 0;
    long peakKilobytes = 0;
};

// Runs one command to its end and measures it. `args` is taken by value because argv needs
// writable strings, and these must stay alive and unmoved until the spawn has read them.
Measure Run(std::vector<std::string> args, bool quiet = true) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // The argument array must end with a null pointer, which is how the new program finds its end.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects descriptors 1 and 2 in the child only; this program's own output is untouched.
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    Measure measure;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // The "p" form searches PATH, so plain names such as ffmpeg and taskset work. It returns 0 on
    // success; otherwise there is no child to wait for and the status stays -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4() gives the usage of this one child with the descendants it waited for.
        // getrusage(RUSAGE_CHILDREN) would keep the largest peak of all earlier runs, so a small
        // command after a large one would show the wrong figure.
        wait4(pid, &status, 0, &usage);
        // The exit code has a meaning only after a normal exit, not when a signal ended the
        // command.
        measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        measure.peakKilobytes = usage.ru_maxrss;
    }
    measure.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return measure;
}

// The file `done` marks a folder as made, and later runs then skip ffmpeg. The count is part of
// the folder's name, so a different count gets a set of its own.
std::string MakePictures(const std::string& cache, int count) {
    const std::string folder = cache + "/pictures-" + std::to_string(count);
    if (fs::exists(folder + "/done")) {
        return folder;
    }
    fs::create_directories(folder);
    std::printf("making %d pictures of 1920x1080 in %s (once)\n", count, folder.c_str());
    std::fflush(stdout);
    // ffmpeg numbers the files from 1, so the names run from pic0001.jpg; the links made in main
    // rely on that.
    Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
         "-frames:v", std::to_string(count), "-q:v", "4", folder + "/pic%04d.jpg"});
    std::FILE* done = std::fopen((folder + "/done").c_str(), "w");
    if (done) {
        std::fclose(done);
    }
    return folder;
}

// The rate is the picture count over the whole run time, process start included: 200 pictures in 4
// s print as 50.0. The peak comes in kilobytes and is divided by 1024.
void Report(const char* what, const Measure& m, int pictures) {
    std::printf("%-52s %6.2f s %7.1f pictures/s %7.1f MB peak%s\n", what, m.seconds,
                pictures / m.seconds, m.peakKilobytes / 1024.0, m.status == 0 ? "" : "  FAILED");
    std::fflush(stdout);
}

} // namespace

int main() {
    const std::string program = KINOLOOM_PROGRAM;
    const std::string cache = BENCH_CACHE_DIR;
    const int count = 200;
    const std::string pictures = MakePictures(cache, count);
    const std::string out = cache + "/out";
    fs::create_directories(out);
    const std::string settings = out + "/bench.ini"; // stays empty: nothing is remembered
    const std::string pattern = pictures + "/pic%04d.jpg";

    // An empty `folder` stands for the full set of pictures. taskset runs the command that follows
    // it, so its words must come first in the list.
    auto kinoloom = [&](const std::vector<std::string>& extra, bool oneCpu,
                        const std::string& folder = "") {
        std::vector<std::string> args;
        if (oneCpu) {
            args = {"taskset", "-c", "0"};
        }
        args.insert(args.end(), {program, "convert", folder.empty() ? pictures : folder, "--output",
                                 out, "--settings", settings, "--sort", "name"});
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    };
    auto ffmpeg = [&](const std::vector<std::string>& codec, bool oneCpu) {
        std::vector<std::string> args;
        if (oneCpu) {
            args = {"taskset", "-c", "0"};
        }
        // The runs share one output file, and -y lets each overwrite the last one's without
        // asking.
        args.insert(args.end(), {"ffmpeg", "-v", "error", "-y"});
        // ffmpeg applies an option to the next file named: this -threads, before -i, limits the
        // decoder, and the one after -i limits the encoder.
        if (oneCpu) {
            args.insert(args.end(), {"-threads", "1"});
        }
        args.insert(args.end(), {"-framerate", "5", "-i", pattern});
        if (oneCpu) {
            args.insert(args.end(), {"-threads", "1"});
        }
        // The codec options must come before the output name for the same reason.
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(out + "/ffmpeg.avi");
        return Run(args);
    };

    std::printf("\n%d pictures of 1920x1080, %u processors\n\n", count,
                static_cast<unsigned>(std::thread::hardware_concurrency()));
    // The four commands run first with default threads, then pinned to one processor.
    for (bool oneCpu : {false, true}) {
        std::printf("-- %s --\n",
                    oneCpu ? "one thread (taskset -c 0; ffmpeg -threads 1)" : "default threads");
        Report("kinoloom convert --codec uncompressed",
               kinoloom({"--codec", "uncompressed"}, oneCpu), count);
        Report("ffmpeg -c:v rawvideo", ffmpeg({"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, oneCpu),
               count);
        Report("kinoloom convert --codec MJPG --quality 75",
               kinoloom({"--codec", "MJPG", "--quality", "75"}, oneCpu), count);
        Report("ffmpeg -c:v mjpeg -q:v 3", ffmpeg({"-c:v", "mjpeg", "-q:v", "3"}, oneCpu), count);
        std::printf("\n");
    }

    // Peak memory must not grow with the number of pictures.
    const std::string few = cache + "/pictures-50";
    fs::create_directories(few);
    // Links the first 50 pictures of the full set, so both runs read the same kind of content and
    // differ in number only. Links from an earlier run are kept, since creating one that exists
    // would throw.
    for (int i = 1; i <= 50; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pic%04d.jpg", i);
        if (!fs::exists(few + name)) {
            fs::create_symlink(pictures + name, few + name);
        }
    }
    std::printf("-- peak memory against the number of pictures (MJPG, default threads) --\n");
    // The picture count passed to Report must match the folder, here 50, or the rate would be
    // wrong.
    Report("kinoloom, 50 pictures", kinoloom({"--codec", "MJPG"}, false, few), 50);
    Report("kinoloom, 200 pictures", kinoloom({"--codec", "MJPG"}, false), count);
    return 0;
}
