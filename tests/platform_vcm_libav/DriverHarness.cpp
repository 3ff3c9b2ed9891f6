/*
 * Runs a whole compression through a driver and gathers the stream format, the packets and their
 * key frame marks for a test. The calls go in the order open, encode for each frame, flush, close.
 * A failure is returned as text, so an empty error means success.
 */
#include "DriverHarness.h"

#include <cstring>

namespace {

// The same pixels with the rows in the other order and a negative height.
std::vector<uint8_t> TopDownRows(const TestFrame& frame) {
    std::vector<uint8_t> rows(frame.pixels.size());
    for (int y = 0; y < frame.height; ++y) {
        // Row y comes from row height - 1 - y: with three rows, 0 is taken from 2 and 1 stays.
        std::memcpy(rows.data() + frame.stride() * y,
                    frame.pixels.data() + frame.stride() * (frame.height - 1 - y), frame.stride());
    }
    return rows;
}

} // namespace

std::string FourccText(FOURCC code) {
    // The first character sits in the lowest byte.
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

Compressed CompressFrames(Compressor& driver, const std::vector<TestFrame>& frames,
                          const std::set<int>& forceKeyFrames, bool topDown, DWORD quality) {
    Compressed result;
    if (frames.empty())
        return {"no frames", {}, {}, {}};
    BITMAPINFOHEADER input = frames.front().header();
    // A negative height declares top-down rows, so the pixels must be turned to match.
    if (topDown)
        input.biHeight = -input.biHeight;

    CompressorSettings settings;
    settings.quality = quality;
    CompressorResult<StreamFormat> format = driver.open(input, settings);
    if (!format)
        return {std::string("open failed in ") + format.error().call, {}, {}, {}};
    result.format = format->bytes;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t> rows = topDown ? TopDownRows(frames[i]) : frames[i].pixels;
        const CompressorResult<EncodedFrame> encoded =
            driver.encode(rows.data(), rows.size(), forceKeyFrames.count(static_cast<int>(i)) != 0);
        if (!encoded) {
            result.error = std::string("encode failed in ") + encoded.error().call +
                           " at frame " + std::to_string(i);
            break;
        }
        result.packets.emplace_back(encoded->bytes.begin(), encoded->bytes.end());
        result.keyFrames.push_back(encoded->keyFrame);
    }
    // Flushing is skipped after a failed encode, which keeps the first error.
    if (result.error.empty() && !driver.flush())
        result.error = "flush failed";
    driver.close();
    return result;
}
