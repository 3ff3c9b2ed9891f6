// Copy mode's check of a picture: whether its own bytes can be a frame as they are, the
// parse-only path of a run that copies and measures nothing, and the reasons given. What
// copy mode takes as a frame must be SOI to EOI, and libjpeg must decode it.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/JpegFuzz.h"
#include "pipeline/CopiedFrames.h"
#include "platform/jpeg/JpegDecoder.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (!DecodeIsBounded(bytes)) {
        return -1;
    }
    const JpegInfo info = ReadJpegInfo(bytes);
    const JpegStructure structure = CheckJpegStructure(bytes);
    const bool whole = structure.whole;
    FUZZ_CHECK(JpegIsWhole(bytes) == whole);
    if (whole) {
        FUZZ_CHECK(structure.fault.empty());
        FUZZ_CHECK(structure.imageBytes >= 4 && structure.imageBytes + structure.trailingBytes == size);
        FUZZ_CHECK(data[0] == 0xFF && data[1] == 0xD8);
        FUZZ_CHECK(data[structure.imageBytes - 2] == 0xFF && data[structure.imageBytes - 1] == 0xD9);
    } else {
        FUZZ_CHECK(!structure.fault.empty());
    }
    const bool copyableAsStored = WhyNotCopiedAsStored(info, true).empty();
    FUZZ_CHECK(!copyableAsStored || WhyNotCopiedAsStored(info, false).empty());

    DecodeOptions options;
    options.memoryLimitBytes = FuzzMemoryLimitBytes;
    options.timeLimitSeconds = FuzzTimeLimitSeconds;
    options.keepJpegBytes = true;
    // As a run does once its first picture (decoded, so of a size that exists) set the size.
    options.parseCopyable = info.width > 0 && info.height > 0;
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
            } else if (uint64_t(at.width) * uint64_t(at.height) <= FuzzLargestPixels) {
                // A copied frame: the picture up to EOI, which libjpeg decodes at that size.
                const std::span<const uint8_t> frame = CopiedFrameBytes(picture);
                FUZZ_CHECK(frame.size() == structure.imageBytes);
                const JpegDecodeOutcome decoded = DecodeJpegToBgr(
                    frame, [](uint32_t width, uint32_t height) {
                        static std::vector<uint8_t> rows;
                        rows.resize(size_t{width} * 3 * height);
                        return JpegRows{rows.data(), static_cast<ptrdiff_t>(width) * 3};
                    },
                    std::stop_token{});
                FUZZ_CHECK(decoded.status == JpegDecodeStatus::Decoded);
                FUZZ_CHECK(static_cast<LONG>(decoded.width) == at.width &&
                           static_cast<LONG>(decoded.height) == at.height);
            }
            // At any other size the bytes are never the frame.
            FUZZ_CHECK(!WhyNotCopied(picture, follow, at.width + 1, at.height).empty());
        }
    }
    return 0;
}
