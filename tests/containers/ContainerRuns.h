// Real conversions into MP4 and Matroska for the container tests: the program run from an
// argument vector, its video read back by programs we did not write.
#pragma once

#include "support/TestTools.h"

#include <string>
#include <vector>

namespace containers {

inline const std::string Program = KINOLOOM_PROGRAM;

// "mp4" -> "Kinoloom.mp4".
inline std::string VideoName(const std::string& format) {
    return "Kinoloom." + format;
}

struct ConvertCall {
    std::string pictures;
    std::string output;
    std::string settings;
    std::string format; // avi, mp4, mkv
    std::string codec;  // empty: none given
    int jobs = 4;
    bool fileNames = true;
};

inline std::vector<std::string> ConvertArgs(const ConvertCall& call) {
    std::vector<std::string> args = {Program,        "convert", call.pictures, "--output",
                                     call.output,    "--settings", call.settings, "--format",
                                     call.format,    "--sort",   "name",        "--fps",
                                     "5",            "--jobs",   std::to_string(call.jobs)};
    if (!call.codec.empty()) {
        args.push_back("--codec");
        args.push_back(call.codec);
    }
    if (call.fileNames)
        args.push_back("--file-names");
    return args;
}

// "Finished: 4 frames written, ..." or "Failed: 4 ...": the 4; -1 when there is none.
inline int WrittenInSummary(const std::string& output) {
    const size_t at = output.rfind(" frames written");
    if (at == std::string::npos)
        return -1;
    const size_t start = output.rfind(' ', at - 1);
    return std::atoi(output.c_str() + start + 1);
}

// ffmpeg decodes every frame of every stream (the text made into SubRip again): its exit status and what it said at the
// error level (empty when nothing went wrong).
inline CommandResult DecodeEverything(const std::string& video) {
    return RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-map", "0", "-c:s", "srt",
                       "-f", "null", "-"});
}

} // namespace containers
