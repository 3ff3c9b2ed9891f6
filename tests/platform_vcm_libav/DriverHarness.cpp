#include "DriverHarness.h"

#include <cstring>

namespace {

LPARAM Param(const void* pointer) {
    return reinterpret_cast<LPARAM>(pointer);
}

// The same pixels with the rows in the other order and a negative height.
std::vector<uint8_t> TopDownRows(const TestFrame& frame) {
    std::vector<uint8_t> rows(frame.pixels.size());
    for (int y = 0; y < frame.height; ++y) {
        std::memcpy(rows.data() + frame.stride() * y,
                    frame.pixels.data() + frame.stride() * (frame.height - 1 - y), frame.stride());
    }
    return rows;
}

} // namespace

std::string FourccText(FOURCC code) {
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

Compressed CompressFrames(CompressorDriver& driver, const std::vector<TestFrame>& frames,
                          const std::set<int>& forceKeyFrames, bool topDown, DWORD quality) {
    Compressed result;
    if (frames.empty())
        return {"no frames", {}, {}, {}};
    BITMAPINFOHEADER input = frames.front().header();
    if (topDown)
        input.biHeight = -input.biHeight;

    const LRESULT formatSize = driver.Message(ICM_COMPRESS_GET_FORMAT, Param(&input), 0);
    if (formatSize < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER))) {
        return {"GET_FORMAT size " + std::to_string(formatSize), {}, {}, {}};
    }
    result.format.assign(static_cast<size_t>(formatSize), 0);
    auto* output = reinterpret_cast<BITMAPINFOHEADER*>(result.format.data());
    if (driver.Message(ICM_COMPRESS_GET_FORMAT, Param(&input), Param(output)) != ICERR_OK) {
        return {"GET_FORMAT failed", {}, {}, {}};
    }
    const LRESULT largest = driver.Message(ICM_COMPRESS_GET_SIZE, Param(&input), Param(output));
    if (largest <= 0)
        return {"GET_SIZE failed", {}, {}, {}};
    if (driver.Message(ICM_COMPRESS_BEGIN, Param(&input), Param(output)) != ICERR_OK) {
        return {"BEGIN failed", {}, {}, {}};
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(largest));
    BITMAPINFOHEADER frameOutput = *output;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t> rows = topDown ? TopDownRows(frames[i]) : frames[i].pixels;
        DWORD flags = 0xFFFF;
        DWORD chunkId = 0;
        ICCOMPRESS compress{};
        compress.dwFlags = forceKeyFrames.count(static_cast<int>(i)) ? ICCOMPRESS_KEYFRAME : 0;
        compress.lpbiOutput = &frameOutput;
        compress.lpOutput = buffer.data();
        compress.lpbiInput = &input;
        compress.lpInput = rows.data();
        compress.lpckid = &chunkId;
        compress.lpdwFlags = &flags;
        compress.lFrameNum = static_cast<LONG>(i);
        compress.dwQuality = quality;
        const LRESULT answer = driver.Message(ICM_COMPRESS, Param(&compress), sizeof compress);
        if (answer != ICERR_OK) {
            result.error =
                "COMPRESS failed with " + std::to_string(answer) + " at frame " + std::to_string(i);
            break;
        }
        result.packets.emplace_back(buffer.begin(), buffer.begin() + frameOutput.biSizeImage);
        result.keyFrames.push_back(flags == 0x10);
        if (flags != 0x10 && flags != 0)
            result.error = "flags " + std::to_string(flags);
    }
    driver.Message(ICM_COMPRESS_END, 0, 0);
    return result;
}
