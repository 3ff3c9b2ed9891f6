/*
 * Makes the input pictures, builds the command line of the program under test and turns the
 * resulting videos into values that tests can compare. Pictures are made in one folder and copied
 * in ranges to another, so a test can let a folder grow between two runs. Videos are then read
 * back through ffmpeg and ffprobe as text lines or packet positions, or directly as raw bytes.
 */
#include "AppendFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

const std::string Program = KINOLOOM_PROGRAM;

void MakeRepeatingPictures(const std::string& folder, int count, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The source gives one picture a second and the output takes three, which is what repeats
    // them: a count of 12 holds 4 different pictures.
    RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=1",
                "-r", "3", "-frames:v", std::to_string(count), "-start_number", "0",
                folder + "/pic%04d.jpg"});
}

void CopyPictures(const std::string& from, const std::string& to, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        // Must match the pattern ffmpeg wrote the pictures with, four digits and leading slash
        // included.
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
    // These come after the fixed options, so an extra "--sort none" stands behind the "--sort
    // name" already there.
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
}

std::string FramesDiffer(const std::vector<std::string>& got, const std::vector<std::string>& want,
                         bool prefix) {
    const size_t common = std::min(got.size(), want.size());
    size_t first = 0;
    while (first < common && got[first] == want[first])
        ++first;
    // With prefix, 45 matching frames against 120 pass, and so do none at all; a caller that needs
    // a minimum checks the count itself.
    const bool sizesFit = prefix ? got.size() <= want.size() : got.size() == want.size();
    if (first == common && sizesFit)
        return "";
    std::string text = "ffmpeg reads " + std::to_string(got.size()) + " frames where " +
                       (prefix ? "at most " : "") + std::to_string(want.size()) + " belong";
    // Otherwise only the lengths disagree, and the index may lie past the end of one list.
    if (first < common)
        text += "; frame " + std::to_string(first) + " differs: read \"" + got[first] +
                "\", one run makes \"" + want[first] + "\"";
    else
        text += "; the first " + std::to_string(common) + " agree";
    return text;
}

std::vector<std::string> FrameSums(const std::string& video, const std::string& stream) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-i", video,
                                        "-map",   "0:" + stream};
    // Keeps ffmpeg from decoding and encoding the text again, so the sums are of the stored
    // packets.
    if (stream == "s")
        command.insert(command.end(), {"-c", "copy"});
    command.insert(command.end(), {"-f", "framemd5", "-"});
    const CommandResult run = RunCommand(command);
    std::vector<std::string> lines;
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);) {
        // Lines with # are the header; the rest carry timestamps beside the sum, so equal lines
        // also mean equal timing.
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
        // The fields are found by name, so their order is free: "size=912|pos=5680" gives 5680 and
        // 912.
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
    // A file that is not there gives -1, which differs from the 0 of an empty one.
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}
