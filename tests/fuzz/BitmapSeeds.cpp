// The bitmap target's seeds: a bitmap of every depth the loader takes, bottom-up and
// top-down, with odd widths (row padding) and with colour tables shorter than their depth.
#include "fuzz/FuzzSeeds.h"
#include "pipeline/FrameBitmap.h"

#include <cstring>

namespace {

// The table and pixel data follow the two headers directly. For two table entries the pixels start
// at 14 + 40 + 4 * 2 = 62.
std::vector<uint8_t> bitmapFile(WORD bits, LONG width, LONG height, DWORD tableEntries) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = bits;
    info.biCompression = BI_RGB;
    // Computed from the header, so the size, depth and compression must be set first.
    info.biSizeImage = static_cast<DWORD>(BitmapImageBytes(info));
    info.biClrUsed = tableEntries;
    const size_t offset = sizeof(BITMAPFILEHEADER) + sizeof info + 4 * size_t{tableEntries};
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = static_cast<DWORD>(offset);
    file.bfSize = static_cast<DWORD>(offset + info.biSizeImage);
    std::vector<uint8_t> bytes(file.bfSize);
    std::memcpy(bytes.data(), &file, sizeof file);
    std::memcpy(bytes.data() + sizeof file, &info, sizeof info);
    for (size_t i = sizeof file + sizeof info; i < bytes.size(); ++i) {
        // Fills table and pixels alike, the same in each run. The shifted term keeps the bytes
        // from repeating every 256.
        bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
    }
    return bytes;
}

} // namespace

void MakeSeeds(FuzzSeeds& seeds) {
    struct Case {
        WORD bits;
        LONG width, height;
        DWORD table;
    };
    // A negative height means top-down rows. In the 4-bit case with 3 table entries, pixels start
    // at 66, where the byte is 66 * 37 + 8 = 2450, or 0x92 after truncation: its first index, 9,
    // lies past the table.
    const Case cases[] = {
        {1, 13, 5, 2},   {1, 9, -3, 0},  {4, 7, 4, 16},  {4, 5, 2, 3},   {8, 10, 10, 256},
        {8, 3, -6, 0},   {8, 6, 2, 7},   {16, 5, 3, 0},  {16, 4, -2, 0}, {24, 7, 3, 0},
        {24, 1, -1, 0},  {32, 3, 3, 0},  {32, 2, -4, 0},
    };
    for (const Case& c : cases) {
        seeds.Add("depth" + std::to_string(c.bits) + "-" + std::to_string(c.width) + "x" +
                      std::to_string(c.height) + ".bmp",
                  bitmapFile(c.bits, c.width, c.height, c.table));
    }
    // A frame's own file, as djpeg writes one.
    FrameBitmap frame = FrameBitmap::Make(11, 7);
    // Covers the row padding too: 11 pixels take 33 bytes, padded to 36, so 7 rows give 252 bytes
    // and the values don't wrap.
    for (size_t i = 0; i < frame.pixelBytes(); ++i) {
        frame.pixels()[i] = static_cast<BYTE>(i);
    }
    seeds.Add("frame-11x7.bmp", frame.BmpFile());
}
