#include "resources/VersionResource.h"

#include "platform/version/VersionBlockBuilder.h"

#include <algorithm>
#include <array>

namespace {

// The one version number, the project's (CMakeLists.txt), as the resource writes it:
// "1.05.0.0" and "1,05,0,0", the minor number with two digits.
constexpr WORD kVersion[4] = {KINOLOOM_VERSION_MAJOR, KINOLOOM_VERSION_MINOR,
                              KINOLOOM_VERSION_PATCH, KINOLOOM_VERSION_TWEAK};

constexpr std::array<char, 24> versionText(char separator) {
    std::array<char, 24> text{};
    size_t at = 0;
    for (size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            text[at++] = separator;
        }
        const unsigned value = kVersion[part];
        const unsigned digits = value >= 10000 ? 5
                                : value >= 1000 ? 4
                                : value >= 100  ? 3
                                : value >= 10 || part == 1 ? 2
                                                           : 1;
        for (unsigned d = digits; d > 0; --d) {
            unsigned power = 1;
            for (unsigned p = 1; p < d; ++p) {
                power *= 10;
            }
            text[at++] = static_cast<char>('0' + value / power % 10);
        }
    }
    return text;
}

constexpr std::array<char, 24> kFileVersion = versionText('.');
constexpr std::array<char, 24> kProductVersion = versionText(',');

constexpr VersionString kStrings[] = {
    {"Comments", ""},
    {"CompanyName", "Orvane Ltd."},
    {"FileDescription", "Kinoloom"},
    {"FileVersion", kFileVersion.data()},
    {"InternalName", "Kinoloom"},
    {"LegalCopyright", "Copyright (C) 2004-2026 Orvane Ltd."},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "Kinoloom.exe"},
    {"PrivateBuild", ""},
    {"ProductName", "Orvane Kinoloom"},
    {"ProductVersion", kProductVersion.data()},
    {"SpecialBuild", ""},
};

// English (United Kingdom), Unicode code page 1200.
constexpr VersionStringTable kTables[] = {{"080904b0", kStrings}};
constexpr DWORD kTranslations[] = {0x0809u | (0x04b0u << 16)};

constexpr VersionBlockParts kParts{
    {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, VersionHigh(kVersion[0], kVersion[1]),
     VersionLow(kVersion[2], kVersion[3]), VersionHigh(kVersion[0], kVersion[1]),
     VersionLow(kVersion[2], kVersion[3]), VS_FFI_FILEFLAGSMASK, 0, VOS_NT_WINDOWS32, VFT_APP, 0,
     0, 0},
    kTables,
    kTranslations,
};

constexpr size_t kBlockSize = BuildVersionBlock(kParts).size();
static_assert(kBlockSize > 0 && kBlockSize % 4 == 0);

constexpr std::array<BYTE, kBlockSize> makeBlock() {
    const std::vector<BYTE> bytes = BuildVersionBlock(kParts);
    std::array<BYTE, kBlockSize> block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// No sanitizer red zone may pad the section: readers take all of it as the block. (GCC
// leaves globals with a section of their own alone; clang must be told.)
#if defined(__clang__)
#define KL_NO_RED_ZONE no_sanitize("address")
#else
#define KL_NO_RED_ZONE
#endif

// Constant bytes in a section of their own; "used" and "retain" keep them even where
// nothing in the program reads the array itself.
__attribute__((section(KINOLOOM_VERSION_SECTION), used, retain, aligned(4),
               KL_NO_RED_ZONE)) constexpr std::array<BYTE, kBlockSize>
    kProgramVersionBlock = makeBlock();

} // namespace

std::span<const BYTE> ProgramVersionBlock() {
    return kProgramVersionBlock;
}
