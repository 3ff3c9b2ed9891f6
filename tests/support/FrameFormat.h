// The format of an uncompressed 24-bit BI_RGB frame: rows padded to 4 bytes, bottom-up for
// a positive height.
#pragma once

#include "platform/BitmapLayout.h"
#include "platform/Types.h"

inline BITMAPINFOHEADER Bgr24FrameFormat(LONG width, LONG height) {
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = BI_RGB;
    format.biSizeImage = static_cast<DWORD>(BitmapImageBytes(format));
    return format;
}
