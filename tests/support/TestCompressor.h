// A compressor for tests: takes 24-bit BI_RGB frames and stores them as they come, and can
// be told to fault (write through null) or to fail on a chosen frame.
#pragma once

#include "platform/vcm/Vcm.h"

#include <string>

struct TestCompressorOptions {
    int faultOnCompress = 0;  // which ICM_COMPRESS (from 1) writes through null; 0: none
    int failFromCompress = 0; // from which ICM_COMPRESS on it returns ICERR_ERROR; 0: never
};

// Answers ICM_COMPRESS_QUERY, _GET_FORMAT, _GET_SIZE, _BEGIN, _END, ICM_COMPRESS and
// ICM_SETQUALITY; everything else is unsupported. Counts its own ICM_COMPRESS calls.
class TestCompressor : public CompressorDriver {
public:
    explicit TestCompressor(TestCompressorOptions options) : options_(options) {}
    LRESULT Message(UINT message, LPARAM param1, LPARAM param2) override;

private:
    TestCompressorOptions options_;
    int compressCalls_ = 0;
};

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
