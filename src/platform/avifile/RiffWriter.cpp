/*
 * Lays out RIFF data front to back through one buffer, which always holds the bytes that follow
 * pendingStart_ in the file. Appends either join the buffer or push it out together with their own
 * data, while patches go to the buffer or the file, depending on where their range lies. The first
 * failure sticks in error_ and turns later appends, patches and flushes into no-ops returning
 * false until rollBack() clears it.
 */
#include "platform/avifile/RiffWriter.h"

#include <cerrno>
#include <cstring>

namespace {
// Chunks at least this big are written straight from the caller's memory, together with
// what is buffered before them: one write per frame and no copy of it.
constexpr size_t kDirectWrite = 4 * 1024;

// Lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00.
void putU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

RiffWriter::RiffWriter(std::unique_ptr<AviOutput> output) : output_(std::move(output)) {
    // append() flushes before the buffer would outgrow this size, so it is not reallocated later.
    pending_.reserve(kRiffBufferSize);
}

bool RiffWriter::fail(int error) {
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
    return false;
}

// `pieces` must start with all of pending_ and `bytes` must be their total, because success
// empties the buffer. With pendingStart_ 1000, 200 bytes buffered and a 5000-byte frame, success
// moves pendingStart_ to 6200; a failure after 3000 bytes sets durableEnd_ to 4000 and leaves
// position() at 1200.
bool RiffWriter::writePieces(const iovec* pieces, int count, size_t bytes) {
    if (error_ != 0)
        return false;
    size_t written = 0;
    if (const int error = output_->writeAt(pendingStart_, pieces, count, &written)) {
        // What did reach the file counts; the rest stays buffered for rollBack().
        durableEnd_ = pendingStart_ + written;
        return fail(error);
    }
    pendingStart_ += bytes;
    durableEnd_ = pendingStart_;
    pending_.clear();
    return true;
}

bool RiffWriter::flush() {
    if (error_ != 0)
        return false;
    if (pending_.empty())
        return true;
    iovec piece{pending_.data(), pending_.size()};
    return writePieces(&piece, 1, pending_.size());
}

bool RiffWriter::sync() {
    if (!flush())
        return false;
    if (const int error = output_->sync())
        return fail(error);
    return true;
}

bool RiffWriter::append(const void* data, size_t size) {
    if (error_ != 0)
        return false;
    if (size >= kDirectWrite) {
        iovec pieces[2] = {{pending_.data(), pending_.size()}, {const_cast<void*>(data), size}};
        return writePieces(pieces, 2, pending_.size() + size);
    }
    // Only pieces below kDirectWrite get here, so one flush always makes enough room.
    if (pending_.size() + size > kRiffBufferSize && !flush())
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    pending_.insert(pending_.end(), bytes, bytes + size);
    return true;
}

bool RiffWriter::appendZeros(size_t size) {
    static const uint8_t zeros[4096] = {};
    while (size > 0) {
        // A full step reaches kDirectWrite and is written at once; 10000 zeros make two direct
        // writes and leave 1808 bytes buffered.
        const size_t step = size < sizeof zeros ? size : sizeof zeros;
        if (!append(zeros, step))
            return false;
        size -= step;
    }
    return true;
}

bool RiffWriter::appendChunk(FOURCC id, const void* data, size_t size) {
    uint8_t header[8];
    putU32(header, id);
    putU32(header + 4, static_cast<uint32_t>(size));
    if (!append(header, sizeof header))
        return false;
    // No data means a chunk of zeros: room reserved for a header written later.
    if (size > 0 && !(data != nullptr ? append(data, size) : appendZeros(size)))
        return false;
    // The size field leaves the pad out: 5 data bytes store size 5 but take 14 bytes in the file.
    static const uint8_t pad = 0;
    return (size & 1) == 0 || append(&pad, 1);
}

uint64_t RiffWriter::beginList(FOURCC list, FOURCC type) {
    const uint64_t start = position();
    uint8_t header[12];
    putU32(header, list);
    putU32(header + 4, 0);
    putU32(header + 8, type);
    // A failure here is not reported by the return value; it stays in error_ and makes the next
    // call fail.
    append(header, sizeof header);
    return start;
}

bool RiffWriter::endList(uint64_t start) {
    // With start 100 and position 500, the field at 104 gets 392: the type and contents, without
    // id and size.
    return patchU32(start + 4, static_cast<uint32_t>(position() - start - 8));
}

bool RiffWriter::patch(uint64_t offset, const void* data, size_t size) {
    if (error_ != 0)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (offset >= pendingStart_ && offset + size <= position()) {
        std::memcpy(pending_.data() + (offset - pendingStart_), bytes, size);
        return true;
    }
    // A range that straddles the buffer's start is flushed first, so that one write covers it;
    // otherwise buffered old bytes would later overwrite the patch.
    if (offset + size > pendingStart_ && !flush())
        return false;
    iovec piece{const_cast<uint8_t*>(bytes), size};
    size_t written = 0;
    if (const int error = output_->writeAt(offset, &piece, 1, &written))
        return fail(error);
    return true;
}

bool RiffWriter::patchU32(uint64_t offset, uint32_t value) {
    uint8_t bytes[4];
    putU32(bytes, value);
    return patch(offset, bytes, sizeof bytes);
}

bool RiffWriter::rollBack(uint64_t end) {
    // Cleared first, so that a failing truncate below records its own errno.
    error_ = 0;
    if (end >= pendingStart_ && end <= position()) {
        // What is still buffered was never confirmed on disk: cut the file where the
        // buffer starts and keep the buffered part up to `end`.
        pending_.resize(end - pendingStart_);
        durableEnd_ = pendingStart_;
        if (const int error = output_->truncate(pendingStart_))
            return fail(error);
        return true;
    }
    // `end` lies in the part already written, so nothing buffered survives.
    pending_.clear();
    pendingStart_ = durableEnd_ = end;
    if (const int error = output_->truncate(end))
        return fail(error);
    return true;
}

bool RiffWriter::close() {
    const bool flushed = flush();
    const int error = output_->close();
    // The output is closed even when the flush failed; true means no error was pending and both
    // steps succeeded.
    return flushed && (error == 0 || fail(error));
}

void RiffWriter::limitForTesting(uint64_t limit, int error) {
    output_ = limitOutput(std::move(output_), limit, error);
}
