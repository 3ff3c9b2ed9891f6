#include "resources/VersionResource.h"

#include "platform/version/VersionBlockBuilder.h"

#include <algorithm>
#include <array>

namespace {

constexpr VersionString kStrings[] = {
    {"Comments", ""},
    {"CompanyName", "Orvane Ltd."},
    {"FileDescription", "Kinoloom"},
    {"FileVersion", "1.05.0.0"},
    {"InternalName", "Kinoloom"},
    {"LegalCopyright", "Copyright (C) 2004-2026 Orvane Ltd."},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "Kinoloom.exe"},
    {"PrivateBuild", ""},
    {"ProductName", "Orvane Kinoloom"},
    {"ProductVersion", "1,05,0,0"},
    {"SpecialBuild", ""},
};

// English (United Kingdom), Unicode code page 1200.
constexpr VersionStringTable kTables[] = {{"080904b0", kStrings}};
constexpr DWORD kTranslations[] = {0x0809u | (0x04b0u << 16)};

constexpr VersionBlockParts kParts{
    {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, VersionHigh(1, 5), VersionLow(0, 0), VersionHigh(1, 5),
     VersionLow(0, 0), VS_FFI_FILEFLAGSMASK, 0, VOS_NT_WINDOWS32, VFT_APP, 0, 0, 0},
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
