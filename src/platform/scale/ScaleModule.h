// What the program and its scaler module (kinoloom-scale.so, in the program's folder) hand
// each other: libswscale and the libavutil it links (with the hardware libraries Debian's
// libavutil pulls in: X11, VA-API, VDPAU, OpenCL) are mapped only by a run that scales.
// Plain C types only cross; the interface number and the size catch a module of another
// build.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned kScaleModuleInterface = 1;

struct ScaleModuleOps {
    // A scaler of 24-bit rows from one size to another; null when it cannot be made.
    void* (*create)(uint32_t fromWidth, uint32_t fromHeight, uint32_t toWidth,
                    uint32_t toHeight) = nullptr;
    // Feeds `count` source rows from `firstRow` on, writing the destination rows they
    // complete (the whole destination at `destinationTop`, `destinationStep` apart). How
    // many destination rows were written, or -1 when the library failed.
    int (*feed)(void* scaler, const uint8_t* first, ptrdiff_t step, uint32_t firstRow,
                uint32_t count, uint8_t* destinationTop, ptrdiff_t destinationStep) = nullptr;
    void (*destroy)(void* scaler) = nullptr;
};

inline constexpr const char* kScaleModuleFile = "kinoloom-scale.so";
inline constexpr const char* kScaleModuleEntry = "KinoloomScaler";

// The module's one export: fills `ops`. False when the interface or the size is not this
// build's.
using ScaleModuleEntryFunction = bool(unsigned interface, size_t opsSize, ScaleModuleOps* ops);
