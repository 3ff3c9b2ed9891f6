// An AVI of ours opened to add frames to it: the same seam as a new file, another way in.
// The streams are the file's own: setUpVideo() and setUpNames() do not make them, they
// check that what the run would write is what the file holds (the compressor's stream
// format byte for byte, the frame size, the rate, the names stream), and refuse otherwise.
// Frames go on from the file's last frame, in new AVIX parts; the file is the video under
// its name all along, so publish() and discard() have nothing to do, and a run that adds
// nothing leaves it as it was.
#pragma once

#include "platform/videofile/VideoFile.h"

#include <cstdint>
#include <string>
#include <vector>

// What the video says about itself.
struct ExistingVideo {
    int64_t frames = 0;
    int framesPerSec = 0; // 0 when the rate is not a whole number of frames per second
    FOURCC handler = 0;
    std::vector<BYTE> format; // the video stream's format as the file holds it
    LONG width = 0;
    LONG height = 0;
    bool hasNames = false;
    int64_t nameSamples = 0;
    VideoRecordFields record;
    std::vector<uint64_t> heldNames; // sorted hashes

    // Whether a picture of this name is in the video.
    bool holds(const std::string& pictureName) const;
};

enum class AppendOpenEnd {
    Opened,
    Missing,    // no file there: the run makes a new video
    Locked,     // another run is adding to it
    NotOurs,    // not made by this program
    NoRecord,   // made by this program before videos carried their record
    Damaged,    // its record or its index does not add up
    Failed,     // the system could not open or read it
};

struct OpenedVideoFile {
    AppendOpenEnd end = AppendOpenEnd::Failed;
    VideoFileStatus status;
    std::string reason; // why it was refused, in words
    ExistingVideo video;
    std::unique_ptr<VideoFileWriter> writer;
};

OpenedVideoFile OpenAviVideoFileForAppend(const std::string& path);
