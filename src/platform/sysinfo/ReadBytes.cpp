#include "platform/sysinfo/ReadBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void GiveBackReadPages(std::span<const unsigned char> bytes, size_t readUpTo) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (readUpTo > bytes.size()) {
        readUpTo = bytes.size();
    }
    const auto begin = reinterpret_cast<uintptr_t>(bytes.data());
    // Only pages wholly inside the part read: the bytes around it may be others'.
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t end = (begin + readUpTo) / page * page;
    if (end > first) {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
}
