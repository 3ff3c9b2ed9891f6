// Buffered RIFF chunk writing over an AviOutput. Small pieces collect in a buffer; a
// chunk of 4 KiB or more goes out in the same system call as whatever is buffered before
// it, straight from the caller's memory, so a frame costs one write and no copy. Every
// offset is 64-bit.
//
// A failed write leaves the buffer as it was; rollBack() drops everything after a given
// end (on disk and in the buffer), so the file can be finished after a failure.
#pragma once

#include "platform/Types.h"
#include "platform/avifile/AviOutput.h"

#include <cstdint>
#include <memory>
#include <vector>

class RiffWriter {
public:
    explicit RiffWriter(std::unique_ptr<AviOutput> output);

    uint64_t position() const { return pendingStart_ + pending_.size(); }
    // The errno of the first failure since the last rollBack(); 0 when there was none.
    int error() const { return error_; }
    // Where the bytes known to be in the file end: everything before was written, also
    // the part of a failed write that fitted.
    uint64_t durableEnd() const { return durableEnd_; }

    bool append(const void* data, size_t size);
    bool appendZeros(size_t size);
    // Identifier, size, data (zeros when null), and the pad byte that keeps the next chunk
    // at an even place.
    bool appendChunk(FOURCC id, const void* data, size_t size);
    // Starts a RIFF or LIST of `type`; returns the offset of its header.
    uint64_t beginList(FOURCC list, FOURCC type);
    // Patches the size of the list or chunk whose header is at `start` to end here.
    bool endList(uint64_t start);
    // Overwrites bytes already written (in the buffer or on disk).
    bool patch(uint64_t offset, const void* data, size_t size);
    bool patchU32(uint64_t offset, uint32_t value);
    bool flush();
    // Flushes and makes everything written durable (fdatasync).
    bool sync();
    // Writing goes on at `offset` of a file that already holds that much.
    void startAt(uint64_t offset) { pendingStart_ = durableEnd_ = offset; }
    // Drops everything after `end` and clears the failure, so finishing can go on.
    bool rollBack(uint64_t end);
    bool close();
    // Makes writes fail once they reach `limit` bytes into the file (tests only).
    void limitForTesting(uint64_t limit, int error);

private:
    bool writePieces(const iovec* pieces, int count, size_t bytes);
    // Keeps the first failure's errno (EIO when a call gave none) and answers false.
    bool fail(int error);

    std::unique_ptr<AviOutput> output_;
    std::vector<uint8_t> pending_;
    uint64_t pendingStart_ = 0;
    uint64_t durableEnd_ = 0;
    int error_ = 0;
};

constexpr size_t kRiffBufferSize = 1 << 20;
