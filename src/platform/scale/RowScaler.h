// Resampling 24-bit rows to another size while they are decoded: the rows of the source
// go in as strips, top to bottom, and the destination's rows are written as soon as the
// filter has what it needs, so the source is never held whole. One filter for every
// reduction or enlargement (Lanczos, its support widened with the reduction, so fine
// detail does not alias), rounded the same way on every run and thread: a picture scaled
// in one strip or in many, on any thread, gives the same bytes. The work is libswscale's,
// in the scaler module (ScaleModule.h), loaded when the first scaler is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Rows of 24-bit pixels: the top row and the distance to the next one down (negative for
// a bottom-up bitmap).
struct PixelRows {
    uint8_t* topRow = nullptr;
    ptrdiff_t step = 0;
};

struct ScaleSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

class RowScaler {
public:
    // A scaler from `from` to `to`, writing into `destination` (to.width x 3 bytes a row).
    // Nothing when the library cannot scale between these sizes.
    static std::optional<RowScaler> Make(ScaleSize from, ScaleSize to, PixelRows destination);

    RowScaler(RowScaler&&) noexcept;
    RowScaler& operator=(RowScaler&&) noexcept;
    ~RowScaler();

    // The next `count` source rows, the first at `first`, each `step` bytes after the one
    // above it. False when they do not follow on from the rows before or the library failed.
    bool Feed(const uint8_t* first, ptrdiff_t step, uint32_t count);

    uint32_t rowsIn() const { return rowsIn_; }
    uint32_t rowsOut() const { return rowsOut_; }
    // Every destination row written.
    bool finished() const { return rowsOut_ == to_.height; }

private:
    struct Context;
    RowScaler(std::unique_ptr<Context> context, ScaleSize from, ScaleSize to,
              PixelRows destination);

    std::unique_ptr<Context> context_;
    ScaleSize from_;
    ScaleSize to_;
    PixelRows destination_;
    uint32_t rowsIn_ = 0;
    uint32_t rowsOut_ = 0;
};

// A whole picture at once: `source` (from.width x from.height) into `destination`.
bool ScaleRows(const uint8_t* sourceTop, ptrdiff_t sourceStep, ScaleSize from,
               PixelRows destination, ScaleSize to);

// Empty when scaling works; else why not (the scaler module could not be loaded).
std::string ScalerUnavailable();
