/*
 * Checks that ReadElfSection returns a named section's exact bytes, and that it gives no result
 * for missing, foreign, damaged or oversized input. The test files come from MakeElfFile; the
 * damage cases then overwrite single header fields, locating them through the file's own section
 * table. Where the reason for a refusal matters, errno is compared as well.
 */
#include "platform/version/ElfSection.h"

#include "ElfFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <functional>

namespace {

class ElfSectionTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTestFolder("elf"); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // With the default name a second call replaces the first file, so a path returned earlier then
    // leads to the new content.
    std::string write(const std::vector<uint8_t>& bytes, const char* name = "f.elf") {
        const std::string path = folder_ + "/" + name;
        WriteFileBytes(path, bytes);
        return path;
    }

    std::string folder_;
};

const std::vector<uint8_t> kPayload{1, 2, 3, 4, 5, 6, 7, 8};

// Copies bytes because a field's address in the vector need not suit T. T must have the field's
// exact width, or neighbouring fields change too, and the offset must lie inside the file.
template <typename T> void patch(std::vector<uint8_t>& file, size_t at, T value) {
    std::memcpy(file.data() + at, &value, sizeof value);
}

uint64_t sectionTable(const std::vector<uint8_t>& file) {
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    return header.e_shoff;
}

// Offset of a field of section header `index`.
size_t field(const std::vector<uint8_t>& file, size_t index, size_t offset) {
    // Index 1 is the name table and 2 the section under test. In the damage test's file the table
    // starts at 88, so sh_size of section 2 lies at 88 + 2 * 64 + 32 = 248. This needs an intact
    // e_shoff.
    return static_cast<size_t>(sectionTable(file)) + index * sizeof(Elf64_Shdr) + offset;
}

TEST_F(ElfSectionTest, FindsTheNamedSection) {
    const std::string path = write(MakeElfFile(ElfSectionFixture{".kinoloom_version", kPayload}));
    const auto bytes = ReadElfSection(path, ".kinoloom_version", 1024);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, kPayload);
    // Reset so that the ENODATA checked below must come from this call.
    errno = 0;
    EXPECT_FALSE(ReadElfSection(path, ".kinoloom", 1024)) << "a prefix is another name";
    EXPECT_EQ(errno, ENODATA);
}

TEST_F(ElfSectionTest, RealProgramWithoutTheSection) {
    errno = 0;
    EXPECT_FALSE(ReadElfSection("/bin/true", ".kinoloom_version", 1 << 20));
    EXPECT_EQ(errno, ENODATA);
    EXPECT_TRUE(ReadElfSection("/bin/true", ".shstrtab", 1 << 20)) << "the reader does work on it";
}

TEST_F(ElfSectionTest, FilesThatAreNoElfFiles) {
    errno = 0;
    EXPECT_FALSE(ReadElfSection(folder_ + "/missing", ".x", 1024));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(ReadElfSection(write({'h', 'e', 'l', 'l', 'o'}), ".x", 1024));
    EXPECT_FALSE(ReadElfSection(write({}), ".x", 1024));
    EXPECT_FALSE(ReadElfSection(folder_, ".x", 1024)) << "a folder";
}

TEST_F(ElfSectionTest, DamagedFilesAreRefusedWithoutReadingOutside) {
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        Damage damage;
    };
    // Two rows aim at additions that wrap. A table offset of 2^64 - 9 plus 192 bytes of entries
    // comes to 183, and data offset 80 plus a size of 2^64 - 1 comes to 79; both sums look as if
    // they lay inside the 280-byte file.
    const Case cases[] = {
        {"32-bit class", [](auto& f) { f[EI_CLASS] = ELFCLASS32; }},
        {"big-endian", [](auto& f) { f[EI_DATA] = ELFDATA2MSB; }},
        {"bad magic", [](auto& f) { f[1] = 'X'; }},
        {"section table past the end",
         [](auto& f) { patch<uint64_t>(f, offsetof(Elf64_Ehdr, e_shoff), f.size() - 10); }},
        {"section table offset overflows",
         [](auto& f) { patch<uint64_t>(f, offsetof(Elf64_Ehdr, e_shoff), ~uint64_t{0} - 8); }},
        {"too many sections",
         [](auto& f) { patch<uint16_t>(f, offsetof(Elf64_Ehdr, e_shnum), 0xFFF0); }},
        {"small section entries",
         [](auto& f) { patch<uint16_t>(f, offsetof(Elf64_Ehdr, e_shentsize), 16); }},
        {"name table index out of range",
         [](auto& f) { patch<uint16_t>(f, offsetof(Elf64_Ehdr, e_shstrndx), 9); }},
        {"name table past the end",
         [](auto& f) { patch<uint64_t>(f, field(f, 1, offsetof(Elf64_Shdr, sh_size)), 1u << 30); }},
        {"section data past the end",
         [](auto& f) {
             // The data would begin exactly at the end of the file, leaving none of its 8 bytes
             // inside.
             patch<uint64_t>(f, field(f, 2, offsetof(Elf64_Shdr, sh_offset)), f.size());
         }},
        {"section size overflows",
         [](auto& f) {
             patch<uint64_t>(f, field(f, 2, offsetof(Elf64_Shdr, sh_size)), ~uint64_t{0});
         }},
        {"section without data",
         [](auto& f) {
             // A SHT_NOBITS section takes up no space in the file, so its offset and size describe
             // nothing that could be read.
             patch<uint32_t>(f, field(f, 2, offsetof(Elf64_Shdr, sh_type)), SHT_NOBITS);
         }},
        {"section name outside the name table",
         [](auto& f) { patch<uint32_t>(f, field(f, 2, offsetof(Elf64_Shdr, sh_name)), 5000); }},
        {"file cut short", [](auto& f) { f.resize(f.size() / 2); }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so a refusal comes from that one change alone. The same file
        // undamaged is accepted in the size test below.
        std::vector<uint8_t> file = MakeElfFile(ElfSectionFixture{".v", kPayload});
        c.damage(file);
        EXPECT_FALSE(ReadElfSection(write(file), ".v", 1024)) << c.what;
    }
}

TEST_F(ElfSectionTest, SectionLargerThanAllowedIsRefused) {
    const std::string path = write(MakeElfFile(ElfSectionFixture{".v", kPayload}));
    errno = 0;
    // The limit is inclusive: 7 refuses the 8-byte payload and 8 lets it through.
    EXPECT_FALSE(ReadElfSection(path, ".v", kPayload.size() - 1));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(ReadElfSection(path, ".v", kPayload.size()));
}

} // namespace
