/*
 * Tests the version block from its bytes up to its place in a file. sampleBlock turns the
 * constants below into a block; the tests then check its raw layout, query it by path, damage
 * copies of it, and lastly store it in an ELF section and read it back. Each test builds its own
 * block, so none depends on another or on their order, and just the last one touches the disk.
 */
#include "platform/version/FileVersionInfo.h"
#include "platform/version/VersionBlockBuilder.h"

#include "ElfFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

constexpr VS_FIXEDFILEINFO kFixed{VS_FFI_SIGNATURE,
                                  VS_FFI_STRUCVERSION,
                                  VersionHigh(2, 7),
                                  VersionLow(1, 3),
                                  VersionHigh(2, 8),
                                  VersionLow(0, 0),
                                  VS_FFI_FILEFLAGSMASK,
                                  0,
                                  VOS_NT_WINDOWS32,
                                  VFT_APP,
                                  0,
                                  0,
                                  0};

// One value is empty, and one holds UTF-8 beyond ASCII: \xC2\xA9 becomes a single UTF-16 unit,
// while the four bytes \xF0\x9F\x8E\x9E are U+1F39E and need the surrogate pair D83C DF9E.
const VersionString kStrings[] = {
    {"FileVersion", "2.07.1.3"},
    {"Comments", ""},
    {"LegalCopyright", "Copyright \xC2\xA9 Someone \xF0\x9F\x8E\x9E"},
};
const VersionStringTable kTables[] = {{"080904b0", kStrings}};
const DWORD kTranslations[] = {0x04b00809u};

std::vector<BYTE> sampleBlock() {
    return BuildVersionBlock({kFixed, kTables, kTranslations});
}

// Puts the low byte first, so the bytes 34 00 give 0x0034, which is 52. The caller must make sure
// that at + 1 lies inside the block, as the index is not checked.
WORD read16(const std::vector<BYTE>& block, size_t at) {
    return static_cast<WORD>(block[at] | (block[at + 1] << 8));
}

std::string text(const std::vector<BYTE>& block, const char* path) {
    std::string value = "<none>";
    if (!VerQueryValueA(block.data(), path, value)) {
        return "<none>";
    }
    return value;
}

TEST(VersionBlockBuilder, LayoutOfTheRoot) {
    const std::vector<BYTE> block = sampleBlock();
    // 92 is 40 bytes of header and key plus the 52 of VS_FIXEDFILEINFO. It must hold before the
    // reads below, and it also keeps size() - 4 from wrapping.
    ASSERT_GE(block.size(), 92u);
    EXPECT_EQ(block.size() % 4, 0u);
    // The root's length leaves out the padding at the end, at most 3 bytes, so it lies above size
    // - 4 and goes up to size.
    EXPECT_LE(read16(block, 0), block.size());
    EXPECT_GT(read16(block, 0), block.size() - 4) << "only the final padding lies outside";
    EXPECT_EQ(read16(block, 2), sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(read16(block, 4), 0) << "binary value";
    // The key starts right after three header words, at offset 6, in UTF-16, so its first unit is
    // 'V'.
    EXPECT_EQ(read16(block, 6), 'V');
    // 6 header bytes + 16 UTF-16 units of "VS_VERSION_INFO\0" = 38, padded to 40.
    DWORD signature = 0;
    std::memcpy(&signature, block.data() + 40, 4);
    EXPECT_EQ(signature, VS_FFI_SIGNATURE);
}

TEST(VerQueryValue, FixedPartAndTranslation) {
    const std::vector<BYTE> block = sampleBlock();
    const void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    // Major and minor share one DWORD: 2 and 7 give 0x00020007, and the lower pair 1 and 3 gives
    // 0x00010003.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00020007u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00010003u);
    EXPECT_EQ(fixed.dwFileOS, VOS_NT_WINDOWS32);

    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation = 0;
    std::memcpy(&translation, value, 4);
    EXPECT_EQ(translation, 0x04b00809u);
}

TEST(VerQueryValue, StringValuesByPathWithoutRegardToCase) {
    const std::vector<BYTE> block = sampleBlock();
    EXPECT_EQ(text(block, "\\StringFileInfo\\080904b0\\FileVersion"), "2.07.1.3");
    EXPECT_EQ(text(block, "\\StringFileInfo\\080904B0\\FileVersion"), "2.07.1.3");
    EXPECT_EQ(text(block, "\\stringfileinfo\\080904B0\\FILEVERSION"), "2.07.1.3");
    EXPECT_EQ(text(block, "\\StringFileInfo\\080904B0\\Comments"), "");
    EXPECT_EQ(text(block, "\\StringFileInfo\\080904B0\\LegalCopyright"),
              "Copyright \xC2\xA9 Someone \xF0\x9F\x8E\x9E");

    const void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(
        VerQueryValueA(block.data(), "\\StringFileInfo\\080904B0\\FileVersion", &value, &length));
    EXPECT_EQ(length, 9u) << "UTF-16 units with the terminator";
}

TEST(VerQueryValue, PathsThatNameNoString) {
    const std::vector<BYTE> block = sampleBlock();
    // Wrong code page, wrong language, misspelt key, a step below a string, then nodes that hold
    // no text of their own, the root with its binary value, an unknown name, and "File", which
    // must not match as the start of "FileVersion".
    for (const char* path :
         {"\\StringFileInfo\\080904E4\\FileVersion", "\\StringFileInfo\\040904B0\\FileVersion",
          "\\StringFileInfo\\080904B0\\FileVersoin",
          "\\StringFileInfo\\080904B0\\FileVersion\\More", "\\StringFileInfo\\080904B0",
          "\\StringFileInfo", "\\", "\\Nothing", "\\StringFileInfo\\080904B0\\File"}) {
        EXPECT_EQ(text(block, path), "<none>") << path;
    }
}

TEST(VerQueryValue, DamagedBlocksStayWithinTheirBytes) {
    const std::vector<BYTE> good = sampleBlock();
    const std::string path = "\\StringFileInfo\\080904B0\\LegalCopyright";
    // Every cut of the block, with the root claiming only what is left: no read past it
    // (AddressSanitizer builds would catch one), and no wrong answer.
    for (size_t size = 0; size + 4 <= good.size(); size += 2) {
        std::vector<BYTE> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        // At least two bytes stay, so that the root's length can be written even for size 0. The
        // length goes in low byte first: 300 is 0x012C, stored as 2C 01.
        cut.resize(std::max<size_t>(size, 2));
        cut[0] = static_cast<BYTE>(size & 0xFF);
        cut[1] = static_cast<BYTE>(size >> 8);
        const std::string value = text(cut, path.c_str());
        EXPECT_TRUE(value == "<none>" || value.rfind("Copyright", 0) == 0) << size;
    }
    // A String that claims more text than it holds is cut at its own end.
    std::vector<BYTE> longer = good;
    const std::u16string key = u"FileVersion";
    for (size_t at = 0; at + key.size() * 2 < longer.size(); at += 2) {
        if (std::memcmp(longer.data() + at, key.data(), key.size() * 2) == 0) {
            // Three words stand before the key: length, value length and type, so the value length
            // is 4 bytes back. Setting its low byte turns 9 units into 255, far past the end of
            // this String.
            longer[at - 4] = 0xFF; // wValueLength of that String
            break;
        }
    }
    EXPECT_EQ(text(longer, "\\StringFileInfo\\080904B0\\FileVersion"), "2.07.1.3");
}

TEST(GetFileVersionInfo, ReadsTheBlockOfAnElfFile) {
    const std::string folder = MakeTestFolder("info");
    const std::vector<BYTE> block = sampleBlock();
    const std::string path = folder + "/with.elf";
    WriteFileBytes(path, MakeElfFile(ElfSectionFixture{VersionSectionName, block}));
    // Starts as 77 so that the check for 0 proves the call wrote to it.
    DWORD handle = 77;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(size, block.size());
    std::vector<BYTE> read(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, read.data()));
    EXPECT_EQ(read, block);
    // The root is longer than size - 4, so a buffer of size - 8 can't hold it and the call must
    // refuse.
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 8, read.data()))
        << "too small for the root";

    const std::string without = folder + "/without.elf";
    WriteFileBytes(without, MakeElfFile(std::nullopt));
    EXPECT_EQ(GetFileVersionInfoSizeA(without.c_str(), nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA("/bin/true", nullptr), 0u);

    const std::string garbage = folder + "/garbage.elf";
    // The first word claims a root of 65535 bytes in a section of 4.
    WriteFileBytes(garbage, MakeElfFile(ElfSectionFixture{VersionSectionName, {0xFF, 0xFF, 0, 0}}));
    EXPECT_EQ(GetFileVersionInfoSizeA(garbage.c_str(), nullptr), 0u) << "root longer than section";
    std::filesystem::remove_all(folder);
}

} // namespace
