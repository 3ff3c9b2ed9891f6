// The processor and memory layout, from the processor's own identification.
#include "platform/sysinfo/SystemInfo.h"

#include <cstdio>
#include <sched.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
// Where this is not defined, the #if tests below read it as 0 and leave the cpuid code out.
#define KL_HAVE_CPUID 1
#endif

namespace {

#if KL_HAVE_CPUID
struct CpuidLeaf1 {
    bool present = false;
    unsigned eax = 0, edx = 0;
};

CpuidLeaf1 cpuidLeaf1() {
    CpuidLeaf1 leaf;
    unsigned ebx = 0, ecx = 0;
    // __get_cpuid returns 0 when the processor does not offer the leaf; the registers then carry
    // no meaning, so callers must check `present`.
    leaf.present = __get_cpuid(1, &leaf.eax, &ebx, &ecx, &leaf.edx) != 0;
    return leaf;
}

unsigned cpuidExtendedEdx() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) == 0) {
        // With the extended leaf missing, 0 makes its feature bits read as absent.
        return 0;
    }
    return edx;
}
#endif

WORD architecture() {
#if defined(__x86_64__)
    return PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__i386__)
    return PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__aarch64__)
    return PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__arm__)
    return PROCESSOR_ARCHITECTURE_ARM;
#elif defined(__ia64__)
    return PROCESSOR_ARCHITECTURE_IA64;
#else
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
}

DWORD processorType() {
#if defined(__x86_64__)
    return PROCESSOR_AMD_X8664;
#elif defined(__i386__)
    return PROCESSOR_INTEL_PENTIUM;
#else
    return 0;
#endif
}

unsigned long readUnsignedFile(const char* path, unsigned long fallback) {
    unsigned long value = fallback;
    if (FILE* file = std::fopen(path, "r")) {
        if (std::fscanf(file, "%lu", &value) != 1) {
            // The fallback covers both a file that cannot be opened and one that does not start
            // with a number.
            value = fallback;
        }
        std::fclose(file);
    }
    return value;
}

} // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
    *info = SYSTEM_INFO{};
    long pageSize = sysconf(_SC_PAGESIZE);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    info->wProcessorArchitecture = architecture();
    // sysconf returns -1 on failure, which would become a huge unsigned value without these
    // fallbacks.
    info->dwPageSize = static_cast<DWORD>(pageSize > 0 ? pageSize : 4096);
    info->dwAllocationGranularity = info->dwPageSize;
    info->dwNumberOfProcessors = static_cast<DWORD>(online > 0 ? online : 1);
    info->dwProcessorType = processorType();

    // The lowest address the kernel lets a process map, and the top of user space.
    info->lpMinimumApplicationAddress =
        reinterpret_cast<void*>(readUnsignedFile("/proc/sys/vm/mmap_min_addr", 65536));
#if defined(__x86_64__)
    // With 4096-byte pages this is 0x800000000000 - 0x1000 - 1 = 0x7FFFFFFFEFFF: the last byte
    // before the final page of the 47-bit user half.
    info->lpMaximumApplicationAddress =
        reinterpret_cast<void*>((uintptr_t{1} << 47) - info->dwPageSize - 1);
#elif UINTPTR_MAX > 0xFFFFFFFFu
    info->lpMaximumApplicationAddress =
        reinterpret_cast<void*>((uintptr_t{1} << 48) - info->dwPageSize - 1);
#else
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0xBFFFFFFF});
#endif

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        // The mask has one bit per CPU, so the loop stops at its width: 64 CPUs, or 32 in a 32-bit
        // build. The shifted 1 must be a uintptr_t, as an int cannot be shifted that far. If the
        // affinity call fails the mask stays 0.
        for (unsigned cpu = 0; cpu < sizeof(uintptr_t) * 8; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                info->dwActiveProcessorMask |= uintptr_t{1} << cpu;
            }
        }
    }

#if KL_HAVE_CPUID
    CpuidLeaf1 leaf = cpuidLeaf1();
    if (leaf.present) {
        // For eax = 0x906EA: stepping 0xA, model 0xE, family 6, extended model 9, extended family
        // 0. The model becomes 0xE + 0x90 = 0x9E, so the level is 6 and the revision 0x9E0A.
        unsigned stepping = leaf.eax & 0xF;
        unsigned model = (leaf.eax >> 4) & 0xF;
        unsigned family = (leaf.eax >> 8) & 0xF;
        unsigned extendedModel = (leaf.eax >> 16) & 0xF;
        unsigned extendedFamily = (leaf.eax >> 20) & 0xFF;
        // The extended family counts only when the base field is full: 0x800F11 has family 0xF and
        // extended family 8, giving 15 + 8 = 23.
        if (family == 0xF) {
            family += extendedFamily;
        }
        // For other families the extended model is not part of the number and is left out.
        if (family == 0x6 || family >= 0xF) {
            model += extendedModel << 4;
        }
        info->wProcessorLevel = static_cast<WORD>(family);
        info->wProcessorRevision = static_cast<WORD>((model << 8) | stepping);
    }
#endif
}

// Asks the processor on each call and keeps nothing. The answers are the processor's capability
// bits, not whether the system has a feature switched on.
BOOL IsProcessorFeaturePresent(DWORD feature) {
#if KL_HAVE_CPUID
    CpuidLeaf1 leaf = cpuidLeaf1();
    switch (feature) {
    case PF_MMX_INSTRUCTIONS_AVAILABLE:
        return leaf.present && (leaf.edx & (1u << 23)) != 0;
    case PF_XMMI_INSTRUCTIONS_AVAILABLE:
        return leaf.present && (leaf.edx & (1u << 25)) != 0;
    case PF_3DNOW_INSTRUCTIONS_AVAILABLE:
        // This bit lives in the extended leaf, unlike the others; the unsigned 1u is needed to
        // reach bit 31.
        return (cpuidExtendedEdx() & (1u << 31)) != 0;
    case PF_RDTSC_INSTRUCTION_AVAILABLE:
        return leaf.present && (leaf.edx & (1u << 4)) != 0;
    case PF_PAE_ENABLED:
        return leaf.present && (leaf.edx & (1u << 6)) != 0;
    default:
        return FALSE;
    }
#else
    (void)feature;
    return FALSE;
#endif
}
