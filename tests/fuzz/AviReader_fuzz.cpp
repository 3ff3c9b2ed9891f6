// The reader of our AVI files, which a run that adds pictures trusts with the video: any
// bytes at all may lie under the name. What it accepts adds up (the record matches the
// index, every offset lies inside the video), and adding a frame to it gives a file that
// reads back with one frame more and the old video's bytes where they were.
#include "fuzz/AviMemory.h"
#include "fuzz/FuzzCheck.h"
#include "platform/avifile/AviReader.h"
#include "platform/avifile/AviWriter.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::unique_ptr<AviSource> source = MemorySource(data, size);
    const AviReadResult read = ReadAviFacts(*source);
    if (!read.ok()) {
        FUZZ_CHECK(!read.reason.empty());
        return 0;
    }
    const AviFileFacts& facts = read.facts;
    const AviStreamFacts& video = facts.streams.at(facts.videoStream);
    FUZZ_CHECK(facts.record.frames == video.length);
    FUZZ_CHECK(facts.videoEnd <= size && facts.parts >= 1);
    FUZZ_CHECK(facts.lastVideoChunk.offset + 8 + facts.lastVideoChunk.size <= facts.videoEnd);
    FUZZ_CHECK(std::is_sorted(facts.heldNames.begin(), facts.heldNames.end()));
    for (const AviStreamFacts& stream : facts.streams) {
        for (const AviSuperIndexEntry& entry : stream.superIndex)
            FUZZ_CHECK(entry.qwOffset + entry.dwSize <= facts.videoEnd);
    }
    // A last part cut back to its index is an added part of the video's.
    FUZZ_CHECK(!facts.overlongPart || (facts.overlongPart->movi >= facts.firstMoviStart &&
                                       facts.overlongPart->movi + 12 < facts.videoEnd &&
                                       facts.overlongPart->riff < facts.overlongPart->movi));
    if (video.length >= 0x7FFFFFF0 || facts.videoEnd > (size_t{1} << 28))
        return 0;

    std::vector<uint8_t> file(data, data + size);
    {
        AviWriter writer(std::make_unique<MemoryAviOutput>(&file));
        writer.openForAppend(facts, size);
        writer.noteFrame("added.jpg", {{"Kept.Name", "added.jpg"}});
        const uint8_t frame[16] = {1, 2, 3};
        const AviStatus wrote = writer.writeSample(facts.videoStream, video.length, frame,
                                                   sizeof frame, AVIIF_KEYFRAME);
        const int finished = writer.finish();
        if (!wrote || finished != 0)
            return 0; // the index is full, or the part would pass what a part may hold
    }
    // The old video's bytes where they were; only an overlong last part's two sizes now
    // end with its index.
    std::vector<uint8_t> expected(data, data + facts.videoEnd);
    if (const std::optional<AviOverlongPart> part = facts.overlongPart) {
        const auto put = [&expected](uint64_t at, uint64_t value) {
            for (int i = 0; i < 4; ++i)
                expected[at + i] = static_cast<uint8_t>(value >> (8 * i));
        };
        put(part->riff + 4, facts.videoEnd - part->riff - 8);
        put(part->movi + 4, facts.videoEnd - part->movi - 8);
    }
    FUZZ_CHECK(std::equal(expected.begin() + static_cast<std::ptrdiff_t>(facts.firstMoviStart),
                          expected.end(),
                          file.begin() + static_cast<std::ptrdiff_t>(facts.firstMoviStart)));
    const std::unique_ptr<AviSource> again = MemorySource(file.data(), file.size());
    const AviReadResult after = ReadAviFacts(*again);
    FUZZ_CHECK(after.ok());
    FUZZ_CHECK(after.facts.streams.at(after.facts.videoStream).length == video.length + 1);
    FUZZ_CHECK(std::binary_search(after.facts.heldNames.begin(), after.facts.heldNames.end(),
                                  PictureNameHash("added.jpg")));
    return 0;
}
