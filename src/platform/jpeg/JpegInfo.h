// What a JPEG file says about itself before any pixel is decoded: the frame header (size,
// channels, coding process) and the EXIF facts the program uses (orientation, capture
// time). Read by walking the markers; every length is checked against the bytes, so a
// damaged or hostile file gives "not known" rather than a read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// EXIF DateTimeOriginal ("YYYY:MM:DD HH:MM:SS", local time) and SubSecTimeOriginal.
struct JpegCaptureTime {
    bool present = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // SubSecTimeOriginal's digits as written ("50" is half a second, "6" six tenths);
    // empty when there is none. Compare as a decimal fraction, not as a number.
    std::string subSecondDigits;
};

enum class JpegProcess {
    Unknown,     // no frame header found
    Baseline,    // SOF0
    Extended,    // SOF1: extended sequential Huffman
    Progressive, // SOF2
    Lossless,    // SOF3
    Arithmetic,  // SOF9 to SOF11
    Other,       // hierarchical and other frame types
};

struct JpegInfo {
    bool isJpeg = false;   // starts with SOI
    bool hasFrame = false; // a frame header was found and is whole
    JpegProcess process = JpegProcess::Unknown;
    int precision = 0;     // bits per sample
    uint32_t width = 0;    // as stored (before any orientation)
    uint32_t height = 0;
    int components = 0;    // 1 grayscale, 3 YCbCr/RGB, 4 CMYK/YCCK
    int orientation = 1;   // EXIF Orientation 1 to 8; 1 when absent or out of range
    JpegCaptureTime captureTime;
    uint64_t storedSize = 0; // the bytes looked at: the file's length
};

// Looks at the markers up to the first scan (or the end of the bytes).
JpegInfo ReadJpegInfo(std::span<const uint8_t> bytes);

// Whether the markers make a whole picture (CheckJpegStructure's `whole`): SOI, segments
// that libjpeg would read alike, nothing stray between them, each scan's entropy-coded
// data running to the next marker, and EOI. No pixel is decoded, so damage inside the
// coded data (a bad Huffman code, a scan cut short that still ends in EOI) is not seen; a
// file cut anywhere, or with stray bytes between segments, is.
bool JpegIsWhole(std::span<const uint8_t> bytes);

// How many scans libjpeg would read before the end of the picture, counting no further
// than `mostToCount`: each SOS segment before EOI, the coded data after it skipped as
// libjpeg skips it (an 0xFF there is stuffed or a restart marker).
size_t CountJpegScans(std::span<const uint8_t> bytes, size_t mostToCount);

// The EXIF facts (orientation, capture time) from an APP1 segment's payload ("Exif\0\0"
// and the TIFF structure); anything else leaves `info` as it is.
void ReadJpegExif(std::span<const uint8_t> app1, JpegInfo& info);

// The same from a file, reading only as much of its start as the markers need (up to
// the first scan, at most a few hundred KiB). storedSize is the file's length. isJpeg is
// false when the file cannot be read.
JpegInfo ReadJpegInfoFromFile(const std::string& path);

// Width and height as the picture is meant to be seen: swapped for orientations 5 to 8.
inline uint32_t UprightWidth(const JpegInfo& info) {
    return info.orientation >= 5 ? info.height : info.width;
}
inline uint32_t UprightHeight(const JpegInfo& info) {
    return info.orientation >= 5 ? info.width : info.height;
}
