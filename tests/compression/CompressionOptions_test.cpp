/*
 * Checks how compressor settings travel between an AVICOMPRESSOPTIONS record and the [Codec]
 * section of an ini file, and who decides the compressor for a run. The first tests save or load
 * directly and compare the text with the record. The later ones go through
 * ChooseCompressionOptions, which either takes the stored record or asks a dialog, here answered
 * by a RecordingRunWindow that also keeps the frames it was shown. The tests write the stored
 * section by hand before the call and read the same file back afterwards to see whether a choice
 * was saved.
 */
#include "compression/CodecChoice.h"
#include "compression/CompressionOptions.h"
#include "platform/ui/MessageBox.h"
#include "support/RecordingRunWindow.h"
#include "support/TestTools.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Gives each test an ini path of its own that starts out absent, so that "no stored codec" is the
// state unless the test calls Write.
class CompressionOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shared by the tests of one process and raised before use, while the process id keeps
        // processes running side by side apart. The third test set up in process 41 gets a name
        // ending in -41-3.ini.
        static int serial = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("kinoloom-codec-" + std::to_string(getpid()) + "-" + std::to_string(++serial) +
                  ".ini"))
                    .string();
        // Process ids come round again, so a file left by a run that was killed could carry this
        // name and would be read as stored settings.
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    void Write(const std::string& text) { WriteTextFile(path_, text); }
    std::string Read() const { return ReadTextFile(path_); }
    // With persist false the section can still be read, but a choice made through this source must
    // leave the file alone.
    SettingsSource Source(bool persist = true) const { return SettingsSource{path_, {}, persist}; }

    std::string path_;
};

TEST_F(CompressionOptionsTest, SavesTenKeysInOrderAsUnsignedDecimals) {
    AVICOMPRESSOPTIONS options{};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = comptypeDIB;
    options.dwQuality = 7500;
    options.dwFlags = AVICOMPRESSF_VALID;
    // The largest 32-bit value: written through a signed type it would come out as -1 instead of
    // 4294967295.
    options.dwInterleaveEvery = 0xFFFFFFFFu;
    options.cbParms = 99; // has no key
    SaveCompressionOptions(Source(), options);
    const std::string text = Read();
    // The section heading is the first position to beat, so the first key must stand below it and
    // each further key below the one before.
    size_t previous = text.find("[Codec]");
    ASSERT_NE(previous, std::string::npos) << text;
    for (const char* line : {"fccType=1935960438", "fccHandler=541215044", "dwKeyFrameEvery=0",
                             "dwQuality=7500", "dwBytesPerSecond=0", "dwFlags=8", "lpFormat=0",
                             "cbFormat=0", "lpParms=0", "dwInterleaveEvery=4294967295"}) {
        // The line breaks on both sides make this a match of the whole line: dwFlags=8 would not
        // be found in dwFlags=80, and the last key must end in a line break too. The search starts
        // from the top each time, so a key in the wrong place is found and then fails the order
        // check.
        const size_t at = text.find(std::string("\n") + line + "\n");
        ASSERT_NE(at, std::string::npos) << line << " in " << text;
        EXPECT_GT(at, previous) << line;
        previous = at;
    }
    EXPECT_EQ(text.find("cbParms"), std::string::npos);
}

TEST_F(CompressionOptionsTest, LoadsValueKeysAndNeverTheBlocks) {
    // The numbers are the little-endian values of the four letters: 1196444237 is 0x47504A4D, the
    // bytes M, J, P, G. lpFormat, cbFormat and lpParms are deliberately not zero, because a stored
    // address means nothing in another process and loading one would leave a wild pointer in the
    // record.
    Write("[Codec]\nfccType=1935960438\nfccHandler=1196444237\ndwKeyFrameEvery=15\n"
          "dwQuality=7500\ndwBytesPerSecond=3\ndwFlags=9\nlpFormat=123456\ncbFormat=40\n"
          "lpParms=777\ndwInterleaveEvery=2\n");
    AVICOMPRESSOPTIONS options{};
    LoadCompressionOptions(Source(), options);
    EXPECT_EQ(options.fccType, streamtypeVIDEO);
    EXPECT_EQ(options.fccHandler, mmioFOURCC('M', 'J', 'P', 'G'));
    EXPECT_EQ(options.dwKeyFrameEvery, 15u);
    EXPECT_EQ(options.dwQuality, 7500u);
    EXPECT_EQ(options.dwBytesPerSecond, 3u);
    EXPECT_EQ(options.dwFlags, 9u);
    EXPECT_EQ(options.dwInterleaveEvery, 2u);
    EXPECT_EQ(options.lpFormat, nullptr);
    EXPECT_EQ(options.cbFormat, 0u);
    EXPECT_EQ(options.lpParms, nullptr);
    EXPECT_EQ(options.cbParms, 0u);
}

TEST_F(CompressionOptionsTest, MissingOrNonNumericValuesLoadAsZero) {
    Write("[Codec]\nfccHandler=MJPG\ndwQuality=\n");
    AVICOMPRESSOPTIONS options{};
    // Set beforehand to a value the file does not have, so that a loader which merely skipped
    // missing keys would leave 5 here and fail.
    options.dwFlags = 5;
    LoadCompressionOptions(Source(), options);
    EXPECT_EQ(options.fccHandler, 0u);
    EXPECT_EQ(options.dwQuality, 0u);
    EXPECT_EQ(options.dwFlags, 0u);
}

// The recording window's Select Codec dialog, as the choice rule is handed it.
ShowCodecDialogFunction CodecDialogOf(RecordingRunWindow& window) {
    // The window is captured by reference, so it must outlive the returned function. Calls through
    // it are recorded in that window's codecDialogFrames.
    return [&window](const BITMAPINFOHEADER& frame) { return window.ShowCodecDialog(frame); };
}

// One row of the choice rule: the two settings, what the file holds, and whether the dialog must
// then appear. The handler is kept as the decimal text that goes into the file, where "0" means a
// section that names no codec.
struct ChoiceCase {
    const char* name;
    int rememberCodec;
    int autoRun;
    const char* storedHandler; // nullptr: no Codec section
    bool dialogShown;
};

// Derives from the file fixture so that every row starts without an ini file.
class ChooseCompressionOptionsTest : public CompressionOptionsTest,
                                     public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChooseCompressionOptionsTest, UsesTheStoredRecordOnlyWhenAskedToAndItNamesACodec) {
    const ChoiceCase& c = GetParam();
    // Without a handler nothing is written, so the file itself is missing and not just the key.
    if (c.storedHandler) {
        Write(std::string("[Codec]\nfccType=1935960438\nfccHandler=") + c.storedHandler +
              "\ndwQuality=5000\ndwFlags=8\ndwKeyFrameEvery=12\n");
    }
    RecordingRunWindow window;
    // The dialog answers differently from the stored record in compressor and in quality, so the
    // resulting options show which of the two was used.
    window.onCodecDialog = [](const BITMAPINFOHEADER&) {
        return std::optional<CodecChoice>(CodecChoice{mmioFOURCC('M', 'J', 'P', 'G'), 75});
    };
    BITMAPINFOHEADER frame{};
    frame.biWidth = 320;
    AVICOMPRESSOPTIONS options{};
    EXPECT_EQ(ChooseCompressionOptions(CodecDialogOf(window), Source(), c.rememberCodec, c.autoRun,
                                       frame, options),
              CodecChoiceResult::Chosen);
    // Must stop the test on a mismatch, since the lines below read element 0.
    ASSERT_EQ(window.codecDialogFrames.size(), c.dialogShown ? 1u : 0u);
    if (c.dialogShown) {
        EXPECT_EQ(window.codecDialogFrames[0].biWidth, 320);
        EXPECT_EQ(options.fccHandler, mmioFOURCC('M', 'J', 'P', 'G'));
        // The dialog gives quality in percent and the record holds hundredths of a percent, so 75
        // becomes 7500.
        EXPECT_EQ(options.dwQuality, 7500u);
        EXPECT_EQ(options.dwFlags, AVICOMPRESSF_VALID);
        // In the NeitherSet row the file holds 12 here, so zero shows that a dialog choice does
        // not inherit fields from the stored record.
        EXPECT_EQ(options.dwKeyFrameEvery, 0u);
        EXPECT_EQ(options.fccType, streamtypeVIDEO);
        // Saved at once, whatever RememberCodec says.
        EXPECT_NE(Read().find("fccHandler=1196444237\n"), std::string::npos);
        EXPECT_NE(Read().find("dwQuality=7500\n"), std::string::npos);
    } else {
        EXPECT_EQ(options.fccHandler, comptypeDIB);
        EXPECT_EQ(options.dwQuality, 5000u);
        EXPECT_EQ(options.dwKeyFrameEvery, 12u); // hand-edited values reach the stream
    }
}

// Either setting alone is enough to use a stored codec, but neither can do without one: a handler
// of 0 or a missing section brings up the dialog even under AutoRun. The row names become part of
// the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rule, ChooseCompressionOptionsTest,
                         ::testing::Values(ChoiceCase{"NeitherSet", 0, 0, "541215044", true},
                                           ChoiceCase{"RememberStored", 1, 0, "541215044", false},
                                           ChoiceCase{"AutoRunStored", 0, 1, "541215044", false},
                                           ChoiceCase{"RememberForgotten", 1, 0, "0", true},
                                           ChoiceCase{"RememberNoSection", 1, 0, nullptr, true},
                                           ChoiceCase{"AutoRunNothingStored", 0, 1, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A remembered compressor the container does not take counts as not remembered: the
// dialog is asked, or with AutoRun the container's default is used; one line says so.
TEST_F(CompressionOptionsTest, ARememberedCompressorTheContainerDoesNotTakeIsSetAside) {
    constexpr FOURCC Ffv1 = mmioFOURCC('F', 'F', 'V', '1');
    constexpr FOURCC H264 = mmioFOURCC('H', '2', '6', '4');
    // The compressor expected in "used" tells the three outcomes apart: MJPG comes from the
    // dialog, H264 from the container's default and FFV1 from the file.
    struct Case {
        const char* name;
        VideoFormat format;
        int rememberCodec;
        int autoRun;
        bool dialogShown;
        FOURCC used;
        bool noted;
    };
    for (const Case& c : {Case{"mp4 remembered", VideoFormat::Mp4, 1, 0, true,
                               mmioFOURCC('M', 'J', 'P', 'G'), true},
                          Case{"mp4 autorun", VideoFormat::Mp4, 0, 1, false, H264, true},
                          Case{"mkv remembered", VideoFormat::Matroska, 1, 0, false, Ffv1, false},
                          Case{"avi autorun", VideoFormat::Avi, 0, 1, false, Ffv1, false}}) {
        SCOPED_TRACE(c.name);
        // 827737670 is 0x31564646, the bytes F, F, V, 1. The same record is stored for all four
        // rows, so only the container and the two settings make the difference.
        Write("[Codec]\nfccType=1935960438\nfccHandler=827737670\ndwQuality=10000\ndwFlags=8\n");
        RecordingRunWindow window;
        window.onCodecDialog = [](const BITMAPINFOHEADER&) {
            return std::optional<CodecChoice>(CodecChoice{mmioFOURCC('M', 'J', 'P', 'G'), 75});
        };
        AVICOMPRESSOPTIONS options{};
        std::string note;
        // Uses a source that does not persist, so the dialog's answer in the first row is not
        // written over the stored FFV1 record.
        EXPECT_EQ(ChooseCompressionOptions(CodecDialogOf(window), Source(false), c.rememberCodec,
                                           c.autoRun, BITMAPINFOHEADER{}, options, c.format, &note),
                  CodecChoiceResult::Chosen);
        EXPECT_EQ(window.codecDialogFrames.size(), c.dialogShown ? 1u : 0u);
        EXPECT_EQ(options.fccHandler, c.used);
        EXPECT_EQ(note.empty(), !c.noted) << note;
        // The note has to name both the compressor set aside and the container that does not take
        // it.
        if (c.noted) {
            EXPECT_NE(note.find("FFV1"), std::string::npos) << note;
            EXPECT_NE(note.find("MP4"), std::string::npos) << note;
        }
    }
}

TEST_F(CompressionOptionsTest, CancelSavesNothing) {
    RecordingRunWindow window; // answers Cancel
    AVICOMPRESSOPTIONS options{};
    EXPECT_EQ(ChooseCompressionOptions(CodecDialogOf(window), Source(), 0, 0, BITMAPINFOHEADER{},
                                       options),
              CodecChoiceResult::Cancelled);
    // No Write came before, so a file here could only have come from the cancelled choice.
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(CompressionOptionsTest, UncompressedChoiceIsRememberedUnlessNotPersisted) {
    RecordingRunWindow window;
    window.onCodecDialog = [](const BITMAPINFOHEADER&) {
        return std::optional<CodecChoice>(CodecChoice{comptypeDIB, 100});
    };
    AVICOMPRESSOPTIONS options{};
    // The run that must not save goes first: after the persisting one the file would exist and its
    // absence could no longer be checked.
    ChooseCompressionOptions(CodecDialogOf(window), Source(false), 0, 0, BITMAPINFOHEADER{},
                             options);
    // The options are filled in from the dialog even when nothing is saved; 100 percent becomes
    // 10000.
    EXPECT_EQ(options.dwQuality, 10000u);
    EXPECT_FALSE(std::filesystem::exists(path_));

    ChooseCompressionOptions(CodecDialogOf(window), Source(true), 0, 0, BITMAPINFOHEADER{},
                             options);
    EXPECT_NE(Read().find("fccHandler=541215044\n"), std::string::npos);
    EXPECT_NE(Read().find("dwQuality=10000\n"), std::string::npos);
}

} // namespace
