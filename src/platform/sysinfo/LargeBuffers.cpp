#include "platform/sysinfo/LargeBuffers.h"

#include <malloc.h>

void MapLargeBuffersApart() {
    // A fixed threshold also ends the allocator's habit of raising it after a large free,
    // which would put the next frames back into the heaps.
    constexpr int Threshold = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, Threshold);
}
