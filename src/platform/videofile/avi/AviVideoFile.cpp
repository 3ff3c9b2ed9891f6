/*
 * Writes a new AVI through the AVIFile layer: one stream for the pictures, an optional text stream
 * for the frame names, and a LIST chunk for the tags. The factory starts the layer and creates the
 * hidden file, then hands it to a writer whose destructor closes both again. The video set-up has
 * to run first, because the name stream's rate and strip, and later each name's position, come
 * from the frame rate and picture header it stores. Frames arrive already compressed and go to the
 * video stream as they are. The free functions at the end work out rectangles, text positions and
 * tag bytes without touching the file.
 */
#include "platform/videofile/avi/AviVideoFile.h"

#include "platform/BitmapLayout.h"
#include "platform/avifile/AviFile.h"
#include "platform/videofile/avi/AviStreamWrites.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr FOURCC TextHandlerDRAW = mmioFOURCC('D', 'R', 'A', 'W');


// Owns one reference to the file and to each stream it creates, and one AVIFileInit, all given
// back in the destructor.
class AviVideoFile final : public VideoFileWriter {
public:
    AviVideoFile(PAVIFILE file, std::string hiddenPath)
        : file_(file), hiddenPath_(std::move(hiddenPath)) {}

    // The streams go before the file they belong to, and AVIFileExit comes last because every
    // release still needs the library. A stream that was never created is null and is skipped.
    ~AviVideoFile() override {
        if (videoStream_)
            AVIStreamRelease(videoStream_);
        if (textStream_)
            AVIStreamRelease(textStream_);
        AVIFileRelease(file_);
        AVIFileExit();
    }

    VideoFileStatus setUpVideo(const VideoTrackSetup& setup) override {
        // A rate of zero or less becomes 1, so neither stream gets a zero rate and later divisions
        // by it hold.
        framesPerSec_ = setup.framesPerSec > 0 ? setup.framesPerSec : 1;
        input_ = setup.input;
        AVISTREAMINFOA videoInfo{};
        videoInfo.fccType = streamtypeVIDEO;
        videoInfo.fccHandler = 0;
        // Rate over scale is the frames per second, so one stream position is one frame: 25 / 1
        // puts frame 50 at two seconds.
        videoInfo.dwScale = 1;
        videoInfo.dwRate = static_cast<DWORD>(framesPerSec_);
        videoInfo.dwSuggestedBufferSize = 0;
        videoInfo.dwQuality = 10000;
        videoInfo.rcFrame = VideoStreamFrame(setup.input);
        const AviStatus created = AVIFileCreateStreamA(file_, &videoStream_, &videoInfo);
        if (!created) {
            // Kept null so that the destructor does not release a stream that was not made.
            videoStream_ = nullptr;
            VideoFileStatus failed = AviVideoFileStatus(created);
            failed.fileWrite = true;
            return failed;
        }

        AVICOMPRESSOPTIONS options{};
        options.fccType = ICTYPE_VIDEO_CODE;
        options.fccHandler = setup.handler;
        options.dwQuality = setup.quality;
        options.dwKeyFrameEvery = setup.keyFrameEvery;
        options.dwFlags = AVICOMPRESSF_VALID;
        // The compressed stream asks the compressor for its format and sets it, with the
        // compressor's code, on the video stream; the frames are compressed elsewhere.
        PAVISTREAM compressed = nullptr;
        const AviStatus made = AVIMakeCompressedStream(&compressed, videoStream_, &options, nullptr);
        if (!made)
            return AviVideoFileStatus(made);
        // A frame has no colour table: its format is its header.
        const AviStatus formatted = AVIStreamSetFormat(
            compressed, 0, &setup.input, static_cast<LONG>(sizeof(BITMAPINFOHEADER)));
        // Needed only to set the format, so it is released whether or not that worked; writeFrame
        // goes straight to the video stream.
        AVIStreamRelease(compressed);
        return AviVideoFileStatus(formatted);
    }

    VideoFileStatus setUpNames() override {
        AVISTREAMINFOA textInfo{};
        textInfo.fccType = streamtypeTEXT;
        textInfo.fccHandler = TextHandlerDRAW;
        textInfo.dwScale = 1;
        // At 25 frames per second the stream counts 60 positions a second, at 120 it counts 120;
        // NameSamplePosition switches at the same limit, so the two must change together.
        textInfo.dwRate = static_cast<DWORD>(TextPositionsPerSecond(framesPerSec_));
        textInfo.dwSuggestedBufferSize = 512;
        textInfo.rcFrame = TextStreamFrame(input_);
        const AviStatus created = AVIFileCreateStreamA(file_, &textStream_, &textInfo);
        if (!created) {
            textStream_ = nullptr;
            return AviVideoFileStatus(created);
        }
        const DWORD textFormat = 4;
        return AviVideoFileStatus(AVIStreamSetFormat(textStream_, 0, &textFormat, sizeof textFormat));
    }

    // Each call writes one sample; the key frame flag marks where a reader can start decoding.
    VideoFileStatus writeFrame(int64_t position, std::span<const BYTE> bytes,
                               bool keyFrame) override {
        return AviVideoFileStatus(AVIStreamWrite(videoStream_, ClampToLong(position), 1, bytes.data(),
                                       static_cast<LONG>(bytes.size()),
                                       keyFrame ? AVIIF_KEYFRAME : 0, nullptr, nullptr));
    }

    VideoFileStatus writeName(int64_t framePosition, std::string_view text) override {
        return WriteAviName(textStream_, name_, framePosition, framesPerSec_, text);
    }

    VideoFileStatus writeTags(std::span<const VideoTag> tags) override {
        const std::vector<BYTE> payload = AviInfoPayload(tags);
        return AviVideoFileStatus(
            AVIFileWriteData(file_, ckidLIST, payload.data(), static_cast<LONG>(payload.size())));
    }

    VideoFileStatus complete() override {
        // The file is new, so no frames of earlier runs are taken off the count.
        return CompleteAviFile(file_, videoStream_, 0, framesOnDisk_);
    }

    void noteFrame(std::string_view pictureName, const VideoRecordFields& fields) override {
        AviFileNoteFrame(file_, std::string(pictureName), fields);
    }
    void setRecord(const VideoRecordFields& fields) override { AviFileSetRecordFields(file_, fields); }

    // Stays 0 until complete() has run.
    int64_t framesOnDisk() const override { return framesOnDisk_; }
    bool published() const override { return AviFileIsPublished(file_); }
    VideoFileStatus publish() override { return AviVideoFileStatus(AviFilePublish(file_)); }
    void discard() override { AviFileDiscard(file_); }
    const std::string& hiddenPath() const override { return hiddenPath_; }

private:
    static constexpr FOURCC ICTYPE_VIDEO_CODE = mmioFOURCC('v', 'i', 'd', 'c');

    PAVIFILE file_;
    std::string hiddenPath_;
    PAVISTREAM videoStream_ = nullptr;
    PAVISTREAM textStream_ = nullptr;
    int framesPerSec_ = 1;
    BITMAPINFOHEADER input_{};
    int64_t framesOnDisk_ = 0;
    std::string name_;
};

} // namespace

// The library must be started before the file is created. On failure there is no writer whose
// destructor could balance that, so AVIFileExit is called here.
CreatedVideoFile CreateAviVideoFile(const std::string& target) {
    AVIFileInit();
    PAVIFILE file = nullptr;
    std::string hiddenPath;
    const AviStatus created = AviFileCreateHidden(&file, target, &hiddenPath);
    CreatedVideoFile result;
    result.status = AviVideoFileStatus(created);
    if (!created) {
        AVIFileExit();
        return result;
    }
    // From here the writer owns the file and the matching AVIFileExit.
    result.writer = std::make_unique<AviVideoFile>(file, std::move(hiddenPath));
    return result;
}

RECT VideoStreamFrame(const BITMAPINFOHEADER& header) {
    return {0, 0, header.biWidth, ClampToLong(static_cast<int64_t>(BitmapAbsoluteHeight(header)))};
}

RECT TextStreamFrame(const BITMAPINFOHEADER& header) {
    const auto height = static_cast<int64_t>(BitmapAbsoluteHeight(header));
    // For a 640 x 480 picture this gives (0, 480, 640, 500). The sum is made in 64 bits and
    // clamped after, so a height near the 32-bit limit cannot turn negative.
    return {0, ClampToLong(height), header.biWidth, ClampToLong(height + kNameStripHeight)};
}

int TextPositionsPerSecond(int framesPerSec) {
    return framesPerSec > kNamePositionsPerSecond ? framesPerSec : kNamePositionsPerSecond;
}

// At 25 frames per second frame 10 lands on 10 x 60 / 25 = 24, and frame 1 on 2 (2.4 cut down).
// The product is made in 64 bits, since a large frame number times 60 can pass 32 bits before the
// division.
LONG NameSamplePosition(LONG framePosition, int framesPerSec) {
    const int64_t rate = framesPerSec > 0 ? framesPerSec : 1;
    // Up to 60 frames per second each name starts within a sixtieth of a second of its
    // frame; faster, two frames would share a position, so each frame gets its own.
    const int64_t position = rate > kNamePositionsPerSecond
                                 ? int64_t{framePosition}
                                 : int64_t{framePosition} * kNamePositionsPerSecond / rate;
    return position > INT32_MAX ? INT32_MAX : static_cast<LONG>(position);
}

std::vector<BYTE> AviInfoPayload(std::span<const VideoTag> tags) {
    // Four bytes for "INFO", then 72 for each tag: two tags take 148. With no tags only the four
    // bytes remain.
    std::vector<BYTE> payload(4 + tags.size() * (8 + kInfoEntrySize), 0);
    std::memcpy(payload.data(), "INFO", 4);
    size_t at = 4;
    for (const VideoTag& tag : tags) {
        std::memcpy(&payload[at], tag.riffId, 4);
        // RIFF sizes are little-endian, so 64 is stored as 64, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            payload[at + 4 + i] = static_cast<BYTE>(kInfoEntrySize >> (8 * i));
        // Room for the terminating zero, which the zeroed payload already holds.
        std::memcpy(&payload[at + 8], tag.text.data(),
                    std::min(tag.text.size(), kInfoEntrySize - 1));
        // Entries have a fixed length whatever the text, and 64 is even, so no RIFF pad byte is
        // needed between them.
        at += 8 + kInfoEntrySize;
    }
    return payload;
}
