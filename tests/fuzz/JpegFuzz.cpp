#include "fuzz/JpegFuzz.h"

#include "platform/jpeg/JpegDecoder.h"

std::optional<LibjpegSize> LibjpegHeaderSize(std::span<const uint8_t> jpeg) {
    // Refusing every size ends the decode right after libjpeg has read the headers.
    LibjpegSize size;
    bool asked = false;
    const JpegRowsFor refuse = [&](uint32_t width, uint32_t height) {
        size = {width, height};
        asked = true;
        return JpegRows{};
    };
    DecodeJpegToBgr(jpeg, refuse, std::stop_token{});
    if (!asked) {
        return std::nullopt;
    }
    return size;
}

bool DecodeIsBounded(std::span<const uint8_t> jpeg) {
    const std::optional<LibjpegSize> size = LibjpegHeaderSize(jpeg);
    return !size || uint64_t{size->width} * size->height <= FuzzLargestPixels;
}
