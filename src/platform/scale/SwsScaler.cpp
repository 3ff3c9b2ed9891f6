// The scaler module's code: libswscale behind the module's operations.
#include "platform/scale/ScaleModule.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <limits>
#include <type_traits>

namespace {

// Lanczos with full chroma both ways (the rows are RGB: nothing may be subsampled on the
// way), the accurate rounding and no dither, so the bytes do not depend on the slicing,
// the thread or the CPU's vector unit.
constexpr int ScaleFlags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT |
                           SWS_FULL_CHR_H_INP;

bool fitsInt(uint32_t side) {
    return side > 0 && side <= static_cast<uint32_t>(std::numeric_limits<int>::max() / 4);
}

bool fitsStride(ptrdiff_t step) {
    return step <= std::numeric_limits<int>::max() && step >= std::numeric_limits<int>::min();
}

void* create(uint32_t fromWidth, uint32_t fromHeight, uint32_t toWidth, uint32_t toHeight) {
    if (!fitsInt(fromWidth) || !fitsInt(fromHeight) || !fitsInt(toWidth) || !fitsInt(toHeight)) {
        return nullptr;
    }
    SwsContext* sws = sws_alloc_context();
    if (sws == nullptr) {
        return nullptr;
    }
    const bool set = av_opt_set_int(sws, "srcw", fromWidth, 0) >= 0 &&
                     av_opt_set_int(sws, "srch", fromHeight, 0) >= 0 &&
                     av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGR24, 0) >= 0 &&
                     av_opt_set_int(sws, "dstw", toWidth, 0) >= 0 &&
                     av_opt_set_int(sws, "dsth", toHeight, 0) >= 0 &&
                     av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGR24, 0) >= 0 &&
                     av_opt_set_int(sws, "sws_flags", ScaleFlags, 0) >= 0 &&
                     av_opt_set(sws, "sws_dither", "none", 0) >= 0 &&
                     av_opt_set_int(sws, "threads", 1, 0) >= 0;
    if (!set || sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    return sws;
}

int feed(void* scaler, const uint8_t* first, ptrdiff_t step, uint32_t firstRow, uint32_t count,
         uint8_t* destinationTop, ptrdiff_t destinationStep) {
    if (scaler == nullptr || !fitsStride(step) || !fitsStride(destinationStep) ||
        firstRow > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
        count > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
        return -1;
    }
    const uint8_t* const source[4] = {first, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(step), 0, 0, 0};
    uint8_t* const target[4] = {destinationTop, nullptr, nullptr, nullptr};
    const int targetStride[4] = {static_cast<int>(destinationStep), 0, 0, 0};
    const int written = sws_scale(static_cast<SwsContext*>(scaler), source, sourceStride,
                                  static_cast<int>(firstRow), static_cast<int>(count), target,
                                  targetStride);
    return written < 0 ? -1 : written;
}

void destroy(void* scaler) {
    sws_freeContext(static_cast<SwsContext*>(scaler));
}

} // namespace

// The one symbol the scaler module exports (and a test program that links the module's
// code in has).
extern "C" __attribute__((visibility("default"))) bool
KinoloomScaler(unsigned interface, size_t opsSize, ScaleModuleOps* ops) {
    if (interface != kScaleModuleInterface || opsSize != sizeof(ScaleModuleOps) || ops == nullptr) {
        return false;
    }
    ops->create = create;
    ops->feed = feed;
    ops->destroy = destroy;
    return true;
}

// The program checks the export's type against its own.
static_assert(std::is_same_v<decltype(KinoloomScaler), ScaleModuleEntryFunction>);
