// Plays the decoder (or any child) for the process tests. Called either as a decoder,
// `fake -bmp -outfile BMP PICTURE`, where the picture file holds the script, or as
// `fake COMMAND...` with the script on the command line. Script words:
//   talk N      N bytes of 16-byte numbered lines, alternately on stdout and stderr
//   exit K      exit with code K
//   kill        end by SIGKILL
//   args        every argument (argv[0] included) followed by a NUL byte, on stdout
//   fds         "fds" and the open descriptor numbers, on stdout
//   stdin       "stdin fifo open" when stdin is a pipe whose writer is still there
//   priority    "policy P nice N", once the policy is idle (or after 60 s)
//   bmp         writes "BM" + the picture path to the BMP path
//   bitmap W H  writes a whole 24-bit W x H bitmap (blue = x, green = y) to the BMP path
//   short       writes that bitmap of 4 x 4 with its last byte missing
//   sleep N     sleeps N seconds
//   hold        closes stdout and stderr, then sleeps 1000 seconds
//   ignoreterm  ignores SIGTERM from here on
//   grandchild  starts a child of its own that sleeps 1000 seconds; prints its pid
//   ready       creates PICTURE.ready (decoder calls only): what came before it is done
#include "FakeDecoderTalk.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    std::string bmpPath;
    std::string picture;
    // The limits the program gives the real decoder come first; they change nothing here.
    int first = 1;
    while (first + 1 < argc &&
           (std::strcmp(argv[first], "-maxscans") == 0 || std::strcmp(argv[first], "-maxmemory") == 0)) {
        first += 2;
    }
    if (argc - first == 4 && std::strcmp(argv[first], "-bmp") == 0 &&
        std::strcmp(argv[first + 1], "-outfile") == 0) {
        bmpPath = argv[first + 2];
        picture = argv[first + 3];
        std::ifstream in(picture);
        std::string word;
        while (in >> word) {
            words.push_back(word);
        }
    } else {
        for (int i = 1; i < argc; ++i) {
            words.push_back(argv[i]);
        }
    }

    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const auto number = [&]() {
            return i + 1 < words.size() ? std::atol(words[++i].c_str()) : 0;
        };
        if (word == "talk") {
            const long bytes = number();
            for (long line = 0; line * 16 < bytes; ++line) {
                writeAll(line % 2 ? 2 : 1, FakeDecoderTalkLine(line));
            }
        } else if (word == "exit") {
            return static_cast<int>(number());
        } else if (word == "kill") {
            kill(getpid(), SIGKILL);
        } else if (word == "args") {
            std::string all;
            for (int a = 0; a < argc; ++a) {
                all += argv[a];
                all += '\0';
            }
            writeAll(1, all);
        } else if (word == "fds") {
            std::string list = "fds";
            DIR* folder = opendir("/proc/self/fd");
            const int own = dirfd(folder);
            std::vector<int> fds;
            while (const dirent* entry = readdir(folder)) {
                if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
                    fds.push_back(std::atoi(entry->d_name));
                }
            }
            closedir(folder);
            std::sort(fds.begin(), fds.end());
            for (int fd : fds) {
                list += " " + std::to_string(fd);
            }
            writeAll(1, list + "\n");
        } else if (word == "stdin") {
            struct stat info {};
            fstat(0, &info);
            pollfd p{0, POLLIN, 0};
            const int ready = poll(&p, 1, 0);
            const bool open = ready == 0; // no data and no hang-up: a writer is still there
            writeAll(1, std::string("stdin ") + (S_ISFIFO(info.st_mode) ? "fifo" : "other") +
                            (open ? " open" : " closed") + "\n");
        } else if (word == "priority") {
            // The parent lowers us right after starting us: give it a moment.
            // On a loaded machine that moment can be long: wait up to 60 s.
            for (int wait = 0; wait < 6000 && sched_getscheduler(0) != SCHED_IDLE; ++wait) {
                usleep(10000);
            }
            errno = 0;
            const int nice = getpriority(PRIO_PROCESS, 0);
            writeAll(1, "policy " + std::to_string(sched_getscheduler(0)) + " nice " +
                            std::to_string(nice) + "\n");
        } else if (word == "bitmap" || word == "short") {
            const long width = word == "short" ? 4 : number();
            const long height = word == "short" ? 4 : number();
            const long stride = (width * 3 + 3) / 4 * 4;
            std::string file(54 + static_cast<size_t>(stride * height), '\0');
            const auto put = [&](size_t at, uint32_t value, int bytes) {
                for (int b = 0; b < bytes; ++b) {
                    file[at + static_cast<size_t>(b)] =
                        static_cast<char>((value >> (8 * b)) & 0xFF);
                }
            };
            file[0] = 'B';
            file[1] = 'M';
            put(2, static_cast<uint32_t>(file.size()), 4);
            put(10, 54, 4);
            put(14, 40, 4);
            put(18, static_cast<uint32_t>(width), 4);
            put(22, static_cast<uint32_t>(height), 4);
            put(26, 1, 2);
            put(28, 24, 2);
            for (long y = 0; y < height; ++y) {
                for (long x = 0; x < width; ++x) {
                    const size_t at = 54 + static_cast<size_t>(y * stride + x * 3);
                    file[at] = static_cast<char>(x);
                    file[at + 1] = static_cast<char>(y);
                }
            }
            if (word == "short") {
                file.pop_back();
            }
            std::ofstream out(bmpPath, std::ios::binary);
            out << file;
        } else if (word == "sleep") {
            sleep(static_cast<unsigned>(number()));
        } else if (word == "hold") {
            close(1);
            close(2);
            sleep(1000);
        } else if (word == "ignoreterm") {
            signal(SIGTERM, SIG_IGN);
        } else if (word == "grandchild") {
            const pid_t pid = fork();
            if (pid == 0) {
                sleep(1000);
                _exit(0);
            }
            writeAll(1, "grandchild " + std::to_string(pid) + "\n");
        } else if (word == "ready" && !picture.empty()) {
            std::ofstream(picture + ".ready") << "ready";
        } else if (word == "bmp") {
            std::ofstream out(bmpPath, std::ios::binary);
            out << "BM" << picture;
        }
    }
    return 0;
}
