/*
 * Finds out whether a compressor accepts a frame size by opening it for a query and offering an
 * uncompressed 24-bit frame header, without compressing anything. CompressorTakesSize makes that
 * query, and the other two public functions draw conclusions by repeating it with different sizes.
 * Each compressor opened here is closed again before the function returns.
 */
#include "pipeline/CompressorSizes.h"

#include "platform/BitmapLayout.h"
#include "platform/avifile/AviFile.h"
#include "platform/vcm/Vcm.h"

#include <string>

namespace {

BITMAPINFOHEADER bgrFrame(int width, int height) {
    BITMAPINFOHEADER frame{};
    frame.biSize = sizeof frame;
    frame.biWidth = width;
    frame.biHeight = height;
    frame.biPlanes = 1;
    frame.biBitCount = 24;
    frame.biCompression = BI_RGB;
    // Set last, because it is worked out from the fields above.
    frame.biSizeImage = static_cast<DWORD>(BitmapImageBytes(frame));
    return frame;
}

// The compressor's words for itself, "H.264 (x264)".
std::string nameOf(HIC compressor, FOURCC handler) {
    // Starts zeroed, so if the query fills in nothing the name stays empty and the four-character
    // code is used alone.
    ICINFO info{};
    ICGetInfo(compressor, &info, sizeof info);
    std::string name;
    for (const char16_t c : info.szDescription) {
        if (c == 0) {
            break;
        }
        name += c < 0x80 ? static_cast<char>(c) : '?';
    }
    const char code[5] = {static_cast<char>(handler & 0xff), static_cast<char>((handler >> 8) & 0xff),
                          static_cast<char>((handler >> 16) & 0xff),
                          static_cast<char>((handler >> 24) & 0xff), 0};
    return name.empty() ? std::string(code) : name + " (" + code + ")";
}

} // namespace

bool CompressorTakesSize(FOURCC handler, int width, int height) {
    if (handler == 0 || handler == comptypeDIB) {
        return true;
    }
    HIC compressor = ICOpen(ICTYPE_VIDEO, handler, ICMODE_QUERY);
    if (compressor == nullptr) {
        return true;
    }
    const BITMAPINFOHEADER frame = bgrFrame(width, height);
    const bool takes = ICCompressQuery(compressor, &frame, nullptr) == ICERR_OK;
    ICClose(compressor);
    return takes;
}

bool CompressorTakesEvenSidesOnly(FOURCC handler) {
    // Two probes tell parity from size: 641x481 must be refused and 642x482 taken. A compressor
    // that refuses both is not reported as needing even sides.
    return !CompressorTakesSize(handler, 641, 481) && CompressorTakesSize(handler, 642, 482);
}

std::string WhyCompressorRefusesSize(FOURCC handler, int width, int height) {
    // A height that follows the pictures is even: any even one asks the same of the width.
    const int asked = height > 0 ? height : 16;
    if (CompressorTakesSize(handler, width, asked)) {
        return {};
    }
    HIC compressor = ICOpen(ICTYPE_VIDEO, handler, ICMODE_QUERY);
    const std::string name = compressor != nullptr ? nameOf(compressor, handler) : "";
    if (compressor != nullptr) {
        ICClose(compressor);
    }
    const std::string size =
        std::to_string(width) + (height > 0 ? "x" + std::to_string(height) : std::string());
    const bool odd = width % 2 != 0 || asked % 2 != 0;
    // Rounding each odd side up by one shows the cause: if 1443x1071 is refused but 1444x1072 is
    // taken, oddness was the reason. Otherwise the size itself is blamed.
    if (odd && CompressorTakesSize(handler, width + width % 2, asked + asked % 2)) {
        return "the video size " + size + " has an odd side, and " + name +
               " takes only even widths and heights";
    }
    return "the video size " + size + " is larger than " + name + " takes";
}
