// A compressor for tests: takes 24-bit BI_RGB frames and stores them as they come, and can
// be told to fault (a store to a page that allows no access) or to fail on a chosen frame.
#pragma once

#include "platform/vcm/Vcm.h"

#include <string>
#include <vector>

struct TestCompressorOptions {
    int faultOnCompress = 0;  // which encode (from 1) stores to a forbidden page; 0: none
    int failFromCompress = 0; // from which encode on it fails; 0: never
    // Calls are counted per instance: as a temporal compressor it runs as one instance, so
    // "the Nth encode" is the Nth frame. True: one instance per encoder thread.
    bool intraOnly = false;
};

// Takes every frame as it is; counts its own encode calls.
class TestCompressor : public Compressor {
public:
    explicit TestCompressor(TestCompressorOptions options) : options_(options) {}
    ICINFO describe() const override { return ICINFO{}; }
    bool intraOnly() const override { return options_.intraOnly; }
    CompressorStatus accepts(const BITMAPINFOHEADER& input) const override;
    CompressorResult<StreamFormat> open(const BITMAPINFOHEADER& input,
                                        const CompressorSettings& settings) override;
    CompressorResult<EncodedFrame> encode(const BYTE* pixels, size_t size, bool keyFrame) override;
    CompressorStatus flush() override { return Done{}; }
    void close() override {}

private:
    TestCompressorOptions options_;
    size_t frameBytes_ = 0;
    int compressCalls_ = 0;
};

// A store to a page mapped without access: a real SIGSEGV the sanitizers let through.
void StoreToForbiddenPage();

// Registers a TestCompressor under `handler` for as long as it lives. Each instance opened
// takes the options as they are at that moment.
class TestCompressorRegistration {
public:
    explicit TestCompressorRegistration(FOURCC handler, TestCompressorOptions initial = {},
                                        const std::u16string& name = u"");
    ~TestCompressorRegistration();
    TestCompressorRegistration(const TestCompressorRegistration&) = delete;
    TestCompressorRegistration& operator=(const TestCompressorRegistration&) = delete;

    TestCompressorOptions options;

private:
    FOURCC handler_;
};
