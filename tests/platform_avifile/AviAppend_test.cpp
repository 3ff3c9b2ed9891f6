// Going on with a finished video: frames added in new parts after the old ones, which stay
// where they were byte for byte; the record and its names read back; files that are not
// ours, older than the record or damaged refused with a reason.
#include "AviTestFiles.h"
#include "platform/avifile/AviFileTesting.h"
#include "platform/avifile/AviReader.h"
#include "platform/avifile/AviRecord.h"
#include "support/AviReaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace avireaders;

// The writers and the expected pictures share this size, so the decoded bytes can be compared
// directly with decodedFrame.
constexpr int kWidth = 16;
constexpr int kHeight = 8;

// A file that cannot be opened comes back as an empty vector, not as an error.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating matters for the edits that shorten the file: without it the old tail would still
// follow the new bytes.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One name serves three checks: the text stream, the kept field of the record, and the hashes
// among the held names. Frame 11 is "picture11.jpg".
std::string NameOf(int frame) {
    return "picture" + std::to_string(frame) + ".jpg";
}

// Frame `frame` at `position` of the open streams, with its name noted for the record.
void WriteFrame(PAVIFILE file, PAVISTREAM video, PAVISTREAM text, int frame, LONG position) {
    // Each call notes the same field again with its own name, so the record is expected to end up
    // with the last frame's value.
    AviFileNoteFrame(file, NameOf(frame), {{"Kept.Name", NameOf(frame)}});
    // The picture depends on the frame number, so a lost, repeated or misplaced frame shows up
    // when the pixels are compared.
    const std::vector<uint8_t> pixels = makeFrame(kWidth, kHeight, frame);
    ASSERT_EQ(AVIStreamWrite(video, position, 1, pixels.data(), static_cast<LONG>(pixels.size()),
                             AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_OK);
    // Videos made without a names stream pass null here; their names are still noted for the
    // record above.
    if (text != nullptr) {
        const std::string name = NameOf(frame);
        // The length counts the terminating zero, so "picture0.jpg" is written as 13 bytes.
        ASSERT_EQ(AVIStreamWrite(text, position, 1, name.c_str(), static_cast<LONG>(name.size() + 1),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
    }
}

void WriteVideo(const std::string& path, int frames, bool withText) {
    OpenedVideo opened;
    ASSERT_NO_FATAL_FAILURE(openUncompressedVideo(path, kWidth, kHeight, 5, withText, opened));
    // A fatal assertion in a helper only returns from that helper. The wrapper passes the stop on,
    // so the loop does not go on writing after a failed frame.
    for (int i = 0; i < frames; ++i)
        ASSERT_NO_FATAL_FAILURE(WriteFrame(opened.avi, opened.video, opened.text, i, i));
    // The subject every video of the program carries.
    const std::vector<uint8_t> info = infoList("Copyright (c) 2027", "Kinoloom");
    // The subject in this list is also what NeitherRecordNorSubject later searches for, and what
    // tells NoRecord from NotOurs.
    ASSERT_EQ(AVIFileWriteData(opened.avi, ckidLIST, info.data(), static_cast<LONG>(info.size())),
              AVIERR_OK);
    AVIStreamRelease(opened.video);
    if (opened.text != nullptr)
        AVIStreamRelease(opened.text);
    // The call returns the references still held; zero shows that this release was the one that
    // closed the file, so it can be read from disk afterwards.
    EXPECT_EQ(AVIFileRelease(opened.avi), 0u);
}

// When the file cannot be opened, the failure is noted without stopping and an empty result is
// returned, so callers check ok() before they use the facts.
AviReadResult Read(const std::string& path) {
    int error = 0;
    const std::unique_ptr<AviSource> source = FileSource(path.c_str(), &error);
    EXPECT_NE(source, nullptr) << error;
    return source ? ReadAviFacts(*source) : AviReadResult{};
}

// Adds `count` frames numbered from `first`; the file's own frames come before them.
void AppendFrames(const std::string& path, int first, int count) {
    PAVIFILE file = nullptr;
    AviFileFacts facts;
    std::string refusal;
    AviReadEnd end{};
    ASSERT_EQ(AviFileOpenForAppend(&file, path, &facts, &refusal, &end), AVIERR_OK) << refusal;
    PAVISTREAM video = nullptr;
    PAVISTREAM text = nullptr;
    ASSERT_EQ(AviFileGetStream(file, &video, 0), AVIERR_OK);
    // The names stream is optional: a video written without text has a single stream, and asking
    // for stream 1 would fail the test.
    if (facts.streams.size() > 1) {
        ASSERT_EQ(AviFileGetStream(file, &text, 1), AVIERR_OK);
    }
    // Positions go on from the length the file had at opening, while `first` only picks the
    // pictures and names. With five frames in the file, first 5 and count 4 write pictures 5 to 8
    // at positions 5 to 8.
    const auto start = static_cast<LONG>(facts.streams[0].length);
    for (int i = 0; i < count; ++i)
        ASSERT_NO_FATAL_FAILURE(WriteFrame(file, video, text, first + i, start + i));
    AVIStreamRelease(video);
    if (text != nullptr)
        AVIStreamRelease(text);
    // Completing before the release gives a status to check; the release itself reports only a
    // reference count.
    EXPECT_EQ(AviFileComplete(file), AVIERR_OK);
    AVIFileRelease(file);
}

TEST(AviAppend, AddedFramesFollowTheOldOnesWhichStayWhereTheyWere) {
    TestFile file("append-in-place");
    ASSERT_NO_FATAL_FAILURE(WriteVideo(file.path, 5, true));
    const std::vector<uint8_t> before = FileBytes(file.path);
    const AviReadResult first = Read(file.path);
    ASSERT_TRUE(first.ok()) << first.reason;

    ASSERT_NO_FATAL_FAILURE(AppendFrames(file.path, 5, 4));
    // The second addition opens a file that already has an added part, so this also covers finding
    // the end of a video of several parts.
    ASSERT_NO_FATAL_FAILURE(AppendFrames(file.path, 9, 3));

    EXPECT_EQ(countFrames(file.path, 0), 12);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeToBgr24(file.path, &pixels));
    std::vector<uint8_t> expected;
    for (int i = 0; i < 12; ++i) {
        const std::vector<uint8_t> frame = decodedFrame(kWidth, kHeight, i);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    // Comparing all twelve pictures as one run checks their number, order and content together.
    EXPECT_EQ(pixels, expected);
    // The names land at their frames' positions after the old ones.
    const std::vector<Packet> names = probePackets(file.path, 1);
    ASSERT_EQ(names.size(), 12u);
    // Positions count from zero, so the twelfth name sits at 11.
    EXPECT_EQ(names.back().pts, 11);

    // Everything from the first movi to the old end is as it was: frames, names, indexes.
    const std::vector<uint8_t> after = FileBytes(file.path);
    // This must stop the test on failure: the comparison below reads as many bytes from `after` as
    // `before` holds and would run past a shorter file.
    ASSERT_GT(after.size(), before.size());
    // The bytes ahead of the first movi are left out because the headers there hold counts that
    // grow with each addition.
    const auto moviAt = static_cast<std::ptrdiff_t>(first.facts.firstMoviStart);
    EXPECT_TRUE(std::equal(before.begin() + moviAt, before.end(), after.begin() + moviAt));

    const AviReadResult last = Read(file.path);
    ASSERT_TRUE(last.ok()) << last.reason;
    // One part from the first run and one from each of the two additions.
    EXPECT_EQ(last.facts.parts, 3u);
    EXPECT_EQ(last.facts.record.frames, 12);
    EXPECT_EQ(last.facts.record.fields.at("Kept.Name"), NameOf(11));
    ASSERT_EQ(last.facts.heldNames.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        // A binary search needs sorted hashes, so this relies on the reader handing out heldNames
        // in ascending order.
        EXPECT_TRUE(std::binary_search(last.facts.heldNames.begin(), last.facts.heldNames.end(),
                                       PictureNameHash(NameOf(i))))
            << i;
    }
}

TEST(AviAppend, AnOpeningThatAddsNothingLeavesTheFileByteForByte) {
    TestFile file("append-nothing");
    ASSERT_NO_FATAL_FAILURE(WriteVideo(file.path, 3, false));
    const std::vector<uint8_t> before = FileBytes(file.path);
    PAVIFILE avi = nullptr;
    AviFileFacts facts;
    std::string refusal;
    AviReadEnd end{};
    ASSERT_EQ(AviFileOpenForAppend(&avi, file.path, &facts, &refusal, &end), AVIERR_OK);
    // No frame is written and AviFileComplete is not called, so neither the opening nor this
    // release may leave a trace, such as an empty new part.
    AVIFileRelease(avi);
    EXPECT_EQ(FileBytes(file.path), before);
}

TEST(AviAppend, ASecondWriterIsRefusedWhileTheFirstHoldsTheFile) {
    TestFile file("append-locked");
    ASSERT_NO_FATAL_FAILURE(WriteVideo(file.path, 2, false));
    PAVIFILE first = nullptr;
    PAVIFILE second = nullptr;
    AviFileFacts facts;
    std::string refusal;
    AviReadEnd end{};
    ASSERT_EQ(AviFileOpenForAppend(&first, file.path, &facts, &refusal, &end), AVIERR_OK);
    // Both openings come from one process. A lock owned by the process, like a classic fcntl lock,
    // would let the second through; the lock has to belong to the opening.
    const AviStatus again = AviFileOpenForAppend(&second, file.path, &facts, &refusal, &end);
    EXPECT_EQ(again, AVIERR_FILEOPEN);
    EXPECT_EQ(again.systemError, EWOULDBLOCK);
    EXPECT_EQ(second, nullptr);
    AVIFileRelease(first);
}

// Ten years of nightly runs, one frame and its name each: the super index and the record
// have room for them all, and every frame still reads.
TEST(AviAppend, TenYearsOfNightlyAdditionsFit) {
    TestFile file("append-years");
    ASSERT_NO_FATAL_FAILURE(WriteVideo(file.path, 1, true));
    constexpr int kNights = 3650;
    // Frame 0 is already in the file, so the night's number is at once the picture's number and
    // its position, and the video ends with 3651 frames.
    for (int night = 1; night <= kNights; ++night)
        ASSERT_NO_FATAL_FAILURE(AppendFrames(file.path, night, 1)) << night;
    const AviReadResult read = Read(file.path);
    ASSERT_TRUE(read.ok()) << read.reason;
    EXPECT_EQ(read.facts.streams[0].length, kNights + 1);
    EXPECT_EQ(read.facts.heldNames.size(), static_cast<size_t>(kNights + 1));
    // The name blocks are merged as they grow: a few, not one a night.
    EXPECT_LT(read.facts.record.nameBlocks.size(), 32u);
    EXPECT_EQ(countFrames(file.path, 0), kNights + 1);
}

// A file changed by `edit` and what reading it must say.
struct RefusalCase {
    // Becomes part of both the test's name and the scratch file's name, so it must be unique and
    // made of letters, digits or underscores.
    const char* name;
    AviReadEnd end;
    // The facts are read before the damage, so their offsets describe the intact file that `edit`
    // receives.
    void (*edit)(std::vector<uint8_t>& file, const AviFileFacts& facts);
};

void ZeroRecordTag(std::vector<uint8_t>& file, const AviFileFacts& facts) {
    // The 8 bytes skipped are the chunk's header, its four-character code and its length. The
    // chunk keeps its place and size and only stops being recognisable as a record.
    std::memset(&file[facts.recordOffset + 8], 0, sizeof kRecordTag);
}

// Another program's file with OpenDML indexes like ours, but neither record nor subject.
void NeitherRecordNorSubject(std::vector<uint8_t>& file, const AviFileFacts& facts) {
    ZeroRecordTag(file, facts);
    const char subject[] = "Kinoloom";
    // The array's size includes its terminating zero, so nine bytes are matched and a longer text
    // that merely begins with the word is not.
    const auto found = std::search(file.begin(), file.end(), subject, subject + sizeof subject);
    ASSERT_NE(found, file.end());
    *found = 'k';
}

void CutInTheMiddle(std::vector<uint8_t>& file, const AviFileFacts&) {
    file.resize(file.size() / 2);
}

void CutBeforeTheIndex(std::vector<uint8_t>& file, const AviFileFacts& facts) {
    // The last video frame and whatever follows it are gone, including the index written after the
    // frames, while the headers still describe the full video.
    file.resize(facts.lastVideoChunk.offset);
}

void WrongSlotLengths(std::vector<uint8_t>& file, const AviFileFacts& facts) {
    // Both slots are spoilt, so that no intact one is left to read the record from.
    for (size_t slot = 0; slot < 2; ++slot) {
        const size_t at = facts.recordOffset + 8 + sizeof kRecordTag + slot * kRecordSlotBytes;
        // Flipping a bit changes the length whatever it was, where storing a fixed value might
        // happen to match it.
        file[at + 8] ^= 0x40; // the text's length
    }
}

void CountLargerThanTheIndex(std::vector<uint8_t>& file, const AviFileFacts& facts) {
    VideoRecord record = facts.record;
    record.frames += 7;
    // Encoding the changed record anew gives a well-formed slot, so the refusal has to come from
    // comparing counts: the record claims 6 + 7 = 13 frames where the index has 6.
    const std::vector<uint8_t> slot = EncodeRecordSlot(record).value();
    for (size_t i = 0; i < 2; ++i)
        std::memcpy(&file[facts.recordOffset + 8 + sizeof kRecordTag + i * kRecordSlotBytes],
                    slot.data(), slot.size());
}

void NameBlockSpoilt(std::vector<uint8_t>& file, const AviFileFacts& facts) {
    // One bit changes behind the block's chunk header while its length and place stay the same, so
    // only a check of the block's content can notice.
    file[facts.record.nameBlocks.at(0).offset + 8 + 8] ^= 1;
}

void NameBlockCountTooLarge(std::vector<uint8_t>& file, const AviFileFacts& facts) {
    VideoRecord record = facts.record;
    // The slot is again well-formed, but the count of 2147483647 names is far more than this small
    // file could hold. The reader has to refuse it instead of believing it.
    record.nameBlocks.at(0).count = 0x7FFFFFFF;
    const std::vector<uint8_t> slot = EncodeRecordSlot(record).value();
    for (size_t i = 0; i < 2; ++i)
        std::memcpy(&file[facts.recordOffset + 8 + sizeof kRecordTag + i * kRecordSlotBytes],
                    slot.data(), slot.size());
}

void SuperIndexCountTooLarge(std::vector<uint8_t>& file, const AviFileFacts& facts) {
    const uint32_t count = 0x7FFFFFFF;
    // Past the 8-byte chunk header, an OpenDML super index starts with four bytes giving its entry
    // size and type; the number of entries in use follows them.
    std::memcpy(&file[facts.streams[0].indxOffset + 8 + 4], &count, sizeof count);
}

void NotRiff(std::vector<uint8_t>& file, const AviFileFacts&) {
    // The file no longer starts with "RIFF", so it is not taken for an AVI at all, which is a
    // different answer from a damaged one.
    file[0] = 'X';
}

class AviAppendRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AviAppendRefusal, IsToldWithItsReasonAndTheFileStaysAsItIs) {
    TestFile file(std::string("append-refused-") + GetParam().name);
    ASSERT_NO_FATAL_FAILURE(WriteVideo(file.path, 6, true));
    const AviReadResult good = Read(file.path);
    ASSERT_TRUE(good.ok()) << good.reason;
    std::vector<uint8_t> bytes = FileBytes(file.path);
    // The order matters: the facts come from the good file, the edit works on a copy of its bytes,
    // and that copy is kept to show later that the refused opening wrote nothing.
    GetParam().edit(bytes, good.facts);
    WriteBytes(file.path, bytes);

    const AviReadResult read = Read(file.path);
    EXPECT_EQ(read.end, GetParam().end) << read.reason;
    EXPECT_FALSE(read.reason.empty());
    PAVIFILE avi = nullptr;
    AviFileFacts facts;
    std::string refusal;
    AviReadEnd end{};
    // The different ends share one status for the caller; the reason text tells them apart, and it
    // must be the same one that plain reading gives.
    EXPECT_EQ(AviFileOpenForAppend(&avi, file.path, &facts, &refusal, &end), AVIERR_BADFORMAT);
    EXPECT_EQ(refusal, read.reason);
    EXPECT_EQ(avi, nullptr);
    EXPECT_EQ(FileBytes(file.path), bytes);
}

// The first two cases differ only in the subject: a video that lost its record but keeps the
// subject is NoRecord, and one with neither is NotOurs.
INSTANTIATE_TEST_SUITE_P(
    Cases, AviAppendRefusal,
    ::testing::Values(RefusalCase{"PreRecord", AviReadEnd::NoRecord, ZeroRecordTag},
                      RefusalCase{"NeitherRecordNorSubject", AviReadEnd::NotOurs,
                                  NeitherRecordNorSubject},
                      RefusalCase{"CutInTheMiddle", AviReadEnd::Damaged, CutInTheMiddle},
                      RefusalCase{"CutBeforeTheIndex", AviReadEnd::Damaged, CutBeforeTheIndex},
                      RefusalCase{"WrongSlotLengths", AviReadEnd::Damaged, WrongSlotLengths},
                      RefusalCase{"CountLargerThanTheIndex", AviReadEnd::Damaged,
                                  CountLargerThanTheIndex},
                      RefusalCase{"NameBlockSpoilt", AviReadEnd::Damaged, NameBlockSpoilt},
                      RefusalCase{"NameBlockCountTooLarge", AviReadEnd::Damaged,
                                  NameBlockCountTooLarge},
                      RefusalCase{"SuperIndexCountTooLarge", AviReadEnd::Damaged,
                                  SuperIndexCountTooLarge},
                      RefusalCase{"NotRiff", AviReadEnd::NotAvi, NotRiff}),
    [](const auto& info) { return std::string(info.param.name); });

// A real SIGKILL at each point of the checkpoint order of an addition of six frames to
// five (a checkpoint after its first frame, then the closing): the file reads as the
// frames its index proves, and the next addition makes the video one run of all eleven
// would have made, in every reader's eyes.
struct KillCase {
    const char* name;
    AviWriterStep step;
    // Counted from 1 over the times the writer reaches the step, so 2 lets the first pass and
    // kills at the second.
    int nth;
    bool firstRun = false; // the run that makes the video is killed, not an addition
};

class AviAppendKilled : public ::testing::TestWithParam<KillCase> {};

constexpr int kOldFrames = 5;
constexpr int kAllFrames = 11;

// A first run's checkpoints fall after its first frame and then 100 frames apart.
constexpr int kFirstRunFrames = 150;

// In a child process: the first run, killed by its writer at the case's step.
[[noreturn]] void MakeAndDie(const std::string& path, const KillCase& kill) {
    OpenedVideo opened;
    openUncompressedVideo(path, kWidth, kHeight, 5, true, opened);
    // The helpers' assertions only return, so the failure is looked up here. The child must leave
    // by _exit in each case, as returning would run the rest of the test program a second time.
    if (::testing::Test::HasFailure())
        _exit(2);
    // Set only once the video is open, so the child has a file and streams before it can be
    // killed.
    AviFileKillAtForTesting(opened.avi, kill.step, kill.nth);
    // With checkpoints after frame 1 and then 100 frames apart, 150 frames reach a second
    // checkpoint, which the first-run cases need, without closing the video.
    for (int i = 0; i < kFirstRunFrames; ++i) {
        WriteFrame(opened.avi, opened.video, opened.text, i, i);
        if (::testing::Test::HasFailure())
            _exit(3);
    }
    _exit(0); // the step was never reached
}

// In a child process: the addition, killed by its writer at the case's step.
[[noreturn]] void AppendAndDie(const std::string& path, const KillCase& kill) {
    PAVIFILE file = nullptr;
    AviFileFacts facts;
    std::string refusal;
    AviReadEnd end{};
    PAVISTREAM video = nullptr;
    PAVISTREAM text = nullptr;
    if (AviFileOpenForAppend(&file, path, &facts, &refusal, &end) != AVIERR_OK ||
        AviFileGetStream(file, &video, 0) != AVIERR_OK ||
        AviFileGetStream(file, &text, 1) != AVIERR_OK)
        _exit(2);
    // The opening has already succeeded here, so exit code 2 means the setup failed and not that
    // the step was missed.
    AviFileKillAtForTesting(file, kill.step, kill.nth);
    // Each frame, then its name, as a run writes them.
    for (int i = kOldFrames; i < kAllFrames; ++i) {
        WriteFrame(file, video, text, i, i);
        if (::testing::Test::HasFailure())
            _exit(3);
    }
    AVIStreamRelease(video);
    AVIStreamRelease(text);
    // The cases named Closing are meant to die in here, so there is no status to look at; coming
    // back leads to the exit that the parent reports as a failure.
    AviFileComplete(file);
    _exit(0); // the step was never reached
}

TEST_P(AviAppendKilled, TheNextAdditionGoesOnFromWhatTheIndexHolds) {
    const KillCase& kill = GetParam();
    TestFile file(std::string("append-killed-") + kill.name);
    if (!kill.firstRun)
        ASSERT_NO_FATAL_FAILURE(WriteVideo(file.path, kOldFrames, true));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Both functions are declared noreturn, so the child does not reach the checks below; only the
    // parent does.
    if (child == 0 && kill.firstRun)
        MakeAndDie(file.path, kill);
    if (child == 0)
        AppendAndDie(file.path, kill);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Only death by SIGKILL counts. Otherwise the message shows the child's exit code: 0 when the
    // step was not reached, 2 for a failed setup, 3 for a failed write.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer did not die at the step; exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    const AviReadResult killed = Read(file.path);
    ASSERT_TRUE(killed.ok()) << killed.reason;
    const int64_t frames = killed.facts.streams[0].length;
    // Where the kill fell decides how many new frames survive, so only bounds are fixed: an
    // addition may not lose old frames, and a first run keeps at least the one its first
    // checkpoint covers.
    EXPECT_GE(frames, kill.firstRun ? 1 : kOldFrames);
    EXPECT_LE(frames, kill.firstRun ? kFirstRunFrames : kAllFrames);
    // The two streams are patched one after the other, so a kill between them could leave them
    // unequal; the reader must still report one common length.
    EXPECT_EQ(killed.facts.streams[1].length, frames) << "the names stream lags the video";
    EXPECT_EQ(killed.facts.record.frames, frames);
    EXPECT_EQ(killed.facts.heldNames.size(), static_cast<size_t>(frames));

    // The next run adds what makes the video eleven frames, or one more.
    const int all = std::max(kAllFrames, static_cast<int>(frames) + 1);
    ASSERT_NO_FATAL_FAILURE(
        AppendFrames(file.path, static_cast<int>(frames), all - static_cast<int>(frames)));
    EXPECT_EQ(countFrames(file.path, 0), all);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeToBgr24(file.path, &pixels));
    const size_t frameBytes = decodedFrame(kWidth, kHeight, 0).size();
    // A remainder would mean a partly decoded picture, and the division below would hide it.
    ASSERT_EQ(pixels.size() % frameBytes, 0u);
    // This has to stop the test, because the loop below reads `all` whole frames from the decoded
    // bytes.
    ASSERT_EQ(pixels.size() / frameBytes, static_cast<size_t>(all))
        << "ffmpeg decodes another number of frames";
    for (int i = 0; i < all; ++i) {
        const std::vector<uint8_t> expected = decodedFrame(kWidth, kHeight, i);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pixels.begin() + i * frameBytes))
            << "frame " << i << " differs";
    }
    const std::vector<Packet> names = probePackets(file.path, 1);
    ASSERT_EQ(names.size(), static_cast<size_t>(all));
    // Each name sits at its own frame's position, which rules out gaps and repeats where the
    // killed run and the next one meet.
    for (int i = 0; i < all; ++i)
        EXPECT_EQ(names[static_cast<size_t>(i)].pts, i);
    const AviReadResult last = Read(file.path);
    ASSERT_TRUE(last.ok()) << last.reason;
    EXPECT_EQ(last.facts.record.frames, all);
    // Whatever the kill left unfinished, a completed addition must leave no part flagged this way.
    EXPECT_FALSE(last.facts.overlongPart);
}

// A checkpoint patches the index of each stream, video first and then names. StreamIndexPatched 1
// therefore falls between the two at the first checkpoint, and 3 does the same at the second;
// steps taken once per checkpoint use 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    AtEachStep, AviAppendKilled,
    ::testing::Values(KillCase{"FirstIndexesOnDisk", AviWriterStep::IndexesOnDisk, 1},
                      KillCase{"FirstRecordOnDisk", AviWriterStep::RecordOnDisk, 1},
                      KillCase{"FirstPartSized", AviWriterStep::PartSized, 1},
                      KillCase{"FirstVideoIndexOnly", AviWriterStep::StreamIndexPatched, 1},
                      KillCase{"FirstHeadersPatched", AviWriterStep::HeadersPatched, 1},
                      KillCase{"ClosingPartSized", AviWriterStep::PartSized, 2},
                      KillCase{"ClosingRecordOnDisk", AviWriterStep::RecordOnDisk, 2},
                      KillCase{"ClosingVideoIndexOnly", AviWriterStep::StreamIndexPatched, 3},
                      KillCase{"ClosingHeadersPatched", AviWriterStep::HeadersPatched, 2},
                      KillCase{"FirstRunPartSized", AviWriterStep::PartSized, 2, true},
                      KillCase{"FirstRunVideoIndexOnly", AviWriterStep::StreamIndexPatched, 3,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviAppend, AnAviOfAnotherProgramIsNotOurs) {
    TestFile file("append-ffmpeg");
    // Needs an ffmpeg with the lavfi test source. Its output is a sound AVI, so the refusal must
    // rest on the absent record and subject and not on damage.
    const ProgramResult made = runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=32x24:rate=5", "-frames:v", "5",
                                           "-c:v", "mjpeg", file.path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const AviReadResult read = Read(file.path);
    EXPECT_EQ(read.end, AviReadEnd::NotOurs) << read.reason;
}

} // namespace
