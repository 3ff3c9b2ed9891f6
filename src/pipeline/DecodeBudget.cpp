#include "pipeline/DecodeBudget.h"

#include "pipeline/DecodeSteps.h"
#include "platform/BitmapLayout.h"
#include "platform/jpeg/JpegInfo.h"
#include "platform/sysinfo/PhysicalMemory.h"

uint64_t EstimatedDecodeBytes(const std::string& path, const DecodeOptions& options) {
    constexpr uint64_t DecoderRoom = 1 << 20;
    const JpegInfo info = ReadJpegInfoFromFile(path);
    const FitPlan plan = PlanFit(info, options);
    if (plan.fitting) {
        // A progressive picture keeps every coefficient of the picture as stored (two bytes
        // each, at most one set per channel) however small it decodes.
        const uint64_t coefficients =
            info.process == JpegProcess::Progressive
                ? uint64_t{info.width} * info.height * 2 * static_cast<uint64_t>(info.components)
                : 0;
        return FittedFrameBytes(plan, info, options.videoSize) + coefficients + info.storedSize +
               DecoderRoom;
    }
    const uint64_t width = options.followOrientation ? UprightWidth(info) : info.width;
    const uint64_t height = options.followOrientation ? UprightHeight(info) : info.height;
    return BitmapRowStride(static_cast<int64_t>(width), 24) * height + info.storedSize +
           DecoderRoom;
}

uint64_t DecodeBudget() {
    constexpr uint64_t Most = uint64_t{48} << 20;
    const uint64_t quarter = PhysicalMemoryBytes() / 4;
    return quarter > 0 && quarter < Most ? quarter : Most;
}
