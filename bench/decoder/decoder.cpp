// Decoding speed: the built-in decoder against djpeg as a child process, on one 1920x1080
// picture (made with ffmpeg unless one is given), one thread and every core. Prints
// pictures per second; never passes or fails.
//
//   bench_decoder [--picture FILE] [--djpeg PATH] [--count N]
#include "pipeline/DecodePicture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decodes `count` times on `threads` threads; pictures per second.
double rate(const std::string& picture, const DecodeOptions& options, int count, int threads) {
    const Clock::time_point start = Clock::now();
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is copied because the loop changes it while workers start. The rest is shared by
        // reference, which holds because the threads are joined before this function returns.
        workers.emplace_back([&, t] {
            // Each thread takes every threads-th number. With 10 decodes on 4 threads, thread 0
            // does 0, 4 and 8 and thread 3 does 3 and 7, so the total is exactly `count`.
            for (int i = t; i < count; i += threads) {
                const DecodedPicture decoded = DecodePicture(picture, options, {});
                if (decoded.frame.empty()) {
                    std::fprintf(stderr, "decode failed: %s\n", decoded.reason.c_str());
                    std::exit(1);
                }
            }
        });
    }
    // Destroying a jthread joins it, so the clock is read only after the last decode.
    workers.clear();
    return count / secondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    std::string picture;
    std::string djpeg = "/usr/bin/djpeg";
    int count = 200;
    // Options are read in pairs of name and value. A last name without a value is ignored, and so
    // is a pair with an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--picture") {
            picture = argv[i + 1];
        } else if (option == "--djpeg") {
            djpeg = argv[i + 1];
        } else if (option == "--count") {
            count = std::atoi(argv[i + 1]);
        }
    }
    // mkdtemp() writes the final name over the X characters, so this must be a writable array;
    // `folder` points into it.
    char folderTemplate[] = "/tmp/kinoloom-bench-decoder-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (folder == nullptr) {
        return 1;
    }
    // The picture is made inside the temporary folder and goes away with it at the end.
    if (picture.empty()) {
        picture = std::string(folder) + "/1080p.jpg";
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=1 "
                                 "-frames:v 1 -q:v 3 '" + picture + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make the picture\n");
            return 1;
        }
    }
    const unsigned cores = std::thread::hardware_concurrency();
    DecodeOptions builtin;
    DecodeOptions child;
    // Only this set of options names djpeg; `builtin` keeps the defaults.
    child.decoder = DecoderKind::Djpeg;
    child.djpegPath = djpeg;
    child.temporaryFolder = folder;

    std::printf("picture %s, %u cores\n", picture.c_str(), cores);
    std::printf("%-28s %10s\n", "decoder", "pictures/s");
    std::printf("%-28s %10.1f\n", "built-in, 1 thread", rate(picture, builtin, count, 1));
    // The slower and faster cases get different amounts of work: with 200, 50 decodes here and 800
    // for the built-in decoder on all cores. rate() divides by the number it was given, so the
    // figures remain comparable.
    std::printf("%-28s %10.1f\n", "djpeg child, 1 at a time", rate(picture, child, count / 4, 1));
    std::printf("%-28s %10.1f\n", ("built-in, " + std::to_string(cores) + " threads").c_str(),
                rate(picture, builtin, count * 4, static_cast<int>(cores)));
    std::printf("%-28s %10.1f\n", ("djpeg child, " + std::to_string(cores) + " at once").c_str(),
                rate(picture, child, count, static_cast<int>(cores)));
    // Removes only the temporary folder; a picture given with --picture is left alone. The exit
    // status tells whether the removal worked.
    std::string remove = std::string("rm -rf '") + folder + "'";
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
