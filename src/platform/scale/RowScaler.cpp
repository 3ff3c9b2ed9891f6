#include "platform/scale/RowScaler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <limits>

namespace {

// Lanczos with full chroma both ways (the rows are RGB: nothing may be subsampled on the
// way), the accurate rounding and no dither, so the bytes do not depend on the slicing,
// the thread or the CPU's vector unit.
constexpr int ScaleFlags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT |
                           SWS_FULL_CHR_H_INP;

bool fitsInt(uint32_t side) {
    return side > 0 && side <= static_cast<uint32_t>(std::numeric_limits<int>::max() / 4);
}

} // namespace

struct RowScaler::Context {
    SwsContext* sws = nullptr;
    ~Context() { sws_freeContext(sws); }
};

RowScaler::RowScaler(std::unique_ptr<Context> context, ScaleSize from, ScaleSize to,
                     PixelRows destination)
    : context_(std::move(context)), from_(from), to_(to), destination_(destination) {}

RowScaler::RowScaler(RowScaler&&) noexcept = default;
RowScaler& RowScaler::operator=(RowScaler&&) noexcept = default;
RowScaler::~RowScaler() = default;

std::optional<RowScaler> RowScaler::Make(ScaleSize from, ScaleSize to, PixelRows destination) {
    if (!fitsInt(from.width) || !fitsInt(from.height) || !fitsInt(to.width) ||
        !fitsInt(to.height) || destination.topRow == nullptr) {
        return std::nullopt;
    }
    auto context = std::make_unique<Context>();
    context->sws = sws_alloc_context();
    if (context->sws == nullptr) {
        return std::nullopt;
    }
    SwsContext* sws = context->sws;
    const bool set =
        av_opt_set_int(sws, "srcw", from.width, 0) >= 0 &&
        av_opt_set_int(sws, "srch", from.height, 0) >= 0 &&
        av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGR24, 0) >= 0 &&
        av_opt_set_int(sws, "dstw", to.width, 0) >= 0 &&
        av_opt_set_int(sws, "dsth", to.height, 0) >= 0 &&
        av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGR24, 0) >= 0 &&
        av_opt_set_int(sws, "sws_flags", ScaleFlags, 0) >= 0 &&
        av_opt_set(sws, "sws_dither", "none", 0) >= 0 &&
        av_opt_set_int(sws, "threads", 1, 0) >= 0;
    if (!set || sws_init_context(sws, nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    return RowScaler(std::move(context), from, to, destination);
}

bool RowScaler::Feed(const uint8_t* first, ptrdiff_t step, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (context_ == nullptr || count > from_.height - rowsIn_ ||
        step > std::numeric_limits<int>::max() || step < std::numeric_limits<int>::min()) {
        return false;
    }
    const uint8_t* const source[4] = {first, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(step), 0, 0, 0};
    uint8_t* const target[4] = {destination_.topRow, nullptr, nullptr, nullptr};
    const int targetStride[4] = {static_cast<int>(destination_.step), 0, 0, 0};
    const int written = sws_scale(context_->sws, source, sourceStride, static_cast<int>(rowsIn_),
                                  static_cast<int>(count), target, targetStride);
    if (written < 0) {
        return false;
    }
    rowsIn_ += count;
    rowsOut_ += static_cast<uint32_t>(written);
    return true;
}

bool ScaleRows(const uint8_t* sourceTop, ptrdiff_t sourceStep, ScaleSize from,
               PixelRows destination, ScaleSize to) {
    std::optional<RowScaler> scaler = RowScaler::Make(from, to, destination);
    return scaler && scaler->Feed(sourceTop, sourceStep, from.height) && scaler->finished();
}
