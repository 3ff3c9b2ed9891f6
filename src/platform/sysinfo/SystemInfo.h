// Facts about this computer in the platform's own records: the system's version, the
// processor and memory layout, the current UTC time, the system folders, the disk drives
// with their kind and free space, and the processor's features.
//
// How the platform's notions map onto this system:
// - Version: major, minor and build are the first three numbers of the kernel release
//   ("6.1.0-18-amd64" gives 6, 1, 0); the platform id is VER_PLATFORM_WIN32_NT; the
//   service-pack text is the distribution's PRETTY_NAME from os-release.
// - Processor: type, level (family) and revision ((model << 8) | stepping) come from the
//   processor's own identification (cpuid); on processors without it they are 0.
//   The architecture is the one this program was built for, as the platform reports it
//   for the calling process.
// - Folders: the "Windows" folder is /usr (the installed system), the "system" folder is
//   the folder the C library was loaded from (its real path); the temporary folder is
//   $TMPDIR or /tmp, always with a trailing '/'.
// - Drives: every mounted file system in mount order, each device once (at its first
//   mount point, which is the drive's root); file systems that are not folders (a file
//   bind-mounted over another) are left out. Kinds: a disk file system on a block device is
//   fixed, or removable when the kernel marks the disk removable; iso9660/udf and /dev/sr*
//   are optical; network file systems and fuse.* are remote; tmpfs and ramfs are RAM; an
//   overlay (or similar union) file system mounted at "/" is the fixed system disk of a
//   container; loop devices and pseudo file systems (proc, sysfs, cgroup...) are unknown.
// - Free space: statvfs, in bytes, 64-bit.
// Calls that fail return FALSE (0) and leave errno as the last error.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// --- Version --------------------------------------------------------------------------

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize; // set by the caller: sizeof(OSVERSIONINFOA), 148
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128]; // zero-terminated; may be empty
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Fills `info` when its dwOSVersionInfoSize is at least 148; otherwise fails with EINVAL.
BOOL GetVersionExA(OSVERSIONINFOA* info);

// The pieces, for tests: the leading numbers of a kernel release (missing ones are 0)...
void ParseKernelRelease(std::string_view release, DWORD& major, DWORD& minor, DWORD& build);
// ...and PRETTY_NAME of an os-release text, unquoted (empty when absent).
std::string ParseOsReleasePrettyName(std::string_view osReleaseText);

// --- Processor and memory -------------------------------------------------------------

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

constexpr DWORD PROCESSOR_INTEL_386 = 386;
constexpr DWORD PROCESSOR_INTEL_486 = 486;
constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;
constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    uintptr_t dwActiveProcessorMask; // the CPUs this process may run on (the first 64)
    DWORD dwNumberOfProcessors;      // processors online
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity; // mmap's granularity: the page size
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

void GetSystemInfo(SYSTEM_INFO* info);

// How many processors this process may run on (its affinity, not the machine's count);
// at least 1.
int UsableProcessorCount();

constexpr DWORD PF_MMX_INSTRUCTIONS_AVAILABLE = 3;
constexpr DWORD PF_XMMI_INSTRUCTIONS_AVAILABLE = 6;
constexpr DWORD PF_3DNOW_INSTRUCTIONS_AVAILABLE = 7;
constexpr DWORD PF_RDTSC_INSTRUCTION_AVAILABLE = 8;
constexpr DWORD PF_PAE_ENABLED = 9;

// Non-zero when the processor has the feature; FALSE for features this layer does not know.
BOOL IsProcessorFeaturePresent(DWORD feature);

// --- Time -----------------------------------------------------------------------------

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;     // 1..12
    WORD wDayOfWeek; // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The current time in UTC.
void GetSystemTime(SYSTEMTIME* time);

// --- Folders --------------------------------------------------------------------------

std::string GetWindowsDirectory(); // "/usr"
std::string GetSystemDirectory();  // the C library's folder, e.g. "/usr/lib/x86_64-linux-gnu"
std::string GetTempPath();         // $TMPDIR or "/tmp", ending in '/'

// --- Drives ---------------------------------------------------------------------------

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

struct MountedDrive {
    std::string root;   // the mount point, e.g. "/" or "/work"
    std::string device; // as the mounts table names it, e.g. "/dev/sda1"
    std::string fileSystem;
    UINT driveType = DRIVE_UNKNOWN;
};

// What the classification asks of the live system; tests answer from a table.
struct DriveProbe {
    // Is the disk holding this block device ("/dev/sdb1") marked removable by the kernel?
    std::function<bool(const std::string& device)> isRemovable;
    // Is this mount point a folder (not a file bind-mounted over another)?
    std::function<bool(const std::string& mountPoint)> isFolder;
};

// The drives of a mounts table (the text of /proc/self/mounts), in its order, each device
// once; mount points have their octal escapes ("\040") decoded. Pure apart from `probe`.
std::vector<MountedDrive> ParseMountedDrives(std::string_view mountsText, const DriveProbe& probe);

// Kind of one mounted file system; `removable` is the probe's answer for its device.
UINT ClassifyDrive(const std::string& device, const std::string& fileSystem,
                   const std::string& mountPoint, bool removable);

// The live system's drives, from /proc/self/mounts and /sys.
std::vector<MountedDrive> ListMountedDrives();

// The kind of the drive whose root is `root`; DRIVE_NO_ROOT_DIR when no drive has it.
UINT GetDriveTypeA(const std::string& root);

// Free space of the file system holding `root`: what the caller may use, the total size,
// and all free bytes (including those reserved for the administrator).
BOOL GetDiskFreeSpaceExA(const std::string& root, uint64_t* freeBytesAvailableToCaller,
                         uint64_t* totalNumberOfBytes, uint64_t* totalNumberOfFreeBytes);
