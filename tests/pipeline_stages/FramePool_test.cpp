// Frames the run is done with go back to the pool for the next decode, and a frame shared
// by the encoder and the run goes back only once both have let go of it, as the same
// buffer, never a copy.
#include "pipeline/FramePool.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

TEST(FramePool, ASharedFrameGoesBackWhenItsLastHolderLetsGo) {
    auto pool = std::make_shared<FramePool>(uint64_t{1} << 20);
    FrameBitmap frame = FrameBitmap::Make(64, 48);
    const BYTE* const buffer = frame.pixels();

    std::shared_ptr<const FrameBitmap> run = ShareFrame(pool, std::move(frame));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->pixels(), buffer) << "shared where it was, not copied";
    std::shared_ptr<const FrameBitmap> encoder = run;
    run.reset();
    EXPECT_TRUE(pool->Take().empty()) << "still read by the encoder";

    // The last holder may be any thread.
    std::thread([held = std::move(encoder)]() mutable { held.reset(); }).join();
    const FrameBitmap back = pool->Take();
    EXPECT_EQ(back.pixels(), buffer);
    EXPECT_EQ(back.width(), 64);
    EXPECT_TRUE(pool->Take().empty()) << "given back once";
}

TEST(FramePool, AFrameThatOutlivesItsRunsPoolIsGivenBackSafely) {
    std::shared_ptr<const FrameBitmap> late;
    {
        auto pool = std::make_shared<FramePool>(uint64_t{1} << 20);
        late = ShareFrame(pool, FrameBitmap::Make(8, 8));
    } // the run lets go of its pool first: the frame keeps it alive until given back
    late.reset();
    EXPECT_EQ(ShareFrame(std::make_shared<FramePool>(0), FrameBitmap{}), nullptr)
        << "an empty frame is not shared";
}

TEST(FramePool, AFullPoolLetsFramesGo) {
    const FrameBitmap one = FrameBitmap::Make(64, 48);
    auto pool = std::make_shared<FramePool>(one.pixelBytes());
    pool->Give(FrameBitmap::Make(64, 48));
    pool->Give(FrameBitmap::Make(64, 48));
    EXPECT_FALSE(pool->Take().empty());
    EXPECT_TRUE(pool->Take().empty()) << "the second frame did not fit";
}

} // namespace

namespace {

// The files' buffers: one given back is the one taken next (its memory, not a new one),
// the writer's last hold gives it back from any thread, and the pool keeps no more
// buffers or bytes than it was told.
TEST(BytesPool, BuffersComeBackFromTheWriterAndTheBoundsHold) {
    auto pool = std::make_shared<BytesPool>(2, 1000);
    std::vector<uint8_t> first(400, 1);
    const uint8_t* where = first.data();
    auto lent = LendBytes(std::move(first), pool);
    std::thread writer([held = std::move(lent)]() mutable { held.reset(); });
    writer.join();
    std::vector<uint8_t> again = pool->Take();
    EXPECT_EQ(again.data(), where);
    EXPECT_TRUE(pool->Take().empty()) << "one buffer was given back";

    pool->Give(std::vector<uint8_t>(600));
    pool->Give(std::vector<uint8_t>(600)); // past the bytes
    pool->Give(std::move(again));
    pool->Give(std::vector<uint8_t>(10)); // past the buffers
    size_t kept = 0;
    while (kept < 10 && !pool->Take().empty())
        ++kept;
    EXPECT_EQ(kept, 2u);
}

} // namespace
