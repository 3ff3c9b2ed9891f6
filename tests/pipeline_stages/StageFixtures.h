// Small fixtures for the stage tests: a scratch folder, and BMP files and frames built field
// by field.
#pragma once

#include "pipeline/FrameBitmap.h"
#include "platform/Types.h"
#include "support/TestTools.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A scratch folder whose path ends in '/', the form in which the stages take folders.
struct StageFolder {
    ScratchFolder scratch;
    std::string path = scratch.path() + '/';
};

inline size_t PaddedRow(long width, int bits) {
    return static_cast<size_t>(BitmapRowStride(width, static_cast<uint32_t>(bits)));
}

// A BMP file: file header, info header, `palette` entries, then `pixels` as given.
struct BmpLayout {
    LONG width = 1;
    LONG height = 1;
    WORD bitCount = 24;
    DWORD headerSize = 40;
    DWORD clrUsed = 0;
    DWORD compression = BI_RGB;
    DWORD sizeImage = 0;
    std::vector<uint32_t> palette;
    std::string pixels;
};

inline std::string MakeBmpFile(const BmpLayout& layout) {
    BITMAPINFOHEADER info{};
    info.biSize = layout.headerSize;
    info.biWidth = layout.width;
    info.biHeight = layout.height;
    info.biPlanes = 1;
    info.biBitCount = layout.bitCount;
    info.biCompression = layout.compression;
    info.biSizeImage = layout.sizeImage;
    info.biClrUsed = layout.clrUsed;
    std::string body(reinterpret_cast<const char*>(&info), sizeof info);
    if (layout.headerSize > 40 && layout.headerSize <= 124) { // up to the largest real header
        body.append(layout.headerSize - 40, '\0');
    }
    for (uint32_t entry : layout.palette) {
        body.append(reinterpret_cast<const char*>(&entry), 4);
    }
    body += layout.pixels;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(14 + body.size());
    file.bfOffBits = static_cast<DWORD>(14 + 40 + 4 * layout.palette.size());
    return std::string(reinterpret_cast<const char*>(&file), sizeof file) + body;
}

// A 24-bit frame whose every pixel byte (padding included) is `fill`.
inline std::unique_ptr<FrameBitmap> MakeFrame(LONG width, LONG height, BYTE fill = 0) {
    auto frame = std::make_unique<FrameBitmap>(FrameBitmap::Make(width, height));
    std::memset(frame->pixels(), fill, frame->pixelBytes());
    return frame;
}

inline std::unique_ptr<FrameBitmap> CopyFrame(const FrameBitmap& frame) {
    return std::make_unique<FrameBitmap>(frame);
}
