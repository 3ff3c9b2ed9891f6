// File times in the platform's form: 100-nanosecond intervals since 1 January 1601 UTC.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <ctime>

// Seconds between 1601-01-01 and the Unix epoch.
constexpr int64_t FileTimeEpochOffsetSeconds = 11644473600LL;

// A Unix time (seconds and nanoseconds) as a FILETIME; times before 1601 become 0.
FILETIME UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds);
uint64_t FileTimeToUint64(const FILETIME& time);
