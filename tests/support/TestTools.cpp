#include "support/TestTools.h"

#include "support/AviReaders.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

CommandResult RunCommand(const std::vector<std::string>& argv) {
    const avireaders::ProgramResult ran = avireaders::runProgram(argv);
    return CommandResult{ran.exitCode, ran.out, ran.err};
}

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kinoloom-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
        path_ = pattern;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void SetModifiedTime(const std::string& path, long secondsSinceEpoch) {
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
        std::snprintf(name, sizeof name, "%s%03d.jpg", prefix.c_str(), i);
        names.push_back(name);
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
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

int DecodedFrameCount(const std::string& video) {
    const CommandResult probe =
        RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video});
    if (probe.exitCode != 0 || probe.output.empty()) {
        return -1;
    }
    return std::atoi(probe.output.c_str());
}

std::string ProbeValue(const std::string& video, const std::string& entries,
                       const std::string& streams) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (!streams.empty()) {
        argv.insert(argv.end(), {"-select_streams", streams});
    }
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
    if (!codec.empty()) {
        text += "[Codec]\n";
        for (const std::string& line : codec) {
            text += line + "\n";
        }
    }
    return text;
}
