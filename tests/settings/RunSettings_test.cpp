/*
 * Checks how stored settings text becomes a RunSettings value plus a list of warnings. Each test
 * puts text in an ini file inside its own scratch folder, or leaves the file out, then reads it
 * through ReadRunSettings and compares the fields. The tests cover defaults, accepted values,
 * refused values with their warnings, text length limits, and overrides that win over the file.
 * The source description is shared state within a test: what one step writes or sets there is
 * still in force at the next read.
 */
#include "platform/sysinfo/SystemInfo.h"
#include "settings/RunSettings.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for every test, so each begins with no ini file, no overrides
// and no codec request.
class RunSettingsTest : public ::testing::Test {
protected:
    // Puts the section header in front, so callers pass only key lines, each ending in its own
    // newline. A test that needs another section has to write the file itself.
    RunSettingsReading readFile(const std::string& configLines) {
        WriteTextFile(source_.path, "[Config]\n" + configLines);
        return ReadRunSettings(source_);
    }

    // Must stay declared before source_, whose initializer builds the ini path from this folder;
    // members are initialized in declaration order.
    ScratchFolder scratch_;
    SettingsSource source_{scratch_ / "kinoloom.ini", {}, true};
};

TEST_F(RunSettingsTest, WithoutAFileEverySettingIsItsDefault) {
    // Nothing has written the ini file yet, so this reads a path that does not exist, and that
    // must not count as a warning.
    const RunSettingsReading reading = ReadRunSettings(source_);
    const RunSettings& s = reading.settings;
    EXPECT_TRUE(reading.warnings.empty());
    EXPECT_EQ(s.pictureFolder, "");
    EXPECT_EQ(s.outputFolder, "");
    EXPECT_EQ(s.picturePatterns, (std::vector<std::string>{"*.jpg", "*.jpeg"}));
    EXPECT_EQ(s.order, PictureOrder::ModifiedTime);
    EXPECT_FALSE(s.keepTempFiles);
    EXPECT_FALSE(s.createLogFile);
    EXPECT_FALSE(s.rememberCodec);
    EXPECT_EQ(s.autoRun, 0);
    EXPECT_FALSE(s.displayFileName);
    EXPECT_EQ(s.framesPerSec, 5);
    EXPECT_EQ(s.difference, 0u);
    EXPECT_EQ(s.maxFiles, 32700u);
    EXPECT_FALSE(s.verbose);
    EXPECT_EQ(s.decoder, DecoderKind::Builtin);
    EXPECT_EQ(s.decoderTimeLimitSeconds, 60);
    // The default depends on the machine, so it is compared with the processor count; the next
    // check keeps it from being zero.
    EXPECT_EQ(s.jobs, UsableProcessorCount());
    EXPECT_GE(s.jobs, 1);
    EXPECT_TRUE(s.followOrientation);
    EXPECT_TRUE(s.keepWarnedPictures);
    EXPECT_TRUE(s.expandGrayscale);
    EXPECT_FALSE(s.writeSubtitles);
    EXPECT_EQ(s.logFilePath, "");
    EXPECT_FALSE(s.codec.has_value());
    EXPECT_FALSE(s.videoSize.has_value());
    EXPECT_FALSE(s.fitOtherSizes);
    EXPECT_EQ(s.fitMode, FitMode::Letterbox);
    EXPECT_EQ(s.videoFormat, VideoFormat::Avi);
    EXPECT_FALSE(s.appendPictures);
    EXPECT_EQ(s.memoryLimitMB, 0);
}

TEST_F(RunSettingsTest, TheVideosOwnSettingsAreTaken) {
    // The size is written with a capital X on purpose: the separator is accepted in either case.
    const RunSettingsReading reading =
        readFile("VideoSize=1920X1080\nOtherSizes=1\nFitMode=2\nVideoFormat=1\n"
                 "AppendPictures=1\nMemoryLimit=512\n");
    const RunSettings& s = reading.settings;
    EXPECT_TRUE(reading.warnings.empty());
    ASSERT_TRUE(s.videoSize.has_value());
    EXPECT_EQ(s.videoSize->width, 1920);
    EXPECT_EQ(s.videoSize->height, 1080);
    EXPECT_TRUE(s.fitOtherSizes);
    EXPECT_EQ(s.fitMode, FitMode::Stretch);
    EXPECT_EQ(s.videoFormat, VideoFormat::Mp4);
    EXPECT_TRUE(s.appendPictures);
    EXPECT_EQ(s.memoryLimitMB, 512);

    // A width alone is valid and leaves the height at 0, unlike "1920x", which is refused further
    // down.
    const RunSettings widthOnly = readFile("VideoSize=1280\n").settings;
    ASSERT_TRUE(widthOnly.videoSize.has_value());
    EXPECT_EQ(widthOnly.videoSize->width, 1280);
    EXPECT_EQ(widthOnly.videoSize->height, 0) << "the height follows the pictures' shape";
}

TEST_F(RunSettingsTest, StoredValuesAreTaken) {
    // Several values here are deliberately untidy. The pattern list "*.JPG; *.jpe ;;" is split at
    // semicolons, trimmed, and loses its empty pieces, which leaves two patterns with their case
    // kept. A deviation of 12.5 loses its fraction and becomes 12, and the decoder's name matches
    // in capitals.
    const RunSettingsReading reading = readFile(
        "JPGPath=/pictures\nOutputPath=/out/\nJPGSuffix=*.JPG; *.jpe ;;\nJPGSortOrder=4\n"
        "KeepTempFiles=1\nCreateLogFile=1\nRememberCodec=1\nAutoRun=-1\nDisplayFileName=1\n"
        "FramesPerSec=50\nStandardDeviation=12.5\nMaxFiles=10\nVerbose=1\nDecoder=DJPEG\n"
        "DecoderTimeLimit=3600\nFollowOrientation=0\nKeepWarnedPictures=0\nExpandGrayscale=0\n"
        "WriteSubtitles=1\n");
    const RunSettings& s = reading.settings;
    EXPECT_TRUE(reading.warnings.empty());
    EXPECT_EQ(s.pictureFolder, "/pictures");
    EXPECT_EQ(s.outputFolder, "/out/");
    EXPECT_EQ(s.picturePatterns, (std::vector<std::string>{"*.JPG", "*.jpe"}));
    EXPECT_EQ(s.order, PictureOrder::Natural);
    EXPECT_TRUE(s.keepTempFiles);
    EXPECT_TRUE(s.createLogFile);
    EXPECT_TRUE(s.rememberCodec);
    EXPECT_EQ(s.autoRun, -1) << "not 0 remembers, but only above 0 quits";
    EXPECT_TRUE(s.displayFileName);
    EXPECT_EQ(s.framesPerSec, 50) << "above the dialog's 32, used as stored";
    EXPECT_EQ(s.difference, 12u);
    EXPECT_EQ(s.maxFiles, 10u);
    EXPECT_TRUE(s.verbose);
    EXPECT_EQ(s.decoder, DecoderKind::Djpeg);
    // The largest time limit taken; 3601 is refused in the warnings test.
    EXPECT_EQ(s.decoderTimeLimitSeconds, 3600);
    EXPECT_FALSE(s.followOrientation);
    EXPECT_FALSE(s.keepWarnedPictures);
    EXPECT_FALSE(s.expandGrayscale);
    EXPECT_TRUE(s.writeSubtitles);
}

TEST_F(RunSettingsTest, AStoredJpgPatternKeepsMeaningOnlyJpg) {
    EXPECT_EQ(readFile("JPGSuffix=*.jpg\n").settings.picturePatterns,
              (std::vector<std::string>{"*.jpg"}));
    // Only blanks and a separator leave no pattern at all, so the default pair comes back instead
    // of an empty list that would match nothing.
    EXPECT_EQ(readFile("JPGSuffix= ; \n").settings.picturePatterns,
              (std::vector<std::string>{"*.jpg", "*.jpeg"}));
}

TEST_F(RunSettingsTest, SortOrdersOutsideTheKnownOnesKeepTheFileSystemsOrder) {
    // Unlike the other numbered choices, a number outside the list is no error here: -1 and 9 give
    // the same order as 6, without a warning.
    const std::pair<const char*, PictureOrder> cases[] = {
        {"0", PictureOrder::ModifiedTime}, {"1", PictureOrder::CreationTime},
        {"2", PictureOrder::NameAToZ},     {"3", PictureOrder::NameZToA},
        {"4", PictureOrder::Natural},      {"5", PictureOrder::Taken},
        {"6", PictureOrder::AsListed},     {"-1", PictureOrder::AsListed},
        {"9", PictureOrder::AsListed},
    };
    for (const auto& [stored, order] : cases) {
        const RunSettingsReading reading = readFile(std::string("JPGSortOrder=") + stored + "\n");
        EXPECT_EQ(reading.settings.order, order) << stored;
        EXPECT_TRUE(reading.warnings.empty()) << stored;
    }
}

// A value that cannot work gets the default and one warning naming the key and the value.
TEST_F(RunSettingsTest, ValuesThatCannotWorkGetTheDefaultAndAWarning) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        // Default as the warning spells it; empty for VideoSize, whose default is no size.
        const char* usedInstead;
    };
    // Many rows sit just past a limit: 1001 frames per second, 3601 seconds, 63 for memory.
    // 4294967295 is the largest unsigned 32-bit number, which must not slip through as a count.
    // 8x8 is well formed but still refused.
    const Case cases[] = {
        {"MaxFiles=0", "MaxFiles", "0", "32700"},
        {"MaxFiles=-1", "MaxFiles", "-1", "32700"},
        {"MaxFiles=abc", "MaxFiles", "abc", "32700"},
        {"MaxFiles=4294967295", "MaxFiles", "4294967295", "32700"},
        {"FramesPerSec=0", "FramesPerSec", "0", "5"},
        {"FramesPerSec=-3", "FramesPerSec", "-3", "5"},
        {"FramesPerSec=100000", "FramesPerSec", "100000", "5"},
        {"FramesPerSec=1001", "FramesPerSec", "1001", "5"},
        {"Decoder=foo", "Decoder", "foo", "builtin"},
        {"DecoderTimeLimit=0", "DecoderTimeLimit", "0", "60"},
        {"DecoderTimeLimit=3601", "DecoderTimeLimit", "3601", "60"},
        {"VideoSize=abc", "VideoSize", "abc", ""},
        {"VideoSize=8x8", "VideoSize", "8x8", ""},
        {"VideoSize=1920x", "VideoSize", "1920x", ""},
        {"OtherSizes=7", "OtherSizes", "7", "0"},
        {"FitMode=-1", "FitMode", "-1", "0"},
        {"FitMode=3", "FitMode", "3", "0"},
        {"VideoFormat=9", "VideoFormat", "9", "0"},
        {"AppendPictures=5", "AppendPictures", "5", "0"},
        {"MemoryLimit=-5", "MemoryLimit", "-5", "0"},
        {"MemoryLimit=63", "MemoryLimit", "63", "0"},
    };
    for (const Case& c : cases) {
        const RunSettingsReading reading = readFile(std::string(c.line) + "\n");
        // Fatal on purpose, since the next line reads the first element. Exactly one warning also
        // relies on readFile replacing the previous case's text.
        ASSERT_EQ(reading.warnings.size(), 1u) << c.line;
        const SettingsWarning& warning = reading.warnings[0];
        EXPECT_EQ(warning.key, c.key) << c.line;
        EXPECT_EQ(warning.value, c.value) << c.line;
        EXPECT_EQ(warning.usedInstead, c.usedInstead) << c.line;
        const std::string text = warning.Text();
        EXPECT_NE(text.find(std::string(c.key) + "=" + c.value), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
    }
    // Three bad values in one file: each falls back on its own.
    const RunSettings s = readFile("MaxFiles=0\nFramesPerSec=0\nDecoder=foo\n").settings;
    EXPECT_EQ(s.maxFiles, 32700u);
    EXPECT_EQ(s.framesPerSec, 5);
    EXPECT_EQ(s.decoder, DecoderKind::Builtin);
    // The accepted side of two limits: 1000 is the highest frame rate and 1 the lowest file count
    // taken.
    EXPECT_EQ(readFile("FramesPerSec=1000\nMaxFiles=1\n").warnings.size(), 0u);
}

TEST_F(RunSettingsTest, FolderPathsAreReadWholeOtherTextIsCut) {
    // 5001 characters with the slash. The output folder gets one more letter, so a lost last
    // character or swapped paths would show.
    const std::string longFolder = "/" + std::string(5000, 'p');
    const std::string longPattern(300, 'x');
    const RunSettings s = readFile("JPGPath=" + longFolder + "\nOutputPath=" + longFolder +
                                   "o\nJPGSuffix=" + longPattern + "\n")
                              .settings;
    EXPECT_EQ(s.pictureFolder, longFolder);
    EXPECT_EQ(s.outputFolder, longFolder + "o");
    // Of 300 characters, the first 259 are kept.
    EXPECT_EQ(s.picturePatterns, (std::vector<std::string>{std::string(259, 'x')}));
}

TEST_F(RunSettingsTest, RunOptionsComeOnlyFromOverrides) {
    // Jobs and LogFile stored under [Run] must be ignored, although the file itself is read.
    WriteTextFile(source_.path, "[Run]\nJobs=3\nLogFile=/stored.log\n[Config]\nFramesPerSec=7\n");
    EXPECT_EQ(ReadRunSettings(source_).settings.jobs, UsableProcessorCount());
    EXPECT_EQ(ReadRunSettings(source_).settings.logFilePath, "");

    // Override keys are written as section/key. The file still holds FramesPerSec=7, so reading 12
    // below proves that the override wins.
    source_.overrides = {
        {"Run/Jobs", "3"}, {"Run/LogFile", "/tmp/x.log"}, {"Config/FramesPerSec", "12"}};
    source_.codec = CodecRequest{mmioFOURCC('M', 'J', 'P', 'G'), 80};
    source_.persistCodecChoice = false;
    const RunSettings s = ReadRunSettings(source_).settings;
    EXPECT_EQ(s.jobs, 3);
    EXPECT_EQ(s.logFilePath, "/tmp/x.log");
    EXPECT_TRUE(s.createLogFile) << "a log file named is a log file asked for";
    EXPECT_EQ(s.framesPerSec, 12);
    ASSERT_TRUE(s.codec.has_value());
    EXPECT_EQ(s.codec->quality, 80);
    EXPECT_FALSE(s.persistCodecChoice);
}

} // namespace
