// The decoder wrapper as a run uses it: the built-in decoder into a recycled frame, turned
// upright by the EXIF orientation, gray pictures expanded (and refused when asked).
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/JpegFuzz.h"
#include "pipeline/DecodePicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (!DecodeIsBounded(bytes)) {
        return -1; // not worth keeping in the corpus
    }
    const std::string& path = WriteFuzzInput(bytes);
    DecodeOptions options; // the run's defaults: built-in, upright, gray expanded, warned kept
    options.memoryLimitBytes = FuzzMemoryLimitBytes;
    options.timeLimitSeconds = FuzzTimeLimitSeconds;
    // A frame the run is done with, smaller than most pictures: both ways of reusing it.
    const DecodedPicture picture =
        DecodePicture(path, options, std::stop_token{}, FrameBitmap::Make(33, 17));
    FUZZ_CHECK(picture.result != DecodeResult::Stopped && picture.result != DecodeResult::Fault);
    if (picture.result == DecodeResult::Failed) {
        FUZZ_CHECK(!picture.reason.empty());
        FUZZ_CHECK(picture.frame.empty());
    } else {
        const FrameBitmap& frame = picture.frame;
        FUZZ_CHECK(!frame.empty() && frame.width() > 0 && frame.height() > 0);
        FUZZ_CHECK(frame.header().biBitCount == 24);
        FUZZ_CHECK(frame.stride() >= 3 * static_cast<size_t>(frame.width()) &&
                   frame.stride() % 4 == 0);
        FUZZ_CHECK(frame.pixelBytes() == frame.stride() * static_cast<size_t>(frame.height()));
        // The frame is libjpeg's size, turned for the orientation the wrapper applied.
        const std::optional<LibjpegSize> stored = LibjpegHeaderSize(bytes);
        FUZZ_CHECK(stored.has_value());
        const bool turned = picture.info.orientation >= 5;
        FUZZ_CHECK(static_cast<uint32_t>(frame.width()) == (turned ? stored->height : stored->width));
        FUZZ_CHECK(static_cast<uint32_t>(frame.height()) == (turned ? stored->width : stored->height));
    }

    if (picture.info.components == 1) {
        options.expandGrayscale = false;
        const DecodedPicture refused = DecodePicture(path, options, std::stop_token{});
        FUZZ_CHECK(refused.result == DecodeResult::Failed);
        FUZZ_CHECK(refused.failure == DecodeFailure::Grayscale);
    }
    return 0;
}
