// Which frame sizes a compressor takes, asked of the compressor itself: an odd side for
// one that stores 4:2:0 colour (H.264, MPEG-4), or a side past its largest, is refused
// before a run rather than at its first frame.
#pragma once

#include "platform/Types.h"

#include <string>

// Whether the compressor `handler` takes width x height 24-bit frames. The uncompressed
// pass-through (and a compressor that cannot be opened: the run says why later) takes any.
bool CompressorTakesSize(FOURCC handler, int width, int height);

// A compressor that takes frames one column and one row larger, but not odd ones: frames of
// an odd size are padded to even for it.
bool CompressorTakesEvenSidesOnly(FOURCC handler);

// Empty when `handler` takes a video of width x height (a height of 0 follows the pictures
// and is even); otherwise one line saying why not, naming the compressor.
std::string WhyCompressorRefusesSize(FOURCC handler, int width, int height);
