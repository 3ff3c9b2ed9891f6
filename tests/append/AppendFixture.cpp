#include "AppendFixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

const std::string Program = KINOLOOM_PROGRAM;

void MakeRepeatingPictures(const std::string& folder, int count, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=1",
                "-r", "3", "-frames:v", std::to_string(count), "-start_number", "0",
                folder + "/pic%04d.jpg"});
}

void CopyPictures(const std::string& from, const std::string& to, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pic%04d.jpg", i);
        CopyFile(from + name, to + name);
    }
}

std::vector<std::string> ConvertCommand(const std::string& pictures, const std::string& output,
                                        const std::string& settings,
                                        const std::vector<std::string>& extra) {
    std::vector<std::string> command = {Program,   "convert",      pictures,    "--output",
                                        output,    "--settings",   settings,    "--sort",
                                        "name",    "--file-names", "--subtitles"};
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
}

std::vector<std::string> FrameSums(const std::string& video, const std::string& stream) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-i", video,
                                        "-map",   "0:" + stream};
    if (stream == "s")
        command.insert(command.end(), {"-c", "copy"});
    command.insert(command.end(), {"-f", "framemd5", "-"});
    const CommandResult run = RunCommand(command);
    std::vector<std::string> lines;
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::pair<int64_t, int64_t>> PacketPlaces(const std::string& video,
                                                      const std::string& stream) {
    const CommandResult run =
        RunCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                    "packet=pos,size", "-of", "compact=p=0", video});
    std::vector<std::pair<int64_t, int64_t>> places;
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);) {
        long long pos = -1;
        long long size = -1;
        const size_t p = line.find("pos=");
        const size_t s = line.find("size=");
        if (p == std::string::npos || s == std::string::npos)
            continue;
        pos = std::atoll(line.c_str() + p + 4);
        size = std::atoll(line.c_str() + s + 5);
        places.emplace_back(pos, size);
    }
    return places;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}
