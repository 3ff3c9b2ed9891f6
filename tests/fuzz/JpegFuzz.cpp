#include "fuzz/JpegFuzz.h"

#include "pipeline/DecodeBudget.h"
#include "platform/jpeg/JpegDecoder.h"

std::optional<LibjpegSize> LibjpegHeaderSize(std::span<const uint8_t> jpeg) {
    const JpegHeaderReading reading = ReadJpegHeader(jpeg);
    if (!reading.ok) {
        return std::nullopt;
    }
    return LibjpegSize{reading.header.outputWidth, reading.header.outputHeight};
}

bool DecodeIsBounded(std::span<const uint8_t> jpeg) {
    const JpegHeaderReading reading = ReadJpegHeader(jpeg);
    if (!reading.ok) {
        return true; // fails before any frame
    }
    const JpegHeader& header = reading.header;
    if (uint64_t{header.outputWidth} * header.outputHeight <= FuzzLargestPixels) {
        return true;
    }
    // Larger pictures only when the decoder refuses them before anything large is set
    // aside: too short for their blocks, or needing more than the memory limit.
    if (jpeg.size() < header.fewestFileBytes) {
        return true;
    }
    DecodeNeed need;
    need.fileBytes = jpeg.size();
    need.decoderBytes = header.libraryBytes;
    need.frameBytes = PictureFrameBytes(header.outputWidth, header.outputHeight,
                                        header.info.orientation >= 2);
    return DecodeNeedBytes(need) > FuzzMemoryLimitBytes;
}
