// One decoded picture: the BMP file without its 14-byte file header, in one block as long
// as the file (so the last 14 bytes are spare). biSizeImage is always filled in; pixels
// start at biSize + 4 * biClrUsed.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct FrameBitmap {
    BYTE* block = nullptr; // header at byte 0
    size_t blockSize = 0;  // the length of the BMP file it came from

    BITMAPINFOHEADER& header() const { return *reinterpret_cast<BITMAPINFOHEADER*>(block); }
    size_t pixelOffset() const {
        return static_cast<size_t>(header().biSize) + 4u * static_cast<size_t>(header().biClrUsed);
    }
    const BYTE* pixels() const { return block + pixelOffset(); }
};

// Loads a BMP file; nullptr when it cannot be read or its header announces more than the
// file holds. Palette bitmaps (256 colours or fewer) show "Must be 24 or 32 bit BMP file"
// and are still returned.
FrameBitmap* LoadFrameBitmap(const std::string& path);
void FreeFrameBitmap(FrameBitmap* bitmap); // nullptr is ignored

// Width times the number of rows. Rows are counted without their sign: a top-down bitmap
// has a negative height, and a wrapped product would make every frame measure as identical.
uint32_t FramePixelCount(const BITMAPINFOHEADER& header);

// A 24-bit copy of a bitmap of another depth (palette lookup for 8 bits and fewer, the
// fourth byte of 32 dropped), so it can go into a 24-bit stream; nullptr when the source
// cannot be expanded.
FrameBitmap* ExpandFrameBitmapTo24Bits(const FrameBitmap& source);
