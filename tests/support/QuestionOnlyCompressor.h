// A compressor for tests of the questions a dialog or a listing asks (describe, accepts,
// default quality, configure): it answers those as the test wants and cannot compress.
#pragma once

#include "platform/vcm/Compressor.h"

class QuestionOnlyCompressor : public Compressor {
public:
    bool intraOnly() const override { return true; }
    CompressorResult<StreamFormat> open(const BITMAPINFOHEADER&,
                                        const CompressorSettings&) override {
        return CompressorError{CompressorFailure::Unsupported, "open"};
    }
    CompressorResult<EncodedFrame> encode(const BYTE*, size_t, bool) override {
        return CompressorError{CompressorFailure::NotOpen, "encode"};
    }
    CompressorStatus flush() override { return Done{}; }
    void close() override {}
};
