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
