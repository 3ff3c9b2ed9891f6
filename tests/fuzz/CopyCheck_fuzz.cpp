// Copy mode's check of a picture: whether its own bytes can be a frame as they are, the
// parse-only path of a run that copies and measures nothing, and the reasons given.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/JpegFuzz.h"
#include "pipeline/CopiedFrames.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (!DecodeIsBounded(bytes)) {
        return -1;
    }
    const JpegInfo info = ReadJpegInfo(bytes);
    const bool whole = JpegIsWhole(bytes);
    const bool copyableAsStored = WhyNotCopiedAsStored(info, true).empty();
    FUZZ_CHECK(!copyableAsStored || WhyNotCopiedAsStored(info, false).empty());

    DecodeOptions options;
    options.keepJpegBytes = true;
    options.parseCopyable = true;
    options.parseWidth = info.width;
    options.parseHeight = info.height;
    const DecodedPicture picture = DecodePicture(WriteFuzzInput(bytes), options, std::stop_token{});
    if (picture.parsedOnly) {
        FUZZ_CHECK(picture.result == DecodeResult::Decoded);
        FUZZ_CHECK(whole && copyableAsStored);
        FUZZ_CHECK(picture.frame.empty());
    }
    if (picture.result == DecodeResult::Decoded || picture.result == DecodeResult::DecodedWithWarning) {
        FUZZ_CHECK(std::equal(picture.jpegBytes.begin(), picture.jpegBytes.end(), bytes.begin(),
                              bytes.end()));
        const PictureSize at = SizeOfPicture(picture);
        FUZZ_CHECK(at.width > 0 && at.height > 0);
        for (const bool follow : {true, false}) {
            const std::string reason = WhyNotCopied(picture, follow, at.width, at.height);
            if (!reason.empty()) {
                FUZZ_CHECK(!ReencodedLine(reason).empty());
            }
            // At any other size the bytes are never the frame.
            FUZZ_CHECK(!WhyNotCopied(picture, follow, at.width + 1, at.height).empty());
        }
    }
    return 0;
}
