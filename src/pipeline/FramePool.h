// Frames the run is done with, kept for the next pictures to decode into, so the steady
// path of a run allocates no frame buffers. Bounded in bytes: what it keeps is memory the
// decode budget does not see.
#pragma once

#include "pipeline/FrameBitmap.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class FramePool {
public:
    explicit FramePool(uint64_t mostBytes) : mostBytes_(mostBytes) {}

    // A frame to decode into: one given back earlier, or an empty one.
    FrameBitmap Take() {
        std::lock_guard lock(mutex_);
        if (frames_.empty()) {
            return {};
        }
        FrameBitmap frame = std::move(frames_.back());
        frames_.pop_back();
        bytes_ -= frame.pixelBytes();
        return frame;
    }

    // Keeps `frame` for a later picture, unless the pool is full.
    void Give(FrameBitmap&& frame) {
        if (frame.empty()) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (bytes_ + frame.pixelBytes() <= mostBytes_) {
            bytes_ += frame.pixelBytes();
            frames_.push_back(std::move(frame));
        }
        frame = FrameBitmap{};
    }

private:
    const uint64_t mostBytes_;
    std::mutex mutex_;
    std::vector<FrameBitmap> frames_;
    uint64_t bytes_ = 0;
};

// The same for the buffers pictures' files are read into when their bytes are kept (a
// copying run): a buffer the writer is done with goes back for the next file, so copying
// camera-size pictures touches no fresh pages for each. At most `mostBuffers` buffers and
// `mostBytes` bytes are kept.
class BytesPool {
public:
    BytesPool(size_t mostBuffers, uint64_t mostBytes)
        : mostBuffers_(mostBuffers), mostBytes_(mostBytes) {}

    std::vector<uint8_t> Take() {
        std::lock_guard lock(mutex_);
        if (buffers_.empty()) {
            return {};
        }
        std::vector<uint8_t> buffer = std::move(buffers_.back());
        buffers_.pop_back();
        bytes_ -= buffer.capacity();
        return buffer;
    }

    void Give(std::vector<uint8_t>&& buffer) {
        std::lock_guard lock(mutex_);
        if (buffer.capacity() > 0 && buffers_.size() < mostBuffers_ &&
            bytes_ + buffer.capacity() <= mostBytes_) {
            bytes_ += buffer.capacity();
            buffers_.push_back(std::move(buffer));
        }
        buffer = std::vector<uint8_t>{};
    }

private:
    const size_t mostBuffers_;
    const uint64_t mostBytes_;
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> buffers_;
    uint64_t bytes_ = 0;
};

// Bytes lent out of a BytesPool to the writer: they go back when the writer lets go.
inline std::shared_ptr<const std::vector<uint8_t>> LendBytes(std::vector<uint8_t>&& bytes,
                                                             std::shared_ptr<BytesPool> pool) {
    auto* held = new std::vector<uint8_t>(std::move(bytes));
    return std::shared_ptr<const std::vector<uint8_t>>(held, [pool](const std::vector<uint8_t>* v) {
        auto* owned = const_cast<std::vector<uint8_t>*>(v);
        if (pool)
            pool->Give(std::move(*owned));
        delete owned;
    });
}

// A frame lent out of the pool: it goes back when its holder goes.
struct LentFrame {
    LentFrame(FrameBitmap&& lent, std::shared_ptr<FramePool> owner)
        : frame(std::move(lent)), pool(std::move(owner)) {}
    LentFrame(const LentFrame&) = delete;
    LentFrame& operator=(const LentFrame&) = delete;
    ~LentFrame() {
        if (pool)
            pool->Give(std::move(frame));
    }
    FrameBitmap frame;
    std::shared_ptr<FramePool> pool;
};

// A frame several stages read at once (the encoder, and the run measuring the next picture
// against it) without a copy: it goes back to `pool` when the last of them lets go, on
// whichever thread that is. Null for an empty frame.
inline std::shared_ptr<const FrameBitmap> ShareFrame(const std::shared_ptr<FramePool>& pool,
                                                     FrameBitmap&& frame) {
    if (frame.empty())
        return nullptr;
    auto lent = std::make_shared<LentFrame>(std::move(frame), pool);
    return {lent, &lent->frame};
}
