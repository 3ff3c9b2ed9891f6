// Whether a JPEG file's bytes can be a Motion JPEG frame as they are: the markers walked
// from SOI to EOI with the checks libjpeg makes of them while it reads a picture (one
// frame header, a scan only after it, segment lengths that add up, tables defined before
// the scan that uses them), and where the picture ends. No pixel is decoded: damage inside
// the entropy-coded data is not seen. A function of the bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct JpegStructure {
    bool whole = false; // SOI, sound segments, a frame and its scans, EOI
    // Empty when whole; else what is wrong, in libjpeg's words where libjpeg names it
    // ("Invalid JPEG file structure: two SOF markers").
    std::string fault;
    size_t imageBytes = 0;    // SOI up to and including EOI: the frame's bytes
    size_t trailingBytes = 0; // after EOI (a motion photo's video, padding): never copied
};

JpegStructure CheckJpegStructure(std::span<const uint8_t> bytes);
