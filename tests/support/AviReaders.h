// Reading video files back with programs we did not write: ffprobe, ffmpeg, mediainfo.
// Every program runs from an argument vector (no shell), its output captured.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace avireaders {

struct ProgramResult {
    int exitCode = -1; // -1 when the program could not be started or did not exit
    std::string out;
    std::string err;
};

// Runs args[0] (looked up in PATH) with the rest as its arguments; captures both outputs.
ProgramResult runProgram(const std::vector<std::string>& args);

// One ffprobe section (a stream, a packet, the format) as its key=value pairs; tags
// appear as "TAG:name".
using Entries = std::map<std::string, std::string>;

// ffprobe -show_<section> (section "streams", "packets", "format", "frames") with any
// extra arguments before the input, e.g. {"-select_streams", "1"} or {"-count_frames"}.
std::vector<Entries> probeSections(const std::string& path, const std::string& section,
                                   const std::vector<std::string>& extra = {});

struct Packet {
    int64_t pts = 0;
    int64_t size = 0;
    bool key = false;
};
// The packets of one stream (by index), in file order.
std::vector<Packet> probePackets(const std::string& path, int stream);

// The format's tags (copyright, subject, ...), lower-case names as ffprobe gives them.
std::map<std::string, std::string> probeFormatTags(const std::string& path);

// Frames of a stream counted by decoding it (-count_frames), or -1 on failure.
int64_t countFrames(const std::string& path, int stream);
// Packets of a stream counted by reading the index (-count_packets), or -1 on failure.
int64_t countPackets(const std::string& path, int stream);

// Every frame of the first video stream decoded to bgr24, top row first, no padding.
// False when ffmpeg fails.
bool decodeToBgr24(const std::string& path, std::vector<uint8_t>* pixels);

// mediainfo --Inform=<section>;<template>, e.g. ("General", "%Copyright%").
std::string mediainfo(const std::string& path, const std::string& section,
                      const std::string& field);

} // namespace avireaders
