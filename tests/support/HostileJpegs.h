// JPEG files that claim more than they hold or hold more than is sane, made by byte edits
// or written from scratch, for the tests of what a picture may cost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> ReadFileBytesWhole(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The picture with its first frame header (SOFn) claiming another size.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height);

// The picture with a comment segment of length 0 ("FF FE 00 00") right after SOI: libjpeg
// reads its length and goes on; a marker walk that stops at a bad length sees nothing.
std::vector<uint8_t> WithEmptyCommentFirst(std::vector<uint8_t> jpeg);

// A legal progressive grayscale picture of side x side (a multiple of 8), flat gray: one DC
// scan, then `scans - 1` AC scans that change nothing (each codes every block as part of
// an end-of-band run). libjpeg decodes it without a warning, reading every scan over the
// whole picture.
std::vector<uint8_t> ManyScanJpeg(uint16_t side, int scans);
