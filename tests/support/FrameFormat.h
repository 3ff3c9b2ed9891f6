// The format of an uncompressed 24-bit BI_RGB frame: rows padded to 4 bytes, bottom-up for
// a positive height.
#pragma once

#include "platform/Types.h"

inline BITMAPINFOHEADER Bgr24FrameFormat(LONG width, LONG height) {
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~DWORD{3};
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = BI_RGB;
    format.biSizeImage = stride * static_cast<DWORD>(height < 0 ? -height : height);
    return format;
}
