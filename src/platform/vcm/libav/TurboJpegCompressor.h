// Motion JPEG through libjpeg-turbo's own SIMD encoder, about four times libavcodec's
// mjpeg per core. It quantises with the very tables libavcodec's mjpeg writes at the same
// quality, and as libavcodec's, each frame gets Huffman tables made for it (the
// standard tables would make the frames about a fifth larger). Every frame is a baseline
// JPEG: every player reads it as mjpeg.
#pragma once

#include "platform/vcm/Compressor.h"
#include "platform/vcm/libav/LibavEntries.h"

#include <cstddef>
#include <memory>
#include <vector>

class TurboJpegCompressor : public Compressor {
public:
    // `entry` is the Motion JPEG entry: its names, code and quality scale.
    explicit TurboJpegCompressor(const LibavEntry& entry);
    ~TurboJpegCompressor() override;

    ICINFO describe() const override;
    std::optional<DWORD> defaultQuality() const override { return entry_.defaultQuality; }
    bool intraOnly() const override { return true; }

    CompressorStatus accepts(const BITMAPINFOHEADER& input) const override;
    CompressorResult<StreamFormat> open(const BITMAPINFOHEADER& input,
                                        const CompressorSettings& settings) override;
    CompressorResult<EncodedFrame> encode(const BYTE* pixels, size_t size, bool keyFrame) override;
    CompressorStatus flush() override { return Done{}; }
    void close() override;

    struct Jpeg; // the library's compressor and where its errors go

private:
    const LibavEntry& entry_;
    std::unique_ptr<Jpeg> jpeg_;
    std::vector<unsigned char> buffer_;
    int width_ = 0;
    int height_ = 0;
    bool bottomUp_ = true;
    bool planes_ = false; // the frames come as JpegPlanesCode planes, not BGR rows
};


// "Motion JPEG (pictures as they are)": the stream is Motion JPEG, and each picture's own
// JPEG bytes become its frame where they can (the run decides which); the others are
// compressed as baseline Motion JPEG at the chosen quality, as Motion JPEG does.
class CopiedJpegCompressor : public TurboJpegCompressor {
public:
    using TurboJpegCompressor::TurboJpegCompressor;
    ICINFO describe() const override;
    bool copiesPictures() const override { return true; }
};

// Its code in the list and in the settings file; its stream says MJPG.
inline constexpr FOURCC kCopiedJpegCode = mmioFOURCC('M', 'J', 'P', 'C');
