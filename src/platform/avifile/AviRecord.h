// The video's own record: what made it and what it holds, kept inside the file so that it
// travels with the video. Players skip it: it is a JUNK chunk in the header list, holding
// two slots. Each checkpoint writes the slot not written last, so a write cut short (a
// power cut in the middle of it) spoils at most one slot; a reader takes the slot whose
// frame count is the one the index holds, the other being the checkpoint before or after.
//
// A slot is text, "key=value" lines with the values %-escaped, after a small binary head
// with a checksum. The names of the pictures the video holds are not in the slot: they go
// into name blocks (JUNK chunks inside movi: "KLNM", a count and sorted 64-bit hashes of
// the names), which the slot lists. Blocks are merged as they grow, so a slot lists a few
// dozen at most however many runs added to the video.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The JUNK chunk's data: the tag, then the two slots.
constexpr char kRecordTag[16] = "Kinoloom record";
constexpr size_t kRecordSlotBytes = 8192;
constexpr size_t kRecordChunkBytes = sizeof kRecordTag + 2 * kRecordSlotBytes;
// A name block's data begins with this tag.
constexpr uint32_t kNameBlockTag = 0x4D4E4C4B; // "KLNM"

struct NameBlockRef {
    uint64_t offset = 0; // of the JUNK chunk header, from the start of the file
    uint32_t count = 0;  // hashes it holds
    uint32_t crc = 0;    // of its data after the tag and count
    bool operator==(const NameBlockRef&) const = default;
};

// One slot's contents.
struct VideoRecord {
    uint64_t sequence = 0; // higher is newer
    int64_t frames = 0;    // video frames the index held when it was written
    // What the program keeps about the run: settings that shape the video, the last
    // picture considered, the last picture kept. The avifile layer does not read them.
    std::map<std::string, std::string> fields;
    std::vector<NameBlockRef> nameBlocks;
    bool operator==(const VideoRecord&) const = default;
};

// The slot's bytes (exactly kRecordSlotBytes); nullopt when the record does not fit.
std::optional<std::vector<uint8_t>> EncodeRecordSlot(const VideoRecord& record);
// A slot's contents, or nullopt when it is empty or damaged (checksum, lengths, syntax).
std::optional<VideoRecord> DecodeRecordSlot(const uint8_t* data, size_t size);

// A name block's data (tag, count, hashes) and its checksum.
std::vector<uint8_t> EncodeNameBlock(const std::vector<uint64_t>& sortedHashes, uint32_t* crc);
// The hashes of a block's data, or nullopt when it is not one (tag, count, checksum).
std::optional<std::vector<uint64_t>> DecodeNameBlock(const uint8_t* data, size_t size,
                                                     const NameBlockRef& ref);

// The hash a name is held under (64-bit FNV-1a of its bytes).
uint64_t PictureNameHash(const std::string& name);

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
