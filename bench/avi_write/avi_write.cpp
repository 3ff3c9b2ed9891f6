// Throughput of the AVI writer against a plain sequential write() of the same bytes to
// the same folder: N uncompressed 1920x1080 frames (default 300).
//   bench_avi_write [frames] [folder] [--fsync]
// Each way runs three times, alternating (page-cache writeback makes single runs noisy); the better
// run of each is reported.
#include "platform/avifile/AviFile.h"
#include "support/FrameFormat.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// Starting the product with size_t keeps it out of int arithmetic. One frame is 1920 * 3 * 1080 =
// 6,220,800 bytes, and its rows of 5760 bytes are already a multiple of four, so they need no
// padding.
constexpr size_t kFrameBytes = size_t{kWidth} * 3 * kHeight;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The baseline. The time runs from before open() until after close(), so creating the file counts
// as well as filling it.
double plainWrite(const std::string& path, const std::vector<uint8_t>& frame, int frames,
                  bool sync) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(path.c_str());
        std::exit(1);
    }
    for (int i = 0; i < frames; ++i) {
        size_t done = 0;
        // write() may take fewer bytes than asked for, so the loop goes on from `done` until the
        // whole frame is out; otherwise the plain file could end up smaller than the rate assumes.
        while (done < frame.size()) {
            const ssize_t n = write(fd, frame.data() + done, frame.size() - done);
            if (n <= 0) {
                perror("write");
                std::exit(1);
            }
            done += static_cast<size_t>(n);
        }
    }
    // Flushed inside the timed span: without it the figure is largely the speed of copying into
    // the page cache.
    if (sync)
        fsync(fd);
    close(fd);
    // Read before unlink(), so that deleting the file is not charged to the writer.
    const double elapsed = seconds(start);
    unlink(path.c_str());
    return elapsed;
}

// Times the same span as plainWrite, from opening to closing, so the AVI writer's setup and
// closing work count against it.
double aviWrite(const std::string& path, const std::vector<uint8_t>& frame, int frames, bool sync) {
    const auto start = std::chrono::steady_clock::now();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    const AviStatus opened = AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr);
    if (!opened) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(opened.systemError));
        std::exit(1);
    }
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    // Rate divided by scale gives the frames per second: 25 / 1 = 25, so 300 frames play for 12
    // seconds.
    info.dwScale = 1;
    info.dwRate = 25;
    info.rcFrame = {0, 0, kWidth, kHeight};
    AVIFileCreateStreamA(file, &stream, &info);
    const BITMAPINFOHEADER format = Bgr24FrameFormat(kWidth, kHeight);
    AVIStreamSetFormat(stream, 0, &format, sizeof format);
    // Each call writes one sample at position i. An uncompressed frame depends on no other, so
    // each is marked as a key frame.
    for (int i = 0; i < frames; ++i) {
        const AviStatus written =
            AVIStreamWrite(stream, i, 1, frame.data(), static_cast<LONG>(frame.size()),
                           AVIIF_KEYFRAME, nullptr, nullptr);
        if (!written) {
            std::fprintf(stderr, "AVIStreamWrite: %s\n", std::strerror(written.systemError));
            std::exit(1);
        }
    }
    // The stream goes before the file that holds it, and both before the clock is read, so that
    // work done at release is timed.
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    if (sync) {
        // The library closes the file itself; flush it to disk the same way as the plain run.
        const int fd = open(path.c_str(), O_WRONLY);
        // fsync() works on the file, not on the descriptor that wrote it, so a new descriptor
        // flushes the library's writes too.
        fsync(fd);
        close(fd);
    }
    const double elapsed = seconds(start);
    unlink(path.c_str());
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    int frames = 300;
    std::string folder = ".";
    bool sync = false;
    // Counts only arguments other than --fsync, so the flag may stand anywhere: "100 --fsync /tmp"
    // gives 100 frames in /tmp.
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fsync") == 0)
            sync = true;
        else if (positional++ == 0)
            frames = std::atoi(argv[i]);
        else
            folder = argv[i];
    }
    // atoi() returns 0 for text that is no number, so a mistyped count also ends here.
    if (frames <= 0) {
        std::fprintf(stderr, "usage: %s [frames] [folder] [--fsync]\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> frame(kFrameBytes);
    // Cut to a byte, the values run 0, 131, 6, 137 and so on, repeating after 256 bytes.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 131);
    const std::string plainPath = folder + "/bench-plain.raw";
    const std::string aviPath = folder + "/bench-avi.avi";
    // Decimal megabytes: 300 frames make 1866.24.
    const double megabytes = double(kFrameBytes) * frames / 1e6;

    // Larger than a real run's time, so the first round replaces both.
    double bestPlain = 1e30, bestAvi = 1e30;
    for (int round = 0; round < 3; ++round) {
        bestPlain = std::min(bestPlain, plainWrite(plainPath, frame, frames, sync));
        bestAvi = std::min(bestAvi, aviWrite(aviPath, frame, frames, sync));
    }
    const double plainRate = megabytes / bestPlain, aviRate = megabytes / bestAvi;
    std::printf("%d frames of %dx%d (%.0f MB) in %s%s\n", frames, kWidth, kHeight, megabytes,
                folder.c_str(), sync ? ", fsync" : "");
    std::printf("plain write(): %8.1f MB/s\n", plainRate);
    std::printf("AVI writer:    %8.1f MB/s\n", aviRate);
    // Above 1 the AVI writer was the faster one.
    std::printf("ratio AVI/plain: %.3f\n", aviRate / plainRate);
    return 0;
}
