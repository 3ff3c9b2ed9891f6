#include "TestFrames.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<uint8_t> TestFrame::topDownPacked() const {
    std::vector<uint8_t> packed(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + stride() * (height - 1 - y);
        std::memcpy(packed.data() + static_cast<size_t>(y) * width * 3, row, width * 3u);
    }
    return packed;
}

BITMAPINFOHEADER TestFrame::header() const {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(stride() * height);
    return header;
}

TestFrame SyntheticFrame(int width, int height, int index) {
    TestFrame frame{width, height, {}};
    frame.pixels.assign(frame.stride() * height, 0);
    uint32_t noise = 12345u + static_cast<uint32_t>(index);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame.pixels.data() + frame.stride() * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + x * 3;
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));  // blue across
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1)); // green down
            p[2] = static_cast<uint8_t>((x + y + index * 4) & 0xFF);        // red diagonal
            const int sx = (index * 3) % std::max(1, width / 2);
            if (x >= sx && x < sx + width / 4 && y >= height / 4 && y < height / 2) {
                p[0] = 40, p[1] = 200, p[2] = 250;
            }
            if (x < width / 8 && y >= height * 3 / 4) {
                noise = noise * 1664525u + 1013904223u;
                p[0] = static_cast<uint8_t>(noise >> 24);
                p[1] = static_cast<uint8_t>(noise >> 16);
                p[2] = static_cast<uint8_t>(noise >> 8);
            }
        }
    }
    return frame;
}

std::string TemporaryDirectory() {
    char pattern[] = "/tmp/kl_vcm_libav_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

int RunProgram(const std::vector<std::string>& arguments, std::string* output) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(pipeFds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    if (output)
        *output = std::move(text);
    return WEXITSTATUS(status);
}

TestFrame PictureFrame(int width, int height, int index) {
    TestFrame frame{width, height, {}};
    char name[64];
    std::snprintf(name, sizeof name, "/sequence/in%06d.jpg", 941 + index);
    const std::string folder = TemporaryDirectory();
    const std::string bmp = folder + "/picture.bmp";
    if (RunProgram({"djpeg", "-bmp", "-outfile", bmp, std::string(KINOLOOM_TESTDATA_DIR) + name}) !=
        0) {
        std::remove(bmp.c_str());
        rmdir(folder.c_str());
        return frame;
    }
    std::ifstream file(bmp, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), {});
    std::remove(bmp.c_str());
    rmdir(folder.c_str());
    if (data.size() < 54)
        return frame;
    BITMAPINFOHEADER source{};
    std::memcpy(&source, data.data() + 14, sizeof source);
    DWORD offset = 0;
    std::memcpy(&offset, data.data() + 10, 4);
    const size_t sourceStride = (static_cast<size_t>(source.biWidth) * 3 + 3) & ~size_t{3};
    if (source.biBitCount != 24 || source.biHeight <= 0 ||
        data.size() < offset + sourceStride * source.biHeight) {
        return frame;
    }
    // Cut the centre when the picture is big enough, else stretch it.
    const bool cut = source.biWidth >= width && source.biHeight >= height;
    frame.pixels.assign(frame.stride() * height, 0);
    for (int y = 0; y < height; ++y) { // y counts from the top
        const int sy = cut ? (source.biHeight - height) / 2 + y
                           : static_cast<int>(static_cast<int64_t>(y) * source.biHeight / height);
        const uint8_t* sourceRow = data.data() + offset + sourceStride * (source.biHeight - 1 - sy);
        uint8_t* row = frame.pixels.data() + frame.stride() * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const int sx = cut ? (source.biWidth - width) / 2 + x
                               : static_cast<int>(static_cast<int64_t>(x) * source.biWidth / width);
            std::memcpy(row + x * 3, sourceRow + sx * 3, 3);
        }
    }
    return frame;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0.0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}
