// AVI files written through the AVIFile calls, read back by ffprobe, ffmpeg and mediainfo.
#include "AviTestFiles.h"
#include "platform/avifile/AviFileTesting.h"
#include "support/AviReaders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

using namespace avireaders;

namespace {

// The handles of one open file. Frames go to `compressed`, which is made from `video`; `text`
// stays null when no text stream was asked for.
struct WrittenVideo {
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr;
    PAVISTREAM compressed = nullptr;
    PAVISTREAM text = nullptr;
};

// Opens a file with a 'DIB ' compressed video stream, as a conversion run sets it up.
WrittenVideo openVideo(const std::string& path, int width, int height, DWORD framesPerSec,
                       bool withText) {
    // The checks here are EXPECT and not ASSERT, because ASSERT returns without a value and can't
    // be used in a function that returns one. After a failure the helper carries on and returns
    // what it has.
    WrittenVideo v;
    EXPECT_EQ(AVIFileOpenA(&v.file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    const AVISTREAMINFOA header = videoHeader(width, height, framesPerSec);
    EXPECT_EQ(AVIFileCreateStreamA(v.file, &v.video, &header), AVIERR_OK);
    const AVICOMPRESSOPTIONS options = optionsFor(comptypeDIB);
    EXPECT_EQ(AVIMakeCompressedStream(&v.compressed, v.video, &options, nullptr), AVIERR_OK);
    const BITMAPINFOHEADER format = Bgr24FrameFormat(width, height);
    // The frame format is set on the compressed stream, the one the frames are written to, and
    // before the first of them.
    EXPECT_EQ(AVIStreamSetFormat(v.compressed, 0, &format, sizeof format), AVIERR_OK);
    if (withText) {
        const AVISTREAMINFOA textInfo = textHeader(width, height);
        EXPECT_EQ(AVIFileCreateStreamA(v.file, &v.text, &textInfo), AVIERR_OK);
        const DWORD textFormat = 4;
        EXPECT_EQ(AVIStreamSetFormat(v.text, 0, &textFormat, sizeof textFormat), AVIERR_OK);
    }
    return v;
}

// The file goes last, after its streams. The handles in v are not cleared, so v must not be used
// afterwards.
void releaseVideo(WrittenVideo& v) {
    AVIStreamRelease(v.video);
    AVIStreamRelease(v.compressed);
    AVIStreamRelease(v.text);
    AVIFileRelease(v.file);
}

AviStatus writeFrame(PAVISTREAM stream, int width, int height, int index) {
    // The frame number is both the seed of the picture and its position in the stream, so a test
    // can work out what each position must hold.
    const std::vector<uint8_t> frame = makeFrame(width, height, index);
    return AVIStreamWrite(stream, index, 1, frame.data(), static_cast<LONG>(frame.size()),
                          AVIIF_KEYFRAME, nullptr, nullptr);
}

AviStatus writeText(PAVISTREAM stream, LONG position, const std::string& text) {
    // The length includes the terminating zero, which is stored with the text.
    return AVIStreamWrite(stream, position, 1, text.c_str(), static_cast<LONG>(text.size() + 1),
                          AVIIF_KEYFRAME, nullptr, nullptr);
}

} // namespace

TEST(AviFile, UncompressedFramesDecodeAsWrittenWithInfoList) {
    // An odd width, so every row carries padding that must not reach the picture.
    const int width = 65, height = 33, frames = 12;
    TestFile file("uncompressed");
    AVIFileInit();
    WrittenVideo v = openVideo(file.path, width, height, 7, false);
    // A row has 65 * 3 = 195 bytes of pixels and is stored as 196, so each one ends in a single
    // padding byte.
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(writeFrame(v.compressed, width, height, i), AVIERR_OK);
    const std::vector<uint8_t> info = infoList("(c) 2024 support@example.org", "Kinoloom");
    ASSERT_EQ(AVIFileWriteData(v.file, ckidLIST, info.data(), 148), AVIERR_OK);
    // The readers below open the file by its path, so it has to be released, and with that
    // finished, first.
    releaseVideo(v);
    AVIFileExit();

    const std::vector<Entries> streams = probeSections(file.path, "streams");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "rawvideo");
    EXPECT_EQ(streams[0].at("width"), std::to_string(width));
    EXPECT_EQ(streams[0].at("height"), std::to_string(height));
    EXPECT_EQ(streams[0].at("r_frame_rate"), "7/1");
    EXPECT_EQ(streams[0].at("nb_frames"), std::to_string(frames));
    EXPECT_EQ(countFrames(file.path, 0), frames);
    // Each frame was written with AVIIF_KEYFRAME, so each packet must be marked as a key frame.
    for (const Packet& packet : probePackets(file.path, 0))
        EXPECT_TRUE(packet.key);

    std::vector<uint8_t> pixels;
    // The decoded picture has no padding: 12 frames of 65 x 33 pixels make 77220 bytes, against
    // rows of 196 bytes in the file.
    ASSERT_TRUE(decodeToBgr24(file.path, &pixels));
    std::vector<uint8_t> expected;
    for (int i = 0; i < frames; ++i) {
        const std::vector<uint8_t> frame = decodedFrame(width, height, i);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    // Compared with == inside EXPECT_TRUE so that a failure prints the size and not two dumps of
    // the pixels.
    EXPECT_TRUE(pixels == expected) << "decoded " << pixels.size() << " bytes";

    const auto tags = probeFormatTags(file.path);
    // at() throws for a tag that isn't there. With the count asked first, a missing tag becomes an
    // empty string and an ordinary test failure.
    EXPECT_EQ(tags.count("copyright") ? tags.at("copyright") : "", "(c) 2024 support@example.org");
    EXPECT_EQ(tags.count("subject") ? tags.at("subject") : "", "Kinoloom");
    // A second reader with its own parser must find the same texts and the same number of frames.
    EXPECT_EQ(mediainfo(file.path, "General", "%Copyright%"), "(c) 2024 support@example.org");
    EXPECT_EQ(mediainfo(file.path, "General", "%Subject%"), "Kinoloom");
    EXPECT_EQ(mediainfo(file.path, "Video", "%FrameCount%"), std::to_string(frames));
}

TEST(AviFile, TextSamplesKeepTheirPositionsBesideTheVideo) {
    const int width = 32, height = 24, framesPerSec = 7, frames = 9;
    TestFile file("text");
    WrittenVideo v = openVideo(file.path, width, height, framesPerSec, true);
    std::vector<int64_t> positions;
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(writeFrame(v.compressed, width, height, i), AVIERR_OK);
        // Rounded down: frame 1 is at 60 / 7 = 8 and frame 3 at 180 / 7 = 25. The steps are 8 or
        // 9, so the positions always rise.
        const LONG position = i * 60 / framesPerSec;
        positions.push_back(position);
        ASSERT_EQ(writeText(v.text, position, "picture" + std::to_string(i) + ".jpg"), AVIERR_OK);
    }
    releaseVideo(v);

    EXPECT_EQ(countFrames(file.path, 0), frames);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeToBgr24(file.path, &pixels));
    // 32 x 24 pixels of 3 bytes in 9 frames make 20736 bytes. More or fewer would mean that text
    // samples had disturbed the video.
    EXPECT_EQ(pixels.size(), static_cast<size_t>(width * height * 3 * frames));

    const std::vector<Entries> streams = probeSections(file.path, "streams");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].at("codec_type"), "subtitle");
    std::vector<int64_t> seen;
    for (const Packet& packet : probePackets(file.path, 1)) {
        // Packets without data hold no text, so their positions are not ones the test wrote.
        if (packet.size > 0)
            seen.push_back(packet.pts);
    }
    EXPECT_EQ(seen, positions); // 0, 8, 17, 25 (frame 3), ..., 60 (frame 7), 68
}

TEST(AviFile, WritesBeforeAStreamsEndAreRefused) {
    const int width = 8, height = 8;
    TestFile file("refused");
    WrittenVideo v = openVideo(file.path, width, height, 5, true);
    ASSERT_EQ(writeFrame(v.compressed, width, height, 0), AVIERR_OK);
    ASSERT_EQ(writeFrame(v.compressed, width, height, 1), AVIERR_OK);
    // After positions 0 and 1 the stream ends at 2. Writing 1 again or going back to 0 would land
    // before that end, so both are refused.
    EXPECT_EQ(writeFrame(v.compressed, width, height, 1), AVIERR_BADPARAM);
    EXPECT_EQ(writeFrame(v.compressed, width, height, 0), AVIERR_BADPARAM);
    ASSERT_EQ(writeText(v.text, 12, "a.jpg"), AVIERR_OK);
    // The text stream may leave gaps, as the first sample at 12 shows, but it can't go back: 5
    // lies before the end, 12 is already taken, and a negative position is never valid.
    EXPECT_EQ(writeText(v.text, 5, "b.jpg"), AVIERR_BADPARAM);
    EXPECT_EQ(writeText(v.text, 12, "c.jpg"), AVIERR_BADPARAM);
    EXPECT_EQ(writeText(v.text, -1, "d.jpg"), AVIERR_BADPARAM);
    // Streams are all declared before the first sample.
    PAVISTREAM late = nullptr;
    const AVISTREAMINFOA header = videoHeader(width, height, 5);
    // By now samples have been written, so a new stream is refused and the handle stays null.
    EXPECT_EQ(AVIFileCreateStreamA(v.file, &late, &header), AVIERR_UNSUPPORTED);
    EXPECT_EQ(late, nullptr);
    // The refused calls must leave the stream as it was: position 2 is still the next one, and the
    // file ends up with exactly the three accepted frames.
    ASSERT_EQ(writeFrame(v.compressed, width, height, 2), AVIERR_OK);
    releaseVideo(v);
    EXPECT_EQ(countFrames(file.path, 0), 3);
}

TEST(AviFile, OpenFailureKeepsTheSystemReason) {
    // A path and the errno the system gives for it: ENOENT when the folder is missing, EISDIR when
    // the path is itself a folder.
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {std::string(KINOLOOM_BINARY_DIR) + "/no-such-folder/Kinoloom.avi", ENOENT},
        {std::string(KINOLOOM_BINARY_DIR), EISDIR},
    };
    for (const Case& c : cases) {
        // The handle starts as something other than null, so finding null afterwards proves that
        // the failing call cleared it.
        PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
        const AviStatus opened = AVIFileOpenA(&file, c.path.c_str(), OF_WRITE | OF_CREATE, nullptr);
        EXPECT_EQ(opened, AVIERR_FILEOPEN) << c.path;
        EXPECT_EQ(opened.systemError, c.error) << c.path;
        EXPECT_EQ(opened.call, AviCall::FileOpen) << c.path;
        EXPECT_EQ(file, nullptr);
    }
}

// A folder of this test's own under the temporary folder, removed with what it holds.
struct TestFolder {
    TestFolder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/avi-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so it needs the string's own buffer. If
        // it fails, path stays empty, which the tests check before they go on.
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TestFolder() {
        // The overload with an error code doesn't throw when something can't be removed, so
        // cleaning up can't end the test program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Each way a hidden file cannot be made answers the creating call with the system's own
// reason, the one the run shows under "Failed to open file".
TEST(AviFile, HiddenCreationFailureKeepsTheSystemReason) {
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // The file takes the place of a folder in the second path, which gives ENOTDIR. The folder
    // made next has the very name of the third target, which gives EISDIR.
    std::ofstream(folder.path + "/plain.txt") << "not a folder";
    ASSERT_EQ(mkdir((folder.path + "/Kinoloom.avi").c_str(), 0755), 0);
    struct Case {
        std::string target;
        int error;
    };
    const Case cases[] = {
        {folder.path + "/no-such-folder/Kinoloom.avi", ENOENT},
        {folder.path + "/plain.txt/Kinoloom.avi", ENOTDIR},
        {folder.path + "/Kinoloom.avi", EISDIR},
    };
    for (const Case& c : cases) {
        PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
        std::string hidden;
        const AviStatus created = AviFileCreateHidden(&file, c.target, &hidden);
        EXPECT_EQ(created, AVIERR_FILEOPEN) << c.target;
        // The reason has to be the system's own error and has to be credited to the creating call,
        // not to a later one.
        EXPECT_EQ(created.systemError, c.error) << c.target;
        EXPECT_EQ(created.call, AviCall::FileCreateHidden) << c.target;
        EXPECT_EQ(file, nullptr);
    }
}

// The rename at the first frame may fail (here a folder took the video's name meanwhile):
// the frame's write still succeeds and says nothing of it, and the rename's reason is the
// answer of publishing, the call that failed.
TEST(AviFile, AFailedRenameIsToldByPublishingNotByTheWrites) {
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string target = folder.path + "/Kinoloom.avi";
    PAVIFILE avi = nullptr;
    std::string hidden;
    ASSERT_EQ(AviFileCreateHidden(&avi, target, &hidden), AVIERR_OK);
    // The folder may appear only after the hidden file was made: had it been there already, the
    // creation itself would have failed with EISDIR.
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    std::ofstream(target + "/inside.txt") << "keeps the folder from being replaced";

    const AVISTREAMINFOA info = videoHeader(16, 8, 5);
    PAVISTREAM video = nullptr;
    ASSERT_EQ(AVIFileCreateStreamA(avi, &video, &info), AVIERR_OK);
    const BITMAPINFOHEADER format = Bgr24FrameFormat(16, 8);
    ASSERT_EQ(AVIStreamSetFormat(video, 0, &format, sizeof format), AVIERR_OK);
    const AviStatus written = writeFrame(video, 16, 8, 0);
    EXPECT_EQ(written, AVIERR_OK);
    EXPECT_EQ(written.systemError, 0);
    // The write reported success, so this is where it shows that the file still has its hidden
    // name.
    EXPECT_FALSE(AviFileIsPublished(avi));

    const AviStatus published = AviFilePublish(avi);
    EXPECT_EQ(published, AVIERR_FILEWRITE);
    EXPECT_EQ(published.systemError, EISDIR);
    EXPECT_EQ(published.call, AviCall::FilePublish);
    // Completing concerns the contents, and these were written in full, so the failed rename must
    // not turn up in its status.
    const AviStatus completed = AviFileComplete(avi);
    EXPECT_EQ(completed, AVIERR_OK);
    EXPECT_EQ(completed.systemError, 0);
    // Discarding comes before the release while the handle is still valid. The hidden file must be
    // gone afterwards, and the folder that took the name must still be there.
    EXPECT_EQ(AviFileDiscard(avi), AVIERR_OK);
    AVIStreamRelease(video);
    AVIFileRelease(avi);
    EXPECT_FALSE(std::filesystem::exists(hidden)) << "the unpublished file stays behind";
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST(AviFile, AFileWithoutFramesIsStillAnAvi) {
    TestFile file("empty");
    WrittenVideo v = openVideo(file.path, 16, 16, 5, false);
    // Released without a single sample, so the headers have to be written even though no write
    // ever asked for them. Readers must find the stream with its size, a duration of 0 and no
    // packets.
    releaseVideo(v);
    const std::vector<Entries> streams = probeSections(file.path, "streams");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("width"), "16");
    EXPECT_EQ(streams[0].at("duration_ts"), "0");
    EXPECT_TRUE(probePackets(file.path, 0).empty());
}

TEST(AviFile, LibraryUseIsCountedAndVersionIsNewEnough) {
    // The count belongs to the whole process, so the test compares against its value at the start
    // and not against 0. Each AVIFileInit needs its own AVIFileExit.
    const int before = AviFileInitCountForTesting();
    AVIFileInit();
    AVIFileInit();
    EXPECT_EQ(AviFileInitCountForTesting(), before + 2);
    AVIFileExit();
    AVIFileExit();
    EXPECT_EQ(AviFileInitCountForTesting(), before);
    EXPECT_GE(VideoForWindowsVersion(), 0x010A0000u);
}

// A video stream without a bitmap format takes its size from the header's rectangle; edges
// as far apart as 32 bits allow give the largest size, never a wrapped one (the difference
// overflowed as a signed sum).
TEST(AviFile, FrameRectangleOfAnySpanGivesASizeWithoutOverflow) {
    TestFile file("wide-rectangle");
    PAVIFILE avi = nullptr;
    ASSERT_EQ(AVIFileOpenA(&avi, file.path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AVISTREAMINFOA info = videoHeader(4, 4, 5);
    // The width is INT32_MAX - INT32_MIN = 4294967295, the largest 32-bit value. The top edge lies
    // one lower in the picture than the left edge lies across, so the height is one less and a
    // mix-up of the two would show.
    info.rcFrame = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX};
    PAVISTREAM video = nullptr;
    ASSERT_EQ(AVIFileCreateStreamA(avi, &video, &info), AVIERR_OK);
    // Four bytes are too few for a BITMAPINFOHEADER of 40, so no size can be taken from the format
    // and the rectangle has to supply it.
    const DWORD shortFormat = 4;
    ASSERT_EQ(AVIStreamSetFormat(video, 0, &shortFormat, sizeof shortFormat), AVIERR_OK);
    const uint8_t sample[16] = {};
    ASSERT_EQ(AVIStreamWrite(video, 0, 1, sample, sizeof sample, AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_OK);
    AVIStreamRelease(video);
    EXPECT_EQ(AviFileComplete(avi), AVIERR_OK);
    AVIFileRelease(avi);

    // dwWidth and dwHeight of the main header, 32 and 36 bytes into its data.
    std::ifstream in(file.path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The chunk's name is followed by a 4-byte length, so its data starts 8 bytes after the
    // position found here.
    const size_t avih = bytes.find("avih");
    ASSERT_NE(avih, std::string::npos);
    DWORD width = 0, height = 0;
    // Copied with memcpy because the position within the string need not be aligned for a DWORD.
    std::memcpy(&width, bytes.data() + avih + 8 + 32, 4);
    std::memcpy(&height, bytes.data() + avih + 8 + 36, 4);
    EXPECT_EQ(width, 0xFFFFFFFFu);
    EXPECT_EQ(height, 0xFFFFFFFEu);
}
