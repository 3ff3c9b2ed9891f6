// The decoder as a child process, with a stand-in decoder where the real one cannot show
// the case (a stuck child, a child that prints without end, one that leaves no bitmap).
#include "diagnostics/ErrorReporting.h"
#include "pipeline/DecodePicture.h"
#include "pipeline_stages/StageFixtures.h"
#include "platform/files/ExecutablePath.h"
#include "platform/ui/MessageBox.h"
#include "platform_process/FakeDecoderTalk.h"
#include "support/TestData.h"
#include "support/TestTools.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

// The trailing slash matters: callers append a bare file name, and conversionFailure() joins
// folder and name with nothing between.
std::string Variety() {
    return TestDataDir() + "/variety/";
}
// The one sound sample the tests share; its size, 227 by 149, is what they take as proof of a full
// decode.
const std::string GoodPicture = "01_baseline420_oddwidth__testorig.jpg";

// Compared with the reported reason in full, so a change of wording in the decoder must be made
// here too. The folder has to end in a slash.
std::string conversionFailure(const std::string& folder, const std::string& name) {
    return "JPG conversion failure in file " + folder + name + ". Or the disk may be full.";
}

std::string startFailure(const std::string& decoder) {
    return "Failed whilst executing the JPG conversion program:-\n\n" + decoder +
           "\n\nPlease check that it does exist.";
}

// Every entry of a folder, hidden ones included.
// Running, not merely a zombie waiting for whoever adopted it.
bool processExists(pid_t pid) {
    // The line reads "pid (name) state ...". The name may itself hold spaces or brackets, so the
    // search is for the last ')': in "12 (a) b) S 1" it finds the one after b, and the state
    // letter is two characters on. Text with no ')', as when nothing could be read, counts as no
    // process.
    const std::string stat = ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Pictures and decoder output get separate folders, so a test can demand that the output folder is
// empty afterwards and so catch a temporary file left behind.
class DecodePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // On by default, so that a test finding no message box shows there was nothing to report,
        // not that reporting was switched off.
        options_.reportSystemFailures = true;
        options_.decoder = DecoderKind::Djpeg;
        // Tests that need the real djpeg replace this path with DecoderPath() before they decode.
        options_.djpegPath = KL_FAKE_DECODER;
        options_.temporaryFolder = output_.scratch.path();
    }

    // A "picture" holding the fake decoder's script.
    std::string script(const std::string& name, const std::string& words) {
        WriteTextFile(pictures_.path + name, words);
        return pictures_.path + name;
    }

    // Reads options_ at the moment of the call, so a test changes them first. The default stop
    // token belongs to no stop source and can never ask for a stop.
    DecodedPicture decode(const std::string& path, std::stop_token stop = {}) {
        return DecodePicture(path, options_, stop);
    }

    StageFolder pictures_;
    StageFolder output_;
    DecodeOptions options_;
    MessageBoxRecorder boxes_;
};

} // namespace

TEST_F(DecodePictureTest, TheDecoderIsLookedForBesideTheExecutable) {
    PathParts parts = SplitPath(GetModuleFileName());
    EXPECT_EQ(DecoderPath(), parts.directory + "djpeg");
}

TEST_F(DecodePictureTest, RealDjpegGivesTheFrameAndLeavesNoFileBehind) {
    // Checked first, so that a missing link fails with its own message and not as a puzzling
    // decode failure further down.
    ASSERT_EQ(access(DecoderPath().c_str(), X_OK), 0) << "djpeg link missing beside the test";
    options_.djpegPath = DecoderPath();
    const DecodedPicture picture = decode(Variety() + GoodPicture);
    EXPECT_EQ(picture.result, DecodeResult::Decoded);
    EXPECT_EQ(picture.failure, DecodeFailure::None);
    EXPECT_EQ(picture.frame.width(), 227);
    EXPECT_EQ(picture.frame.height(), 149);
    EXPECT_EQ(picture.output, "");
    EXPECT_EQ(picture.reason, "");
    EXPECT_EQ(picture.info.process, JpegProcess::Baseline);
    EXPECT_EQ(picture.info.storedSize, 5770u);
    // No file is handed over, since keepBitmapFile was not set;
    // TheTemporaryBitmapIsNewHiddenAndInTheOutputFolder covers the other case.
    EXPECT_FALSE(picture.bitmapFile.valid());
    EXPECT_TRUE(picture.jpegBytes.empty());
    EXPECT_TRUE(FolderNames(output_.path).empty());
    EXPECT_TRUE(boxes_.boxes().empty());
}

// Two texts are kept apart: the reason is the fixed sentence naming the picture, the output is
// what djpeg printed. The truncated picture belongs here although djpeg only warns about it and
// exits with 2: a half-decoded frame must not pass for a good one.
TEST_F(DecodePictureTest, RealDjpegFailuresGiveTheReasonAndDjpegsWords) {
    options_.djpegPath = DecoderPath();
    struct Case {
        const char* name;
        const char* djpegSays;
    } cases[] = {
        {"19_not_jpeg_png__jpg-size-6x6.jpg", "Not a JPEG file"},
        {"16_truncated_progressive__truncated_jpeg.jpg", "Premature end of JPEG file"},
        {"03_12bit__monkey12.jpg", "Unsupported JPEG data precision 12"},
        {"20_not_jpeg_empty__empty.jpg", "Empty input file"},
    };
    for (const Case& c : cases) {
        const DecodedPicture picture = decode(Variety() + c.name);
        EXPECT_EQ(picture.result, DecodeResult::Failed) << c.name;
        EXPECT_EQ(picture.failure, DecodeFailure::Corrupt) << c.name;
        EXPECT_TRUE(picture.frame.empty()) << c.name;
        EXPECT_EQ(picture.reason, conversionFailure(Variety(), c.name));
        EXPECT_NE(picture.output.find(c.djpegSays), std::string::npos) << picture.output;
    }
    EXPECT_TRUE(FolderNames(output_.path).empty());
    EXPECT_TRUE(boxes_.boxes().empty());
}

// Each name would break if it went through a shell or were split into words: a quote that closes
// early, a command substitution, a semicolon. One holds bytes that are not valid UTF-8, since a
// Linux file name is just bytes. The leading dash is harmless here because the folder comes before
// it.
TEST_F(DecodePictureTest, AwkwardNamesAreJustNames) {
    options_.djpegPath = DecoderPath();
    const std::string good = ReadTextFile(Variety() + GoodPicture);
    const std::vector<std::string> names{"a\" -outfile \"x.jpg",     "with space.jpg",
                                         "caf\xc3\xa9 \xe9\xff.jpg", "$(touch pwned).jpg",
                                         "-grayscale.jpg",           "semi;colon&amp.jpg"};
    for (const std::string& name : names) {
        WriteTextFile(pictures_.path + name, good);
        const DecodedPicture picture = decode(pictures_.path + name);
        EXPECT_EQ(picture.result, DecodeResult::Decoded) << name;
        EXPECT_EQ(picture.frame.width(), 227) << name;
    }
    std::vector<std::string> expected = names;
    // The lists are compared entry by entry, so the expected names have to be in sorted order too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(pictures_.path), expected); // nothing else was written there
    EXPECT_TRUE(FolderNames(output_.path).empty());
}

TEST_F(DecodePictureTest, TheBitmapIsAPrivateDescriptorNeverAName) {
    const DecodedPicture picture = decode(script("p.jpg", "args bitmap 2 2"));
    EXPECT_EQ(picture.result, DecodeResult::Decoded);
    // Held to the scan limit and, its header unreadable, to the least memory (16 MiB, in
    // djpeg's thousands of bytes).
    const std::string expected = std::string(KL_FAKE_DECODER) + '\0' + "-maxscans" + '\0' +
                                 "500" + '\0' + "-maxmemory" + '\0' + "16778" + '\0' + "-bmp" +
                                 '\0' + "-outfile" + '\0' + "/dev/fd/3" + '\0' + pictures_.path +
                                 "p.jpg" + '\0';
    // The NUL after every argument makes the comparison check where each one ends, not just the
    // words. The memory figure is rounded up: 16 MiB is 16777216 bytes, or 16777.2 thousands,
    // which gives 16778.
    EXPECT_EQ(picture.output, expected);
    EXPECT_EQ(picture.frame.width(), 2);
    // Byte 1 of a row is the green of its first pixel. With two rows the bottom one has y = 0 and
    // the top one y = 1, so a frame stored upside down would fail here.
    EXPECT_EQ(picture.frame.rowFromTop(1)[1], 0); // green = y, counted from the bottom
    EXPECT_EQ(picture.frame.rowFromTop(0)[1], 1);
}

// The picture is passed by its bare name, with no folder before the dash. Handed on unchanged, it
// would be read as the switch -outfile.
TEST_F(DecodePictureTest, APictureInTheCurrentFolderCannotPassForASwitch) {
    script("-outfile", "args bitmap 1 1");
    char previous[4096];
    // The working folder belongs to the whole process, so it is put back straight after the
    // decode, before the results are checked.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(pictures_.path.c_str()), 0);
    const DecodedPicture picture = decode("-outfile");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(picture.result, DecodeResult::Decoded);
    const std::string& out = picture.output;
    // "./-outfile" is 10 characters and its closing NUL makes 11; as the last argument it ends the
    // output.
    EXPECT_EQ(out.substr(out.size() - 11), std::string("./-outfile") + '\0');
}

TEST_F(DecodePictureTest, TalkativeDecoderIsKeptWholeUpToTheLimitThenCut) {
    EXPECT_EQ(decode(script("t.jpg", "talk 5000 bitmap 1 1")).output, FakeDecoderTalk(5000));
    // Far more than a pipe holds. A reader that stopped at the limit would leave the decoder
    // blocked on a full pipe, never to exit.
    const DecodedPicture loud = decode(script("u.jpg", "talk 300000 bitmap 1 1"));
    EXPECT_EQ(loud.result, DecodeResult::Decoded); // drained to the end: no stall
    const std::string talk = FakeDecoderTalk(300000);
    // Must be an ASSERT: the substr from DecoderOutputLimit below throws if the output is shorter
    // than that.
    ASSERT_GT(loud.output.size(), DecoderOutputLimit);
    EXPECT_EQ(loud.output.substr(0, DecoderOutputLimit), talk.substr(0, DecoderOutputLimit));
    // The notice comes on top of the limit, and counts only the bytes left out: the length of the
    // whole talk less DecoderOutputLimit.
    EXPECT_EQ(loud.output.substr(DecoderOutputLimit),
              "\n[" + std::to_string(talk.size() - DecoderOutputLimit) +
                  " more bytes of decoder output cut]\n");
}

// The exit status outranks the bitmap: the first three cases write a whole one and still fail as
// Corrupt. Only after a clean exit does the bitmap itself decide, and then a missing or unreadable
// one gives NoBitmap.
TEST_F(DecodePictureTest, ANonZeroExitASignalOrAMissingOrShortBitmapIsAFailure) {
    struct Case {
        const char* words;
        DecodeFailure failure;
    } cases[] = {
        {"bitmap 2 2 exit 1", DecodeFailure::Corrupt},
        {"bitmap 2 2 exit 2", DecodeFailure::Corrupt},
        {"bitmap 2 2 kill", DecodeFailure::Corrupt},
        {"exit 0", DecodeFailure::NoBitmap}, // nothing written: never a stale bitmap
        {"short", DecodeFailure::NoBitmap},  // one byte short
        {"bmp", DecodeFailure::NoBitmap},    // "BM" and rubbish
    };
    for (const Case& c : cases) {
        const DecodedPicture picture = decode(script("f.jpg", c.words));
        EXPECT_EQ(picture.result, DecodeResult::Failed) << c.words;
        EXPECT_EQ(picture.failure, c.failure) << c.words;
        EXPECT_TRUE(picture.frame.empty()) << c.words;
        // Both kinds of failure share one sentence, so only the failure field tells them apart.
        EXPECT_EQ(picture.reason, conversionFailure(pictures_.path, "f.jpg")) << c.words;
    }
    EXPECT_TRUE(FolderNames(output_.path).empty());
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(DecodePictureTest, ADecoderThatCannotStartSaysWhichProgram) {
    const std::string missing = output_.path + "djpeg";
    const std::string notExecutable = output_.path + "plain";
    // The contents would run if allowed, so the missing execute bit alone stops it. That holds for
    // root too, who also needs at least one execute bit set.
    WriteTextFile(notExecutable, "#!/bin/sh\nexit 0\n"); // mode 0644
    const std::string picture = script("p.jpg", "exit 0");
    for (const std::string& decoder : {missing, notExecutable}) {
        options_.djpegPath = decoder;
        const DecodedPicture result = decode(picture);
        EXPECT_EQ(result.result, DecodeResult::Failed);
        EXPECT_EQ(result.failure, DecodeFailure::DecoderNotStarted);
        EXPECT_EQ(result.reason, startFailure(decoder));
    }
    EXPECT_TRUE(boxes_.boxes().empty()); // the run decides about the box
}

TEST_F(DecodePictureTest, AStuckDecoderIsEndedWithItsChildrenWhenStopIsAsked) {
    using Clock = std::chrono::steady_clock;
    for (const char* words : {"grandchild ready sleep 1000", "grandchild ready hold",
                              "ignoreterm grandchild ready sleep 1000"}) {
        // All three rounds use the same path, so the marker of the round before has to go before
        // the thread starts. Left in place, it would bring the stop before this round's decoder
        // was stuck.
        const std::string path = script("s.jpg", words);
        const std::string ready = path + ".ready";
        std::remove(ready.c_str());
        std::stop_source stop;
        Clock::time_point askedAt{};
        // The stop comes once the decoder has started its own child and is stuck, however
        // long starting it took.
        std::thread asker([&] {
            // decode() blocks the test's thread, so the stop has to come from another one. It is
            // requested even if the wait gives up, so that the decode still ends.
            WaitFor([&] { return access(ready.c_str(), F_OK) == 0; });
            askedAt = Clock::now();
            stop.request_stop();
        });
        const DecodedPicture picture = decode(path, stop.get_token());
        // Taken before the join, so that only the decode is timed.
        const Clock::time_point endedAt = Clock::now();
        // Joined before askedAt is read, which makes that read free of a race, and before the
        // ASSERT below, whose early return would otherwise destroy a running thread and terminate
        // the process.
        asker.join();
        EXPECT_EQ(picture.result, DecodeResult::Stopped) << words;
        EXPECT_TRUE(picture.frame.empty());
        // Ended on the request (SIGKILL half a second after SIGTERM for a child that
        // ignores it), not after the 1000 seconds it would sleep; the bound is generous
        // for a loaded machine under the sanitizers.
        EXPECT_LT(std::chrono::duration<double>(endedAt - askedAt).count(), 60.0) << words;
        const size_t at = picture.output.find("grandchild ");
        ASSERT_NE(at, std::string::npos) << picture.output;
        // "grandchild " is 11 characters long, so the process id starts at at + 11; atoi stops at
        // the first character that is no digit.
        const pid_t grandchild = std::atoi(picture.output.c_str() + at + 11);
        // The grandchild is no child of this process, so it cannot be waited for with waitpid; its
        // entry in /proc is polled instead.
        WaitFor([&] { return !processExists(grandchild); }); // init reaps it
        EXPECT_FALSE(processExists(grandchild)) << words;
        EXPECT_TRUE(FolderNames(output_.path).empty()) << words;
    }
}

// Unlike a requested stop, which gives Stopped, the time limit fails the picture. What the decoder
// had printed by then is kept, with the notice added after it.
TEST_F(DecodePictureTest, ADecoderPastTheTimeLimitIsEndedAndItsPictureFailed) {
    options_.timeLimitSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const DecodedPicture picture = decode(script("slow.jpg", "talk 16 hold"));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(picture.result, DecodeResult::Failed);
    EXPECT_EQ(picture.failure, DecodeFailure::TimedOut);
    // The lower bound shows that the decoder had its full second and did not just fail early.
    EXPECT_GE(seconds, 1.0);
    // Ended at the limit, not after the 1000 seconds it holds; generous for a loaded
    // machine under the sanitizers.
    EXPECT_LT(seconds, 60.0);
    EXPECT_EQ(picture.output, FakeDecoderTalk(16) + "The decoder was ended after 1 seconds.\n");
    EXPECT_EQ(picture.reason, "The decoder took longer than 1 seconds on " + pictures_.path +
                                  "slow.jpg and was ended.");
    EXPECT_TRUE(FolderNames(output_.path).empty());
}

TEST_F(DecodePictureTest, TheTemporaryBitmapIsNewHiddenAndInTheOutputFolder) {
    options_.keepBitmapFile = true;
    DecodedPicture picture = decode(script("k.jpg", "bitmap 3 2"));
    ASSERT_EQ(picture.result, DecodeResult::Decoded);
    ASSERT_TRUE(picture.bitmapFile.valid());
    const std::vector<std::string> entries = FolderNames(output_.path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][0], '.');
    EXPECT_EQ(picture.bitmapFile.path(), output_.path + entries[0]);
    struct stat info {};
    // lstat looks at the entry itself, so a link could not pass with the mode of its target. Mode
    // 0600 lets only the owner read or write the bitmap.
    ASSERT_EQ(lstat(picture.bitmapFile.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string kept = output_.path + "Kinoloom.bmp";
    const KeepBitmapResult result = KeepLastBitmap(picture, kept);
    EXPECT_EQ(result.outcome, KeptBitmap::Written);
    // The hidden temporary is gone as well: a single entry is left, under the final name.
    EXPECT_EQ(FolderNames(output_.path), (std::vector<std::string>{"Kinoloom.bmp"}));
    EXPECT_EQ(LoadFrameBitmap(kept), picture.frame);
}

TEST_F(DecodePictureTest, AKinoloomBmpThatIsNotAFileIsLeftAlone) {
    const std::string kept = output_.path + "Kinoloom.bmp";
    const std::string target = pictures_.path + "precious.txt";
    WriteTextFile(target, "mine");
    struct Case {
        const char* name;
        void (*make)(const std::string& path, const std::string& target);
    } cases[] = {
        {"link to a file",
         [](const std::string& p, const std::string& t) { symlink(t.c_str(), p.c_str()); }},
        {"dangling link", [](const std::string& p,
                             const std::string& t) { symlink((t + ".none").c_str(), p.c_str()); }},
        {"folder", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        c.make(kept, target);
        // The bitmap can come from two places, a temporary file left by djpeg or just the frame in
        // memory, and both ways must refuse. For Builtin the frame made here is used as it is; for
        // Djpeg the decode replaces it.
        for (DecoderKind kind : {DecoderKind::Djpeg, DecoderKind::Builtin}) {
            options_.keepBitmapFile = kind == DecoderKind::Djpeg;
            DecodedPicture picture;
            picture.frame = FrameBitmap::Make(2, 2);
            if (kind == DecoderKind::Djpeg) {
                picture = decode(script("k.jpg", "bitmap 2 2"));
            }
            const KeepBitmapResult result = KeepLastBitmap(picture, kept);
            EXPECT_EQ(result.outcome, KeptBitmap::NotAFile) << c.name;
            EXPECT_EQ(result.message, kept + " is not a regular file; it was left as it is.");
        }
        EXPECT_EQ(ReadTextFile(target), "mine") << c.name;
        // Writing through the dangling link would have created its target.
        EXPECT_FALSE(FileExists(target + ".none")) << c.name;
        struct stat info {};
        EXPECT_EQ(lstat(kept.c_str(), &info), 0) << c.name;
        EXPECT_FALSE(S_ISREG(info.st_mode)) << c.name;
        // One of the two calls removes the entry, be it link or folder; the other then fails
        // without effect. Neither follows a link, so the target stays for the next case.
        std::remove(kept.c_str());
        rmdir(kept.c_str());
        // The pictures are out of scope by now, so this also shows that a refused bitmap leaves no
        // hidden temporary.
        EXPECT_TRUE(FolderNames(output_.path).empty()) << c.name;
    }
    // A regular file is replaced, by a rename: never opened for writing.
    WriteTextFile(kept, "old");
    struct stat before {};
    lstat(kept.c_str(), &before);
    DecodedPicture picture;
    picture.frame = FrameBitmap::Make(2, 2);
    EXPECT_EQ(KeepLastBitmap(picture, kept).outcome, KeptBitmap::Written);
    struct stat after {};
    lstat(kept.c_str(), &after);
    // Writing into the old file would keep its inode number. A replacement written beside it,
    // while the old one still exists, must have another.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(LoadFrameBitmap(kept), picture.frame);
    // With neither a frame nor a bitmap file there is nothing to keep, which is an outcome of its
    // own and not an error.
    DecodedPicture nothing;
    EXPECT_EQ(KeepLastBitmap(nothing, kept).outcome, KeptBitmap::Nothing);
}

TEST_F(DecodePictureTest, FailedSystemStepsAreReportedAndTheCallGoesOn) {
    // Written before the limit is lowered, since writing a file takes a descriptor too.
    const std::string picture = script("p.jpg", "bitmap 1 1");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for the temporary bitmap, none for the pipes.
    const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = saved;
    // The limit is one above the highest number allowed. If 5 is the lowest free descriptor the
    // limit becomes 6: one more file can be opened, but a pipe needs two and fails with error 24,
    // EMFILE. Only the soft limit changes, so it can be raised again without privileges.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const DecodedPicture result = decode(picture);
    // Restored before anything is checked, so that neither the checks nor later tests run short of
    // descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);

    const auto shown = boxes_.boxes();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].text.rfind("ERROR: API    = CreatePipe.\n   error code = 24.\n", 0), 0u)
        << shown[0].text;
    // The decoder then runs with /dev/null for its streams, or cannot start at all; either
    // way the call ends and says so.
    // (a child short of descriptors may fail too: a failed picture with its reason).
    EXPECT_TRUE(result.result == DecodeResult::Decoded ||
                (result.result == DecodeResult::Failed && !result.reason.empty()))
        << static_cast<int>(result.failure);

    // Quietly when Verbose is off.
    boxes_.clear();
    options_.reportSystemFailures = false;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The result does not matter here, as the same shortage was judged above; this round is about
    // the silence and the clean-up.
    decode(picture);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_TRUE(FolderNames(output_.path).empty());
}
