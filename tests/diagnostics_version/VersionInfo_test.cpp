/*
 * Checks how version strings are read out of ELF files, first from files made on the spot, then
 * from the running program. The fixture tests build a version block, wrap it in an ELF file in a
 * folder of their own and look up keys through GetValueFromFile, which gives the stored text or a
 * failure text that repeats the key. The later tests compare the block linked into this test
 * program with the section in its file and check its strings, fixed part and translation. The last
 * test reads the built program from disk and is skipped when that is absent.
 */
#include "diagnostics/VersionInfo.h"

#include "platform/version/ElfSection.h"
#include "platform/version/FileVersionInfo.h"
#include "platform/version/VersionBlockBuilder.h"
#include "resources/VersionResource.h"

#include "ElfFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

constexpr VS_FIXEDFILEINFO kFixed{VS_FFI_SIGNATURE,
                                  VS_FFI_STRUCVERSION,
                                  VersionHigh(1, 5),
                                  0,
                                  VersionHigh(1, 5),
                                  0,
                                  VS_FFI_FILEFLAGSMASK,
                                  0,
                                  VOS_NT_WINDOWS32,
                                  VFT_APP,
                                  0,
                                  0,
                                  0};

class VersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTestFolder("info_" + std::to_string(counter_++)); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // An ELF file whose version block has one string table `table` holding `strings`.
    std::string fileWithTable(const char* table, std::span<const VersionString> strings,
                              DWORD translation) {
        // The path comes from the table name, so a second call with the same table in one test
        // writes to the same file. These arrays are local, so the block is built and written
        // before the function returns.
        const VersionStringTable tables[] = {{table, strings}};
        const DWORD translations[] = {translation};
        const std::string path = folder_ + "/" + table + ".elf";
        WriteFileBytes(path,
                       MakeElfFile(ElfSectionFixture{
                           VersionSectionName, BuildVersionBlock({kFixed, tables, translations})}));
        return path;
    }

    std::string value(const std::string& path, const std::string& key) {
        // A preset that no test expects: a lookup that leaves its output alone shows up as
        // "untouched" and can't pass for an empty value.
        std::string text = "untouched";
        VersionInfo().GetValueFromFile(path, key, text);
        return text;
    }

    // Static, because gtest makes a new fixture object for each test; a plain member would restart
    // at 0 and give every test the same folder name.
    static inline int counter_ = 0;
    std::string folder_;
};

const VersionString kStrings[] = {
    {"FileVersion", "3.01.0.0"},
    {"InternalName", "Fixture"},
    {"Comments", ""},
};

TEST_F(VersionInfoTest, UnicodeTableOfTheLanguage) {
    // The translation has the language in its low word and the code page in its high word, while
    // the table name puts the language first: 0x04b00809 belongs to "080904b0".
    const std::string path = fileWithTable("080904b0", kStrings, 0x04b00809);
    EXPECT_EQ(value(path, "FileVersion"), "3.01.0.0");
    EXPECT_EQ(value(path, "internalname"), "Fixture");
    // "Comments" is stored with an empty value, so the answer must be empty and not the failure
    // text.
    EXPECT_EQ(value(path, "Comments"), "");
}

TEST_F(VersionInfoTest, TableOfCodePage1252IsReadThroughTheSecondPath) {
    // 0x04e4 is 1252 and 0x04b0 is 1200. This file has no 080904b0 table, so the value can only
    // come from the 1252 one.
    const std::string path = fileWithTable("080904e4", kStrings, 0x04e40809);
    EXPECT_EQ(value(path, "FileVersion"), "3.01.0.0");
}

TEST_F(VersionInfoTest, FailureTextWhereNoValueIsFound) {
    // A sound block whose one table is for language 0409, so the keys exist but not under the
    // language that is looked up.
    const std::string american = fileWithTable("040904b0", kStrings, 0x04b00409);
    EXPECT_EQ(value(american, "FileVersion"), "Failure getting FileVersion") << "other language";
    EXPECT_EQ(value(american, "InternalName"), "Failure getting InternalName");

    const std::string ours = fileWithTable("080904b0", kStrings, 0x04b00809);
    EXPECT_EQ(value(ours, "FileVersoin"), "Failure getting FileVersoin") << "misspelt key";
    // Spelt correctly but not among kStrings, so it fails the same way as the misspelt key.
    EXPECT_EQ(value(ours, "LegalCopyright"), "Failure getting LegalCopyright");

    // Three more ways to have no block: an ELF file made without the section, a system program,
    // and a path where no file exists.
    const std::string without = folder_ + "/without.elf";
    WriteFileBytes(without, MakeElfFile(std::nullopt));
    EXPECT_EQ(value(without, "FileVersion"), "Failure getting FileVersion");
    EXPECT_EQ(value("/bin/true", "FileVersion"), "Failure getting FileVersion");
    EXPECT_EQ(value(folder_ + "/missing", "FileVersion"), "Failure getting FileVersion");
}

TEST_F(VersionInfoTest, LongValuesComeWhole) {
    // 2000 characters take 4000 bytes as UTF-16, so a short fixed buffer on the way would cut the
    // text and fail the comparison.
    const std::string longText(2000, 'L');
    const VersionString strings[] = {{"LegalCopyright", longText}};
    EXPECT_EQ(value(fileWithTable("080904b0", strings, 0x04b00809), "LegalCopyright"), longText);
}

// This test program reads its own version, so it carries the program's block.
TEST(ProgramVersionBlock, IsLinkedIntoTheProgramAndReadBackFromItsFile) {
    const auto section = ReadElfSection("/proc/self/exe", VersionSectionName, 1 << 20);
    ASSERT_TRUE(section) << "the block is not in this program's file";
    const std::span<const BYTE> block = ProgramVersionBlock();
    // With both end iterators given, std::equal also compares the lengths, so a section with extra
    // or missing bytes fails too.
    EXPECT_TRUE(std::equal(section->begin(), section->end(), block.begin(), block.end()));

    struct Case {
        const char* key;
        const char* value;
    };
    // FileVersion is written with dots and ProductVersion with commas; each must come back exactly
    // as stored, not rebuilt from the numbers of the fixed part.
    const Case cases[] = {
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
    VersionInfo info;
    for (const Case& c : cases) {
        // Declared inside the loop so that one key's value can't carry over to the next.
        std::string text;
        info.GetValue(c.key, text);
        EXPECT_EQ(text, c.value) << c.key;
    }
}

TEST(ProgramVersionBlock, FixedPartAndTranslation) {
    const std::span<const BYTE> block = ProgramVersionBlock();
    const void* value = nullptr;
    UINT length = 0;
    // ASSERT, because the memcpy below reads through value, which starts as null.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    // Plain numbers instead of the named constants, so a constant defined wrongly can't agree with
    // itself. In 0x00010005 the high word is 1 and the low word 5.
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010005u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010005u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0u);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x40004u);
    EXPECT_EQ(fixed.dwFileType, 1u);

    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    WORD pair[2];
    // Copied as two words, language first: the same four bytes read as one little-endian DWORD
    // give 0x04b00809.
    std::memcpy(pair, value, sizeof pair);
    EXPECT_EQ(pair[0], 0x0809);
    EXPECT_EQ(pair[1], 0x04b0);
}

TEST(ProgramVersionBlock, TheBuiltProgramCarriesIt) {
    const std::string program = KINOLOOM_BINARY_DIR "/bin/kinoloom";
    // The tests can be built without the program, which is then no failure.
    if (!std::filesystem::exists(program)) {
        GTEST_SKIP() << program << " is not built";
    }
    std::string text;
    VersionInfo().GetValueFromFile(program, "FileVersion", text);
    EXPECT_EQ(text, "1.05.0.0");
    VersionInfo().GetValueFromFile(program, "LegalCopyright", text);
    EXPECT_EQ(text, "Copyright (C) 2004-2026 Orvane Ltd.");
}

} // namespace
