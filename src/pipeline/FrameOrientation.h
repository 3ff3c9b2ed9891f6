// Turning a frame as stored into the picture as it is meant to be seen, by the EXIF
// Orientation values 1 to 8.
#pragma once

#include "pipeline/FrameBitmap.h"

// The upright frame; orientations 5 to 8 swap width and height. 1 (and anything out of
// range) gives the frame as it is. Empty when the memory cannot be had.
FrameBitmap OrientFrame(const FrameBitmap& stored, int orientation);
