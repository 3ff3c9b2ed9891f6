/*
 * Checks how settings are read from an INI file and written to it through a SettingsSource, and
 * how in-memory overrides take part. Each fixture test starts with a scratch folder and no
 * settings file, stores text directly or through the write functions, and reads it back by key. A
 * read looks at the override first, then the file, then the key's default, and applies the same
 * text and number rules to what it finds. The last test checks the source the program itself
 * starts from.
 */
#include "settings/Config.h"
#include "settings/SettingsLocation.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void put(const std::string& content) { WriteTextFile(source_.path, content); }
    std::string content() const { return ReadTextFile(source_.path); }

    ScratchFolder scratch_;
    // Its initializer uses scratch_, so it must stay declared after it: members are initialised in
    // declaration order. The file does not exist until put or a write function creates it.
    SettingsSource source_{scratch_ / "kinoloom.ini", {}, true};
};

TEST_F(ConfigTest, WithoutAFileEveryKeyReadsItsDefault) {
    struct Case {
        const ConfigKey& key;
        const char* text;
        int number;
    };
    // The number column is the integer reading of the same default text: text that does not start
    // with a number, such as "builtin", gives 0.
    const Case cases[] = {
        {Config::JPGPath, "", 0},
        {Config::OutputPath, "", 0},
        {Config::JPGSuffix, "*.jpg;*.jpeg", 0},
        {Config::JPGSortOrder, "0", 0},
        {Config::KeepTempFiles, "0", 0},
        {Config::CreateLogFile, "0", 0},
        {Config::RememberCodec, "0", 0},
        {Config::AutoRun, "0", 0},
        {Config::DisplayFileName, "0", 0},
        {Config::FramesPerSec, "5", 5},
        {Config::StandardDeviation, "0", 0},
        {Config::MaxFiles, "32700", 32700},
        {Config::Verbose, "0", 0},
        {Config::Decoder, "builtin", 0},
        {Config::DecoderTimeLimit, "60", 60},
        {Config::FollowOrientation, "1", 1},
        {Config::KeepWarnedPictures, "1", 1},
        {Config::ExpandGrayscale, "1", 1},
        {Config::WriteSubtitles, "0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadConfigText(source_, c.key), c.text) << c.key.name;
        EXPECT_EQ(ReadConfigInt(source_, c.key), c.number) << c.key.name;
    }
    EXPECT_STREQ(ConfigSection, "Config");
    EXPECT_STREQ(CodecSection, "Codec");
    EXPECT_FALSE(fs::exists(source_.path)) << "reading creates no file";
}

TEST_F(ConfigTest, EmptyValuesReadAsTheDefault) {
    // FramesPerSec holds two blanks. They count as empty, so the key reads as 5 and not as the 0
    // that unreadable text gives.
    put("[Config]\nJPGSuffix=\nMaxFiles=\nFramesPerSec=  \nStandardDeviation=\n");
    EXPECT_EQ(ReadConfigText(source_, Config::JPGSuffix), "*.jpg;*.jpeg");
    EXPECT_EQ(ReadConfigInt(source_, Config::MaxFiles), 32700);
    EXPECT_EQ(ReadConfigInt(source_, Config::FramesPerSec), 5);
    EXPECT_EQ(ReadConfigText(source_, Config::StandardDeviation), "0");
}

TEST_F(ConfigTest, StoredValuesFollowTheReadingRules) {
    // The section and the first key are in lower case on purpose: names match whatever their case.
    put("[config]\nstandarddeviation=12.5\nJPGSortOrder=-2\nFramesPerSec=abc\nJPGPath=" +
        std::string(300, 'p') + "\nJPGSuffix=" + std::string(300, 's') + "\n");
    EXPECT_EQ(ReadConfigText(source_, Config::StandardDeviation), "12.5");
    // The integer reading stops at the point, so 12.5 gives 12, while the text reading above keeps
    // it whole.
    EXPECT_EQ(ReadConfigInt(source_, Config::StandardDeviation), 12);
    EXPECT_EQ(ReadConfigInt(source_, Config::JPGSortOrder), -2);
    // A value that is present but not a number reads as 0; the default 5 is for a missing or empty
    // value.
    EXPECT_EQ(ReadConfigInt(source_, Config::FramesPerSec), 0);
    EXPECT_EQ(ReadConfigText(source_, Config::JPGPath), std::string(300, 'p')) << "folders whole";
    // Text that is not a folder path is cut to 259 characters, so 41 of the 300 stored here are
    // dropped.
    EXPECT_EQ(ReadConfigText(source_, Config::JPGSuffix), std::string(259, 's'));
}

TEST_F(ConfigTest, WritesLandInTheirSections) {
    WriteConfigText(source_, Config::JPGPath, "/pictures/");
    WriteSetting(source_, CodecSection, "fccHandler", "0");
    // Writing an empty text keeps the key as a bare "MaxFiles=", which then reads as the default.
    WriteConfigText(source_, Config::MaxFiles, "");
    EXPECT_EQ(content(), "[Config]\nJPGPath=/pictures/\nMaxFiles=\n\n[Codec]\nfccHandler=0\n");
    // The stored 0 must win over the fallback 7, so a zero is not mistaken for a missing value.
    EXPECT_EQ(ReadSettingInt(source_, CodecSection, "fccHandler", 7), 0);
    EXPECT_EQ(ReadConfigInt(source_, Config::MaxFiles), 32700);
}

TEST_F(ConfigTest, OverridesWinWithTheSameRulesAndAreNeverWritten) {
    put("[Config]\nFramesPerSec=5\nJPGPath=/stored/\n");
    // An override is named "Section/Key", again in any case. Outer blanks go first and then the
    // quotes, so the second entry reads as /override/.
    source_.overrides = {
        {"Config/FramesPerSec", "12"},
        {"config/jpgpath", "  \"/override/\"  "},
        {"Config/StandardDeviation", "12.5"},
        {"Config/MaxFiles", ""},
        {"Config/OutputPath", std::string(300, 'o')},
        {"Config/JPGSuffix", std::string(300, 's')},
        {"Codec/fccHandler", "1145656899"},
    };
    EXPECT_EQ(ReadConfigInt(source_, Config::FramesPerSec), 12);
    EXPECT_EQ(ReadConfigText(source_, Config::JPGPath), "/override/");
    EXPECT_EQ(ReadConfigInt(source_, Config::StandardDeviation), 12);
    EXPECT_EQ(ReadConfigText(source_, Config::StandardDeviation), "12.5");
    EXPECT_EQ(ReadConfigInt(source_, Config::MaxFiles), 32700) << "empty: the default";
    EXPECT_EQ(ReadConfigText(source_, Config::OutputPath), std::string(300, 'o'));
    EXPECT_EQ(ReadConfigText(source_, Config::JPGSuffix), std::string(259, 's'));
    // The file has no [Codec] section and the fallback is 0, so this number can only come from the
    // override.
    EXPECT_EQ(ReadSettingInt(source_, CodecSection, "fccHandler", 0), 1145656899);

    // Writes pass the overrides by: FramesPerSec changes from 5 to 7 in its place, and AutoRun is
    // added at the end of its section.
    WriteConfigText(source_, Config::AutoRun, "1");
    WriteConfigText(source_, Config::FramesPerSec, "7");
    EXPECT_EQ(content(), "[Config]\nFramesPerSec=7\nJPGPath=/stored/\nAutoRun=1\n")
        << "only what was written reaches the file";
    EXPECT_EQ(ReadConfigInt(source_, Config::FramesPerSec), 12) << "the override still wins";
    EXPECT_EQ(ReadConfigInt(source_, Config::AutoRun), 1);
}

TEST(DefaultSettingsSource, IsTheProgramsSettingsFile) {
    const SettingsSource source = DefaultSettingsSource();
    EXPECT_EQ(source.path, SettingsFilePath());
    EXPECT_TRUE(source.overrides.empty());
    EXPECT_TRUE(source.persistCodecChoice);
}

} // namespace
