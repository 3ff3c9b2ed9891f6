// What the user set in a compressor's configuration dialog, kept for later compressions
// in this program run: one record per compressor, program-wide, safe from any thread.
#pragma once

#include "platform/Types.h"
#include "platform/vcm/libav/LibavEntries.h"

LibavSettings GetLibavSettings(FOURCC fourcc);
void SetLibavSettings(FOURCC fourcc, const LibavSettings& settings);
