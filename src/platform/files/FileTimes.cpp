/*
 * Converts Unix times to 64-bit tick counts split over two 32-bit halves, and joins the halves
 * again to compare them.
 */
#include "platform/files/FileTimes.h"

#include "platform/files/DirectorySearch.h"

FILETIME UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds) {
    FILETIME result{0, 0};
    // Checked first, as a negative sum would turn into a huge unsigned count.
    if (seconds < -FileTimeEpochOffsetSeconds) {
        return result;
    }
    // Unix time 0 gives 116444736000000000 ticks; 250 nanoseconds add 2 more, the remainder being
    // dropped.
    const uint64_t ticks = static_cast<uint64_t>(seconds + FileTimeEpochOffsetSeconds) * 10000000u +
                           nanoseconds / 100u;
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

uint64_t FileTimeToUint64(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    const uint64_t x = FileTimeToUint64(*a);
    const uint64_t y = FileTimeToUint64(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
