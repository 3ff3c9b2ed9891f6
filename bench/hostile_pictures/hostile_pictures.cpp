// Folders of hostile pictures among good ones, converted by the real program with the
// default jobs and with --memory 512: the peak memory (the largest resident set) and the
// time of each run, and how many pictures it wrote and failed. Then a legal picture of 400
// scans over 14000x14000: its decode alone, a stop (SIGTERM) one second into it, and
// --decoder-time-limit 1.
//
// The hostile pictures are those of a fuzzing campaign: a frame header claiming 30000x23000
// in a file of a few kilobytes (progressive, and baseline behind an empty comment right
// after SOI), and 18,400 empty scans over 14000x14000; arithmetic-coded ones, which can be
// that small, in a folder of their own.
#include "support/HostileJpegs.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Measure {
    int status = -1;
    double seconds = 0;     // from the start, or from the signal when one was sent
    long peakKilobytes = 0;
    std::string lastLine;   // of what it printed
};

// Runs `args` (standard output into `log`); with signalAfter, sends SIGTERM that long after
// the start and times the rest from then.
Measure Run(std::vector<std::string> args, const std::string& log, double signalAfter = 0) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Measure measure;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        if (signalAfter > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(signalAfter));
            start = std::chrono::steady_clock::now();
            kill(pid, SIGTERM);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        measure.peakKilobytes = usage.ru_maxrss;
    }
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    std::FILE* in = std::fopen(log.c_str(), "r");
    char line[1024];
    while (in && std::fgets(line, sizeof line, in)) {
        measure.lastLine = line;
    }
    if (in) {
        std::fclose(in);
    }
    while (!measure.lastLine.empty() && measure.lastLine.back() == '\n') {
        measure.lastLine.pop_back();
    }
    return measure;
}

void Report(const std::string& what, const Measure& m) {
    std::printf("%-44s %6.2f s %8.1f MB peak  %s\n", what.c_str(), m.seconds,
                m.peakKilobytes / 1024.0, m.lastLine.c_str());
    std::fflush(stdout);
}

void Copies(const std::string& folder, const std::string& stem, const std::vector<uint8_t>& bytes) {
    for (int i = 0; i < 15; ++i) {
        WriteFileBytes(folder + "/" + stem + std::to_string(100 + i).substr(1) + ".jpg", bytes);
    }
}

} // namespace

int main() {
    const std::string program = KINOLOOM_PROGRAM;
    const std::string cache = std::string(BENCH_CACHE_DIR) + "/hostile";
    fs::remove_all(cache);
    const std::string good = cache + "/good";
    fs::create_directories(good);
    // The good pictures: 150 of 640x480 and 20 of 1920x1080 (left out as another size).
    Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25",
         "-frames:v", "150", "-q:v", "4", good + "/p%04d.jpg"},
        "/dev/null");
    Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
         "-frames:v", "20", "-q:v", "4", good + "/q%04d.jpg"},
        "/dev/null");
    const std::vector<uint8_t> baseline = ReadFileBytesWhole(good + "/p0001.jpg");
    std::vector<uint8_t> progressive;
    {
        const std::string path = cache + "/progressive.jpg";
        Run({"jpegtran", "-progressive", "-outfile", path, good + "/p0001.jpg"}, "/dev/null");
        progressive = ReadFileBytesWhole(path);
    }
    std::vector<uint8_t> arithmetic;
    {
        const std::string path = cache + "/arithmetic.jpg";
        Run({"jpegtran", "-arithmetic", "-outfile", path, good + "/p0001.jpg"}, "/dev/null");
        arithmetic = ReadFileBytesWhole(path);
    }

    const std::string hostile = cache + "/hostile";
    fs::create_directories(hostile);
    Copies(hostile, "h-huge", WithFrameSize(progressive, 30000, 23000));
    Copies(hostile, "h-hidden", WithEmptyCommentFirst(WithFrameSize(baseline, 30000, 23000)));
    Copies(hostile, "h-scans", ManyScanJpeg(14000, 18400));
    const std::string arithmeticFolder = cache + "/arithmetic";
    fs::create_directories(arithmeticFolder);
    Copies(arithmeticFolder, "h-arithmetic", WithFrameSize(arithmetic, 30000, 23000));
    for (const std::string& folder : {hostile, arithmeticFolder}) {
        for (const auto& entry : fs::directory_iterator(good)) {
            fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
        }
    }

    const std::string out = cache + "/out";
    fs::create_directories(out);
    const std::string settings = out + "/bench.ini";
    const std::string log = out + "/printed.txt";
    auto convert = [&](const std::string& folder, const std::vector<std::string>& extra) {
        std::vector<std::string> args{program,    "convert", folder, "--output", out,
                                      "--settings", settings, "--sort", "name",  "--codec", "MJPG"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    std::printf("machine: %u cores\n", std::thread::hardware_concurrency());
    Report("15 each of huge, hidden, 18,400 scans", Run(convert(hostile, {}), log));
    Report("  --memory 512", Run(convert(hostile, {"--memory", "512"}), log));
    Report("15 arithmetic 30000x23000", Run(convert(arithmeticFolder, {}), log));
    Report("  --memory 512", Run(convert(arithmeticFolder, {"--memory", "512"}), log));

    const std::string slow = cache + "/slow";
    fs::create_directories(slow);
    WriteFileBytes(slow + "/a-slow.jpg", ManyScanJpeg(14000, 400));
    for (int i = 1; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%04d.jpg", i);
        fs::create_symlink(good + name, slow + name);
    }
    Report("400 scans, 14000x14000, and 20 others", Run(convert(slow, {}), log));
    Report("  SIGTERM 1 s in: from it to the end", Run(convert(slow, {}), log, 1.0));
    Report("  --decoder-time-limit 1", Run(convert(slow, {"--decoder-time-limit", "1"}), log));
    fs::remove_all(cache);
    return 0;
}
