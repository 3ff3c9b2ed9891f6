// Giving back the pages of a buffer that is read once, front to back, as the reading goes.
#pragma once

#include <cstddef>
#include <span>

// The whole pages of `bytes` before `readUpTo` go back to the system: they are never read
// again, so a picture's file held for its decode costs what is still to be read, not the
// whole file. Only for a private buffer of the caller's own (what the pages held reads as
// zeros afterwards).
void GiveBackReadPages(std::span<const unsigned char> bytes, size_t readUpTo);
