// Decodes compressed frames back with libavcodec's own decoders, as a player would from
// the stream format: the four-character code, the bit count and the private data.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

struct DecodedFrames {
    std::string error;                        // empty on success
    std::vector<std::vector<uint8_t>> frames; // packed BGR, top row first
};

// `format` is the output format with its private data after the header (biSize bytes).
DecodedFrames DecodePackets(const char* encoderName, const std::vector<uint8_t>& format,
                            const std::vector<std::vector<uint8_t>>& packets);
