// What the user set in a compressor's configuration dialog, kept for later compressions
// in this program run: one record per compressor, program-wide, safe from any thread.
#pragma once

#include "platform/Types.h"

#include <string>

struct LibavSettings {
    int keyFrameInterval = 0; // frames between forced key frames; 0 = the entry's default
    std::string preset;       // x264 speed preset; empty = the default preset
};

LibavSettings GetLibavSettings(FOURCC fourcc);
void SetLibavSettings(FOURCC fourcc, const LibavSettings& settings);
