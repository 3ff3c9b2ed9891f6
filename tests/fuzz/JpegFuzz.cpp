#include "fuzz/JpegFuzz.h"

#include "platform/jpeg/JpegDecoder.h"

std::optional<LibjpegSize> LibjpegHeaderSize(std::span<const uint8_t> jpeg) {
    const JpegHeaderReading reading = ReadJpegHeader(jpeg);
    if (!reading.ok) {
        return std::nullopt;
    }
    return LibjpegSize{reading.header.outputWidth, reading.header.outputHeight};
}

bool DecodeIsBounded(std::span<const uint8_t> jpeg) {
    const std::optional<LibjpegSize> size = LibjpegHeaderSize(jpeg);
    return !size || uint64_t{size->width} * size->height <= FuzzLargestPixels;
}
