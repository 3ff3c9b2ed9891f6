// Reads back what an AVI file of ours holds, so that a later run can add frames to it:
// the RIFF parts, the headers, the OpenDML super index of each stream, the last video
// chunk's index entry, the record and the names it lists. Nothing else of the video is
// read, so the cost does not grow with the frames (the names, 8 bytes a picture, aside).
//
// No length in the file is trusted: every size and offset is checked against the file
// and against the others before it is used, and a file that does not add up is refused
// with the reason, as a value.
#pragma once

#include "platform/avifile/AviLayout.h"
#include "platform/avifile/AviRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where the bytes come from: a file or, for tests, memory.
class AviSource {
public:
    virtual ~AviSource() = default;
    virtual uint64_t size() const = 0;
    // Exactly `size` bytes at `offset` into `out`; false when they are not all there.
    virtual bool read(uint64_t offset, void* out, size_t size) const = 0;
};

std::unique_ptr<AviSource> MemorySource(const uint8_t* data, size_t size);
// The file at `path`, read with pread; null with the errno in *error when it cannot be opened.
std::unique_ptr<AviSource> FileSource(const char* path, int* error);

struct AviStreamFacts {
    AviStreamHeader header{};
    std::vector<uint8_t> format; // strf
    FOURCC chunkId = 0;          // "00dc", "01tx" ...
    uint64_t strhOffset = 0;     // of the strh data
    uint64_t indxOffset = 0;     // of the indx chunk header
    uint32_t superIndexCapacity = 0;
    std::vector<AviSuperIndexEntry> superIndex;
    int64_t length = 0; // samples its indexes cover
};

// The last video chunk, as its index entry gives it.
struct AviChunkEntry {
    uint64_t offset = 0; // of the chunk header
    uint32_t size = 0;
    bool keyFrame = false;
};

// Where the sizes of a part to cut back are: its RIFF header and its movi list's.
struct AviOverlongPart {
    uint64_t riff = 0;
    uint64_t movi = 0;
};

struct AviFileFacts {
    uint64_t fileSize = 0;
    MainAviHeader main{};
    uint64_t avihOffset = 0; // of the avih data
    uint64_t odmlOffset = 0; // of the odml LIST header
    uint64_t recordOffset = 0; // of the record chunk header
    uint64_t firstMoviStart = 0;
    uint32_t parts = 0;      // RIFF parts
    uint64_t videoEnd = 0;   // where the last part ends: new parts start here
    // The last part claims bytes past what its indexes cover (a run killed after giving it
    // its size, before pointing the index there): it is to be cut back to `videoEnd`
    // before anything follows it. None when the parts end where their indexes do.
    std::optional<AviOverlongPart> overlongPart;
    std::vector<AviStreamFacts> streams;
    size_t videoStream = 0;
    AviChunkEntry lastVideoChunk;
    VideoRecord record;     // the slot that matches the index
    size_t recordSlot = 0;  // 0 or 1
    std::vector<uint64_t> heldNames; // sorted hashes of the names the video holds
    std::vector<std::vector<uint64_t>> blockNames; // each listed block's hashes, in order
};

enum class AviReadEnd {
    Read,
    NotAvi,        // not a RIFF AVI file at all
    NotOurs,       // an AVI file, not one this program made (no OpenDML index of ours)
    NoRecord,      // ours, made before videos carried their record
    Damaged,       // lengths or offsets that do not add up, a record that does not match
    ReadFailed,    // the system could not read it
};

struct AviReadResult {
    AviReadEnd end = AviReadEnd::Read;
    std::string reason; // in words, for the message
    AviFileFacts facts;
    bool ok() const { return end == AviReadEnd::Read; }
};

AviReadResult ReadAviFacts(const AviSource& source);
