// The MP4 and Matroska writer's failures come back as our own statuses, each naming the
// call that failed, with libavformat's or the system's reason; nothing reaches the disk
// under the video's name until a frame has.
#include "platform/avifile/AviFile.h"
#include "platform/videofile/libav/LibavVideoFile.h"
#include "support/TestTools.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

BITMAPINFOHEADER Header(FOURCC compression, int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = compression;
    header.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
    return header;
}

VideoTrackSetup Track(FOURCC compression) {
    VideoTrackSetup track;
    track.input = Header(0, 32, 16);
    track.framesPerSec = 5;
    const BITMAPINFOHEADER format = Header(compression, 32, 16);
    const auto* bytes = reinterpret_cast<const BYTE*>(&format);
    track.format.assign(bytes, bytes + sizeof format);
    return track;
}

TEST(LibavVideoFile, FailuresNameTheCallThatFailed) {
    ScratchFolder scratch;
    struct Case {
        VideoContainer container;
        FOURCC compression;
        const char* call;
    };
    for (const Case& c : {Case{VideoContainer::Mp4, mmioFOURCC('F', 'F', 'V', '1'), "avformat_query_codec"},
                          Case{VideoContainer::Mp4, 0, "avformat_query_codec"},
                          Case{VideoContainer::Matroska, mmioFOURCC('Z', 'Q', 'Z', 'Q'), "av_codec_get_id"}}) {
        SCOPED_TRACE(c.call);
        const std::string target = scratch / "Kinoloom.video";
        CreatedVideoFile created = CreateLibavVideoFile(c.container, target);
        ASSERT_TRUE(created.status.ok()) << created.status.call;
        const VideoFileStatus set = created.writer->setUpVideo(Track(c.compression));
        EXPECT_FALSE(set.ok());
        EXPECT_STREQ(set.call, c.call);
        EXPECT_EQ(set.code, AVIERR_BADFORMAT);
        EXPECT_FALSE(set.detail.empty());
        // The frames that cannot go anywhere are refused too, and no video appears.
        const BYTE frame[4] = {};
        EXPECT_FALSE(created.writer->writeFrame(0, frame, true).ok());
        EXPECT_TRUE(created.writer->complete().ok());
        EXPECT_EQ(created.writer->framesOnDisk(), 0);
        created.writer->discard();
        EXPECT_EQ(FolderNames(scratch.path()), std::vector<std::string>{});
    }
}

TEST(LibavVideoFile, AFolderThatCannotTakeTheFileIsToldWithTheSystemsReason) {
    ScratchFolder scratch;
    const CreatedVideoFile created =
        CreateLibavVideoFile(VideoContainer::Matroska, scratch / "missing/Kinoloom.mkv");
    EXPECT_FALSE(created.status.ok());
    EXPECT_EQ(created.writer, nullptr);
    EXPECT_STREQ(created.status.call, "open");
    EXPECT_EQ(created.status.systemError, ENOENT);
}

// Raw frames in Matroska: the file takes its name at its first checkpoint (once a second
// frame comes), and the hidden file is all there is before.
TEST(LibavVideoFile, TheVideoTakesItsNameAtTheFirstCheckpoint) {
    ScratchFolder scratch;
    const std::string target = scratch / "Kinoloom.mkv";
    CreatedVideoFile created = CreateLibavVideoFile(VideoContainer::Matroska, target);
    ASSERT_TRUE(created.status.ok());
    VideoFileWriter& file = *created.writer;
    ASSERT_TRUE(file.setUpVideo(Track(0)).ok());
    const std::vector<BYTE> frame(Header(0, 32, 16).biSizeImage, 0x80);
    ASSERT_TRUE(file.writeFrame(0, frame, true).ok());
    EXPECT_FALSE(file.published());
    EXPECT_EQ(FolderNames(scratch.path()).size(), 1u);
    ASSERT_TRUE(file.writeFrame(1, frame, true).ok());
    EXPECT_TRUE(file.published());
    EXPECT_TRUE(FileExists(target));
    ASSERT_TRUE(file.complete().ok());
    EXPECT_EQ(file.framesOnDisk(), 2);
    EXPECT_EQ(FolderNames(scratch.path()), std::vector<std::string>{"Kinoloom.mkv"});
    EXPECT_EQ(DecodedFrameCount(target), 2);
}

} // namespace
