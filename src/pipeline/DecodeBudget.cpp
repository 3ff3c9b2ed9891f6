/*
 * Turns a memory setting, or the machine's own memory, into a byte limit for the run, and splits
 * that limit between decoding, encoding and reuse. It also adds up what one picture takes, and
 * AdmitPicture compares that sum with the limit and then reserves it. The functions hold no state,
 * so they can be called in any order.
 */
#include "pipeline/DecodeBudget.h"

#include "platform/BitmapLayout.h"
#include "platform/sysinfo/PhysicalMemory.h"
#include "settings/SettingsTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint64_t MB = uint64_t{1} << 20;
constexpr uint64_t GB = uint64_t{1} << 30;
// Used with every picture: the decoder's state, the run's bookkeeping.
constexpr uint64_t PictureRoom = MB;

// "512 MB", "2 GB", "4.1 GB": rounded up, so a need never reads as no more than the limit.
std::string sizeText(uint64_t bytes, bool roundUp) {
    char text[32];
    if (bytes < GB) {
        // One byte under 1 GB rounds up to "1024 MB", since the unit is chosen before rounding.
        const uint64_t megabytes = roundUp ? (bytes + MB - 1) / MB : bytes / MB;
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(megabytes));
        return text;
    }
    const double tenths = static_cast<double>(bytes) * 10.0 / static_cast<double>(GB);
    // Works in tenths: 2.05 GB is 20.5, so a need reads "2.1 GB" and a limit "2 GB".
    const double rounded = (roundUp ? std::ceil(tenths) : std::floor(tenths)) / 10.0;
    if (rounded == std::floor(rounded)) {
        std::snprintf(text, sizeof text, "%.0f GB", rounded);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", rounded);
    }
    return text;
}

} // namespace

uint64_t AutomaticMemoryLimitBytes(uint64_t physicalBytes, uint64_t controlGroupBytes) {
    uint64_t limit = physicalBytes / 4;
    // A quarter of 0 means the machine's memory is unknown, so the group's quarter then stands
    // alone. With 16 GB and a group limit of 8 GB, 2 GB wins over 4 GB.
    if (controlGroupBytes > 0 && (limit == 0 || controlGroupBytes / 4 < limit)) {
        limit = controlGroupBytes / 4;
    }
    const uint64_t smallest = static_cast<uint64_t>(SmallestMemoryLimitMB) * MB;
    return std::max(limit, smallest);
}

uint64_t RunMemoryLimitBytes(int memoryLimitMB) {
    // A positive setting is taken as it is; only the automatic limit is raised to the smallest.
    if (memoryLimitMB > 0) {
        return static_cast<uint64_t>(memoryLimitMB) * MB;
    }
    return AutomaticMemoryLimitBytes(PhysicalMemoryBytes(), ControlGroupMemoryLimitBytes());
}

MemoryShares ShareMemoryLimit(uint64_t limitBytes) {
    if (limitBytes == 0) {
        limitBytes = RunMemoryLimitBytes(0);
    }
    MemoryShares shares;
    shares.encoding = limitBytes / 4;
    shares.reuse = limitBytes / 4;
    // Decoding takes the remainder, so the three shares add up to exactly the limit: 7 bytes split
    // into 1, 1 and 5.
    shares.decoding = limitBytes - shares.encoding - shares.reuse;
    return shares;
}

uint64_t FrameBytes(uint32_t width, uint32_t height) {
    return BitmapRowStride(static_cast<int64_t>(width), 24) * height;
}

uint64_t PictureFrameBytes(uint32_t width, uint32_t height, bool turned) {
    // The turned frame has the other side's row padding.
    return FrameBytes(width, height) + (turned ? FrameBytes(height, width) : 0);
}

uint64_t DecodeNeedBytes(const DecodeNeed& need) {
    return need.fileBytes + need.decoderBytes + need.frameBytes + PictureRoom;
}

std::string MoreThanTheLimitText(uint64_t needBytes, uint64_t limitBytes) {
    return "The picture needs " + sizeText(needBytes, true) + ", more than the " +
           sizeText(limitBytes, false) + " the run may use.";
}
