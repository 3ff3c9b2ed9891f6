/*
 * Gives tests scratch files, generated pictures, child processes and facts read from finished
 * videos. One-shot commands go through RunCommand, which blocks until the child has ended and its
 * output is captured. RunningProgram is for a child that must be signalled while it runs: it holds
 * the process id and the pipe until finish() or the destructor releases them. The video helpers
 * run ffprobe or ffmpeg and convert what they print or write.
 */
#include "support/TestTools.h"

#include "support/AviReaders.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CommandResult RunCommand(const std::vector<std::string>& argv) {
    const avireaders::ProgramResult ran = avireaders::runProgram(argv);
    return CommandResult{ran.exitCode, ran.out, ran.err};
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv) {
    // argv needs mutable strings, so the pointers refer to this local copy, which outlives the
    // spawn call.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int out[2];
    if (args.empty() || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    // Unlike runProgram this does not search PATH, so args[0] must be a path to the program. Only
    // stdout is redirected; the child shares the test's stdin and stderr.
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end gone, the read loop in finish() can reach end of file when the
    // child exits.
    close(out[1]);
    output_ = out[0];
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        // Killing first keeps finish() from waiting for a child that would run on; finish() then
        // reaps it so no zombie remains.
        kill(pid_, SIGKILL);
        finish(nullptr);
    }
    if (output_ >= 0) {
        close(output_);
    }
}

void RunningProgram::signal(int number) const {
    if (pid_ > 0) {
        kill(pid_, number);
    }
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its relatives, not an exit
// code. A null output discards the text. A second call returns -1, because the first cleared pid_.
int RunningProgram::finish(std::string* output) {
    if (pid_ <= 0) {
        return -1;
    }
    char buffer[4096];
    // The pipe is drained before waiting: a child blocked on a full pipe would never exit, and
    // waitpid would never return.
    for (ssize_t n; (n = read(output_, buffer, sizeof buffer)) > 0;) {
        if (output) {
            output->append(buffer, static_cast<size_t>(n));
        }
    }
    close(output_);
    output_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The system may reuse the number once the child is reaped, so clearing it keeps signal() and
    // the destructor from hitting another process.
    pid_ = -1;
    return status;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    // readdir gives names in no defined order; callers such as StoredFrames rely on the sorting. A
    // folder that cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kinoloom-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name once it succeeds.
    if (mkdtemp(pattern.data())) {
        path_ = pattern;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void SetModifiedTime(const std::string& path, long secondsSinceEpoch) {
    // The first entry is the access time, the second the modification time; both are set.
    timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> MakePictures(const std::string& folder, int count, int width, int height,
                                      const std::string& prefix) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                "testsrc=size=" + size + ":rate=1", "-frames:v", std::to_string(count),
                "-start_number", "0", folder + "/" + prefix + "%03d.jpg"});
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[64];
        // This must match the pattern and start number given to ffmpeg above: prefix "a" and i = 7
        // give "a007.jpg".
        std::snprintf(name, sizeof name, "%s%03d.jpg", prefix.c_str(), i);
        names.push_back(name);
        // The times are one second apart, 1600000000 for the first picture and 1600000001 for the
        // second, so order by time equals order by number.
        SetModifiedTime(folder + "/" + name, 1600000000L + i);
    }
    return names;
}

void MakePicture(const std::string& path, int width, int height, const std::string& colour,
                 bool grayscale) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (grayscale) {
        // A one-component (grayscale) JPEG, which djpeg turns into an 8-bit BMP.
        RunCommand({"convert", "-size", size, "xc:" + colour, "-colorspace", "Gray", "-type",
                    "Grayscale", "jpg:" + path});
        return;
    }
    RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                "color=c=" + colour + ":size=" + size, "-frames:v", "1", path});
}

void CopyFile(const std::string& from, const std::string& to) {
    // Without an error_code argument a failed copy throws, which stops the test there.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened adds nothing, so it reads as empty text.
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

int DecodedFrameCount(const std::string& video) {
    const CommandResult probe =
        RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video});
    // ffprobe can succeed and print nothing when the file has no video stream; that is -1 too, not
    // 0 frames.
    if (probe.exitCode != 0 || probe.output.empty()) {
        return -1;
    }
    return std::atoi(probe.output.c_str());
}

std::optional<std::vector<std::string>> StoredFrames(const std::string& video,
                                                     const std::string& folder) {
    // An existing folder is accepted, but whatever it holds is returned among the frames, so it
    // should start out empty.
    mkdir(folder.c_str(), 0755);
    // Numbered with leading zeros, so the sorted names are in frame order.
    const CommandResult copy = RunCommand({"ffmpeg", "-v", "error", "-i", video, "-map", "0:v", "-c",
                                           "copy", "-f", "image2", folder + "/f%06d.jpg"});
    if (copy.exitCode != 0) {
        return std::nullopt;
    }
    std::vector<std::string> frames;
    for (const std::string& name : FolderNames(folder)) {
        frames.push_back(ReadTextFile(folder + "/" + name));
    }
    return frames;
}

std::string ProbeValue(const std::string& video, const std::string& entries,
                       const std::string& streams) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    // Without a selector the option is left out, and ffprobe looks at all streams.
    if (!streams.empty()) {
        argv.insert(argv.end(), {"-select_streams", streams});
    }
    // nw=1 and nk=1 drop the section wrappers and the keys, leaving bare values one per line. With
    // several values the inner line breaks stay; only the trailing ones are removed below.
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1:nk=1", video});
    std::string value = RunCommand(argv).output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

std::vector<long> TextSamplePositions(const std::string& video) {
    const CommandResult probe =
        RunCommand({"ffprobe", "-v", "error", "-select_streams", "s:0", "-show_entries",
                    "packet=pts", "-of", "csv=p=0", video});
    std::vector<long> positions;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            // Positions are in the stream's own time base units, not in seconds.
            positions.push_back(std::atol(line.c_str()));
        }
    }
    return positions;
}

std::string SettingsText(const std::vector<std::string>& config,
                         const std::vector<std::string>& codec) {
    std::string text = "[Config]\n";
    for (const std::string& line : config) {
        text += line + "\n";
    }
    // An empty codec list leaves out the whole section, heading included; an empty config list
    // still gives "[Config]".
    if (!codec.empty()) {
        text += "[Codec]\n";
        for (const std::string& line : codec) {
            text += line + "\n";
        }
    }
    return text;
}
