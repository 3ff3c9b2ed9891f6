// The compressor behind every libavcodec entry: one instance compresses one stream.
#pragma once

#include "platform/vcm/Compressor.h"
#include "platform/vcm/libav/LibavEncoder.h"
#include "platform/vcm/libav/LibavEntries.h"

#include <memory>

class LibavCompressor : public Compressor {
public:
    // `dialog` shows the entry's options when asked to configure; without one, configure
    // answers that no dialog can be shown here.
    explicit LibavCompressor(const LibavEntry& entry, LibavConfigureDialog dialog = nullptr)
        : entry_(entry), dialog_(dialog) {}

    ICINFO describe() const override;
    std::optional<DWORD> defaultQuality() const override { return entry_.defaultQuality; }
    std::optional<DWORD> defaultKeyFrameRate() const override;
    bool intraOnly() const override { return !entry_.temporal; }

    CompressorStatus accepts(const BITMAPINFOHEADER& input) const override;
    CompressorResult<StreamFormat> open(const BITMAPINFOHEADER& input,
                                        const CompressorSettings& settings) override;
    CompressorResult<EncodedFrame> encode(const BYTE* pixels, size_t size, bool keyFrame) override;
    CompressorStatus flush() override;
    void close() override { encoder_.reset(); }

    bool configurable() const override { return entry_.configure != ConfigureOptions::None; }
    int configure(void* owner) override;

private:
    EncoderOptions optionsFor(const BITMAPINFOHEADER& input, DWORD quality) const;

    const LibavEntry& entry_;
    LibavConfigureDialog dialog_;
    std::unique_ptr<LibavEncoder> encoder_;
    bool bottomUp_ = true;
};

