#include "diagnostics/ErrorReporting.h"
#include "pipeline/DecodePicture.h"
#include "pipeline/RunLog.h"
#include "pipeline_stages/StageFixtures.h"
#include "platform/files/ExecutablePath.h"
#include "platform/ui/MessageBox.h"
#include "platform_process/FakeDecoderTalk.h"
#include "support/RecordingRunWindow.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

std::string Variety() {
    return TestDataDir() + "/variety/";
}
const std::string GoodPicture = "01_baseline420_oddwidth__testorig.jpg";

std::string conversionFailure(const std::string& folder, const std::string& name) {
    return "JPG conversion failure in file " + folder + name + ". Or the disk may be full.";
}

std::string startFailure(const std::string& decoder) {
    return "Failed whilst executing the JPG conversion program:-\n\n" + decoder +
           "\n\nPlease check that it does exist.";
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class DecodePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        DecoderStartFailureShown = false;
        VerboseFlag = 1;
        log_ = CreateRunLog(logPath_);
        ASSERT_NE(log_, nullptr);
    }
    void TearDown() override { CloseRunLog(log_); }

    // The log after its header.
    std::string logged() {
        const std::string text = ReadTextFile(logPath_);
        return text.substr(text.find("\n\n") + 2);
    }

    // A "picture" holding the fake decoder's script.
    std::string script(const std::string& name, const std::string& words) {
        WriteTextFile(pictures_.path + name, words);
        return name;
    }

    int fake(const std::string& name, RunLog* log) {
        return DecodePictureWith(KL_FAKE_DECODER, window_, pictures_.path, name, bmpPath_, log);
    }

    StageFolder pictures_;
    StageFolder output_;
    std::string bmpPath_ = output_.path + "Kinoloom.bmp";
    std::string logPath_ = output_.path + "run.log";
    RunLog* log_ = nullptr;
    RecordingRunWindow window_;
    MessageBoxRecorder boxes_;
};

} // namespace

TEST_F(DecodePictureTest, TheDecoderIsLookedForBesideTheExecutable) {
    PathParts parts = SplitPath(GetModuleFileName());
    EXPECT_EQ(DecoderPath(), parts.directory + "djpeg");
}

TEST_F(DecodePictureTest, RealDjpegWritesTheBitmap) {
    ASSERT_EQ(access(DecoderPath().c_str(), X_OK), 0) << "djpeg link missing beside the test";
    EXPECT_NE(DecodePicture(window_, Variety(), GoodPicture, bmpPath_, log_), 0);
    EXPECT_EQ(ReadTextFile(bmpPath_).size(), 101970u);
    EXPECT_EQ(ReadTextFile(bmpPath_).substr(0, 2), "BM");
    EXPECT_EQ(logged(), GoodPicture + "\r\n"); // the name line even when djpeg says nothing
    EXPECT_TRUE(window_.statusLines.empty());
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(DecodePictureTest, RealDjpegFailuresLeaveTheReasonInTheStatusLineAndTheLog) {
    struct Case {
        const char* name;
        const char* djpegSays;
    } cases[] = {
        {"19_not_jpeg_png__jpg-size-6x6.jpg", "Not a JPEG file"},
        // Exit 2 (warnings only, bitmap complete) is a non-zero exit all the same.
        {"16_truncated_progressive__truncated_jpeg.jpg", "Premature end of JPEG file"},
        {"03_12bit__monkey12.jpg", "Unsupported JPEG data precision 12"},
    };
    std::string expectedLogStart;
    for (const Case& c : cases) {
        window_.statusLines.clear();
        const size_t before = logged().size();
        EXPECT_EQ(DecodePicture(window_, Variety(), c.name, bmpPath_, log_), 0) << c.name;
        ASSERT_EQ(window_.statusLines.size(), 1u);
        EXPECT_EQ(window_.statusLines[0], conversionFailure(Variety(), c.name));
        const std::string part = logged().substr(before);
        EXPECT_EQ(part.rfind(std::string(c.name) + "\r\n", 0), 0u) << part;
        EXPECT_NE(part.find(c.djpegSays), std::string::npos) << part;
    }
    EXPECT_TRUE(boxes_.boxes().empty()); // no box for a failed conversion
}

TEST_F(DecodePictureTest, AwkwardNamesAreJustNames) {
    const std::string good = ReadTextFile(Variety() + GoodPicture);
    const std::vector<std::string> names{"a\" -outfile \"x.jpg",     "with space.jpg",
                                         "caf\xc3\xa9 \xe9\xff.jpg", "$(touch pwned).jpg",
                                         "-grayscale.jpg",           "semi;colon&amp.jpg"};
    for (const std::string& name : names) {
        WriteTextFile(pictures_.path + name, good);
        std::remove(bmpPath_.c_str());
        EXPECT_NE(DecodePicture(window_, pictures_.path, name, bmpPath_, log_), 0) << name;
        EXPECT_EQ(ReadTextFile(bmpPath_).size(), 101970u) << name;
    }
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(pictures_.path), expected); // nothing else was written there
    EXPECT_EQ(folderEntries(output_.path), (std::vector<std::string>{"Kinoloom.bmp", "run.log"}));
    EXPECT_TRUE(window_.statusLines.empty());
}

TEST_F(DecodePictureTest, TheArgumentsAreSwitchesOutputThenPicture) {
    EXPECT_NE(fake(script("p.jpg", "args"), log_), 0);
    const std::string expected = std::string(KL_FAKE_DECODER) + '\0' + "-bmp" + '\0' + "-outfile" +
                                 '\0' + bmpPath_ + '\0' + pictures_.path + "p.jpg" + '\0';
    EXPECT_EQ(logged(), "p.jpg\r\n" + expected);
}

TEST_F(DecodePictureTest, AFolderEndingInABackslashIsAFolder) {
    std::string folder = pictures_.path;
    folder.back() = '\\';
    script("q.jpg", "args");
    EXPECT_NE(DecodePictureWith(KL_FAKE_DECODER, window_, folder, "q.jpg", bmpPath_, log_), 0);
    EXPECT_NE(logged().find(pictures_.path + "q.jpg" + '\0'), std::string::npos);
}

TEST_F(DecodePictureTest, APictureInTheCurrentFolderCannotPassForASwitch) {
    script("-outfile", "args");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(pictures_.path.c_str()), 0);
    const int result = DecodePictureWith(KL_FAKE_DECODER, window_, "", "-outfile", bmpPath_, log_);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_NE(result, 0);
    const std::string out = logged();
    EXPECT_EQ(out.substr(out.size() - 11), std::string("./-outfile") + '\0');
}

TEST_F(DecodePictureTest, TalkativeDecoderReachesTheLogWholeAndInOrder) {
    EXPECT_NE(fake(script("t.jpg", "talk 5000"), log_), 0);
    EXPECT_EQ(logged(), "t.jpg\r\n" + FakeDecoderTalk(5000));
    // Without a log the output is still drained: a full pipe would stall the decoder.
    EXPECT_NE(fake(script("u.jpg", "talk 300000"), nullptr), 0);
    EXPECT_TRUE(window_.statusLines.empty());
}

TEST_F(DecodePictureTest, NonZeroExitOrASignalIsAFailure) {
    for (const char* words : {"talk 40 exit 1", "exit 2", "talk 40 kill"}) {
        window_.statusLines.clear();
        EXPECT_EQ(fake(script("f.jpg", words), log_), 0) << words;
        EXPECT_EQ(window_.statusLines,
                  (std::vector<std::string>{conversionFailure(pictures_.path, "f.jpg")}))
            << words;
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(DecodePictureTest, ADecoderThatCannotStartIsShownInABoxOnlyOnce) {
    const std::string missing = output_.path + "djpeg";
    const std::string notExecutable = output_.path + "plain";
    WriteTextFile(notExecutable, "#!/bin/sh\nexit 0\n"); // mode 0644
    script("p.jpg", "exit 0");

    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string decoder = attempt == 1 ? notExecutable : missing;
        EXPECT_EQ(DecodePictureWith(decoder, window_, pictures_.path, "p.jpg", bmpPath_, log_), 0);
        ASSERT_EQ(window_.statusLines.size(), static_cast<size_t>(attempt + 1));
        EXPECT_EQ(window_.statusLines.back(), startFailure(decoder));
    }
    const auto shown = boxes_.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, startFailure(missing));
    EXPECT_FALSE(shown[0].hasCaption);
    EXPECT_EQ(shown[0].flags, MB_ICONHAND);
    EXPECT_TRUE(DecoderStartFailureShown);
    EXPECT_EQ(logged(), "p.jpg\r\np.jpg\r\np.jpg\r\n");
}

TEST_F(DecodePictureTest, FailedSystemStepsAreReportedAndTheCallGoesOn) {
    script("p.jpg", "exit 0");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    // No further descriptor can be had: no pipe can be made.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int result = fake("p.jpg", log_);
    setrlimit(RLIMIT_NOFILE, &saved);

    const auto shown = boxes_.boxes();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].text.rfind("ERROR: API    = CreatePipe.\n   error code = 24.\n", 0), 0u)
        << shown[0].text;
    EXPECT_EQ(shown[1].text.rfind("ERROR: API    = CreatePipe.\n", 0), 0u);
    // The decoder then runs with /dev/null for its streams, or cannot start at all; either
    // way the call ends and says so.
    if (result != 0) {
        EXPECT_EQ(shown.size(), 2u);
        EXPECT_TRUE(window_.statusLines.empty());
    } else {
        EXPECT_EQ(shown.back().text, startFailure(KL_FAKE_DECODER));
        EXPECT_EQ(window_.statusLines, (std::vector<std::string>{startFailure(KL_FAKE_DECODER)}));
    }

    // Quietly when Verbose is off.
    boxes_.clear();
    VerboseFlag = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    fake("p.jpg", log_);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(boxes_.boxes().empty());
}
