/*
 * Opens an existing AVI so that a run can go on adding frames to it. OpenAviVideoFileForAppend
 * turns what the AVI layer reports about the file into an ExistingVideo, and the writer compares
 * the run's setup with its own copy of that before it fetches the file's streams. Frame positions
 * given to the writer count from 0 for this run and are shifted by the frames the video already
 * had. setUpVideo must succeed before writeFrame, and setUpNames before writeName, because they
 * fetch the stream handles those writes use.
 */
#include "platform/videofile/avi/AviAppendVideoFile.h"

#include "platform/BitmapLayout.h"
#include "platform/avifile/AviFile.h"
#include "platform/videofile/avi/AviStreamWrites.h"
#include "platform/avifile/AviReader.h"
#include "platform/avifile/AviRecord.h"
#include "platform/vcm/Vcm.h"
#include "platform/videofile/avi/AviVideoFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// `detail` is the start of a sentence that the fixed advice finishes, so callers pass it without a
// full stop. systemError stays 0, since no system call failed.
VideoFileStatus Refused(const char* call, std::string detail) {
    VideoFileStatus result;
    result.code = AVIERR_BADFORMAT;
    result.call = call;
    result.detail = std::move(detail) +
                    ", so no pictures are added to it. To make a new video instead, run without "
                    "--append (AppendPictures=0).";
    return result;
}

// Folds the code to upper case one byte at a time, so 'dib ' matches as 'DIB ' does.
bool IsDib(FOURCC handler) {
    FOURCC folded = 0;
    for (int shift = 0; shift < 32; shift += 8)
        folded |= static_cast<FOURCC>(std::toupper(static_cast<int>((handler >> shift) & 0xFF)))
                  << shift;
    return folded == comptypeDIB;
}

// The stream format the compressor makes of `setup`, as a new video would hold it.
std::optional<std::vector<BYTE>> FormatFor(const VideoTrackSetup& setup) {
    // Uncompressed frames have no compressor to ask: their stream format is the input header
    // itself.
    if (IsDib(setup.handler)) {
        const auto* bytes = reinterpret_cast<const BYTE*>(&setup.input);
        return std::vector<BYTE>(bytes, bytes + sizeof setup.input);
    }
    std::unique_ptr<Compressor> compressor =
        OpenCompressor(ICTYPE_VIDEO, setup.handler, ICMODE_COMPRESS);
    if (!compressor || !compressor->accepts(setup.input))
        return std::nullopt;
    CompressorSettings settings;
    settings.quality = setup.quality;
    CompressorResult<StreamFormat> opened = compressor->open(setup.input, settings);
    std::optional<std::vector<BYTE>> format;
    // The format is copied out before close(). When open() failed the result stays empty, which
    // setUpVideo reports as a refusal.
    if (opened)
        format = opened->bytes;
    compressor->close();
    return format;
}


class AviAppendVideoFile final : public VideoFileWriter {
public:
    // Takes over the open file together with the AVIFileInit call made by
    // OpenAviVideoFileForAppend; the destructor gives both back.
    AviAppendVideoFile(PAVIFILE file, std::string path, const ExistingVideo& video,
                       size_t videoStream, std::optional<size_t> textStream)
        : file_(file), path_(std::move(path)), video_(video), videoNumber_(videoStream),
          textNumber_(textStream) {}

    // The order matters: streams are released before their file, and AVIFileExit comes last.
    ~AviAppendVideoFile() override {
        if (videoStream_)
            AVIStreamRelease(videoStream_);
        if (textStream_)
            AVIStreamRelease(textStream_);
        AVIFileRelease(file_);
        AVIFileExit();
    }

    VideoFileStatus setUpVideo(const VideoTrackSetup& setup) override {
        framesPerSec_ = setup.framesPerSec > 0 ? setup.framesPerSec : 1;
        // framesPerSec_ is at least 1 here, so a video whose rate is not a whole number (stored as
        // 0) is always refused.
        if (framesPerSec_ != video_.framesPerSec)
            return Refused("AviFileOpenForAppend", "the frame rate is not the video's");
        // Both heights have been through BitmapAbsoluteHeight, so only the size is compared, not
        // the row order.
        if (setup.input.biWidth != video_.width ||
            static_cast<LONG>(BitmapAbsoluteHeight(setup.input)) != video_.height)
            return Refused("AviFileOpenForAppend", "the frame size is not the video's");
        const std::optional<std::vector<BYTE>> format = FormatFor(setup);
        if (!format)
            return Refused("AviFileOpenForAppend", "the video's compressor cannot be opened");
        // An upgraded compressor may write another stream: its frames would not decode
        // with the format the file already gives them.
        if (*format != video_.format)
            return Refused("AviFileOpenForAppend",
                           "the compressor would now write another stream than the video's");
        return AviVideoFileStatus(AviFileGetStream(file_, &videoStream_, videoNumber_));
    }

    VideoFileStatus setUpNames() override {
        if (!textNumber_)
            return Refused("AviFileOpenForAppend", "the video has no stream of names");
        return AviVideoFileStatus(AviFileGetStream(file_, &textStream_, *textNumber_));
    }

    VideoFileStatus writeFrame(int64_t position, std::span<const BYTE> bytes,
                               bool keyFrame) override {
        // In a video that held 100 frames, this run's position 0 is written as sample 100.
        return AviVideoFileStatus(AVIStreamWrite(videoStream_, ClampToLong(video_.frames + position), 1,
                                       bytes.data(), static_cast<LONG>(bytes.size()),
                                       keyFrame ? AVIIF_KEYFRAME : 0, nullptr, nullptr));
    }

    VideoFileStatus writeName(int64_t framePosition, std::string_view text) override {
        // The shift comes before the rate is applied, so the name's place is worked out from the
        // frame's number in the whole video. name_ is kept between calls as the text buffer.
        return WriteAviName(textStream_, name_, video_.frames + framePosition, framesPerSec_, text);
    }

    // The video's tags are in its header already.
    VideoFileStatus writeTags(std::span<const VideoTag>) override { return {}; }

    VideoFileStatus complete() override {
        // This sets framesOnDisk_, which stays 0 until then.
        return CompleteAviFile(file_, videoStream_, video_.frames, framesOnDisk_);
    }

    void noteFrame(std::string_view pictureName, const VideoRecordFields& fields) override {
        AviFileNoteFrame(file_, std::string(pictureName), fields);
    }
    void setRecord(const VideoRecordFields& fields) override { AviFileSetRecordFields(file_, fields); }

    // The frames this run added.
    int64_t framesOnDisk() const override { return framesOnDisk_; }
    bool published() const override { return true; }
    VideoFileStatus publish() override { return {}; }
    void discard() override {}
    const std::string& hiddenPath() const override { return path_; }

private:
    PAVIFILE file_;
    std::string path_;
    ExistingVideo video_;
    size_t videoNumber_;
    std::optional<size_t> textNumber_;
    PAVISTREAM videoStream_ = nullptr;
    PAVISTREAM textStream_ = nullptr;
    int framesPerSec_ = 1;
    int64_t framesOnDisk_ = 0;
    std::string name_;
};

AppendOpenEnd EndOf(const AviStatus& status, AviReadEnd read) {
    // A lock held elsewhere is recognised by errno, whatever the AVIERR code, so it is tested
    // first. The reader's own verdict counts only for AVIERR_BADFORMAT; other codes are plain
    // failures.
    if (status.systemError == EWOULDBLOCK)
        return AppendOpenEnd::Locked;
    if (status.code != AVIERR_BADFORMAT)
        return AppendOpenEnd::Failed;
    switch (read) {
    case AviReadEnd::NotAvi:
    case AviReadEnd::NotOurs:
        return AppendOpenEnd::NotOurs;
    case AviReadEnd::NoRecord:
        return AppendOpenEnd::NoRecord;
    case AviReadEnd::Damaged:
        return AppendOpenEnd::Damaged;
    case AviReadEnd::Read:
    case AviReadEnd::ReadFailed:
        break;
    }
    return AppendOpenEnd::Failed;
}

} // namespace

bool ExistingVideo::holds(const std::string& pictureName) const {
    // The search needs heldNames in ascending order, and compares hashes made by PictureNameHash
    // rather than the names.
    return std::binary_search(heldNames.begin(), heldNames.end(), PictureNameHash(pictureName));
}

OpenedVideoFile OpenAviVideoFileForAppend(const std::string& path) {
    OpenedVideoFile result;
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone does not count as Missing.
    // Errors other than ENOENT fall through to the open below, which reports them.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        result.end = AppendOpenEnd::Missing;
        return result;
    }
    // Balanced by AVIFileExit on the failure path below, or by the writer's destructor on success.
    AVIFileInit();
    PAVIFILE file = nullptr;
    AviFileFacts facts;
    std::string refusal;
    AviReadEnd read = AviReadEnd::ReadFailed;
    const AviStatus opened = AviFileOpenForAppend(&file, path, &facts, &refusal, &read);
    result.status = AviVideoFileStatus(opened);
    if (!opened) {
        AVIFileExit();
        result.reason = refusal;
        result.end = EndOf(opened, read);
        return result;
    }
    const AviStreamFacts& videoStream = facts.streams[facts.videoStream];
    ExistingVideo& video = result.video;
    video.frames = videoStream.length;
    const AviStreamHeader& header = videoStream.header;
    // A rate of 50 over 2 gives 25, while 30000 over 1001 leaves a remainder and framesPerSec
    // stays 0. The cap keeps the quotient within int.
    if (header.dwScale != 0 && header.dwRate % header.dwScale == 0)
        video.framesPerSec = static_cast<int>(std::min<DWORD>(header.dwRate / header.dwScale, 1u << 30));
    video.handler = header.fccHandler;
    video.format = videoStream.format;
    // With a format too short for the header, width and height stay 0.
    if (video.format.size() >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER bitmap{};
        std::memcpy(&bitmap, video.format.data(), sizeof bitmap);
        video.width = bitmap.biWidth;
        video.height = static_cast<LONG>(BitmapAbsoluteHeight(bitmap));
    }
    std::optional<size_t> text;
    for (size_t i = 0; i < facts.streams.size(); ++i) {
        // The first text stream is taken as the names; later ones are ignored.
        if (facts.streams[i].header.fccType == streamtypeTEXT && !text)
            text = i;
    }
    video.hasNames = text.has_value();
    video.nameSamples = text ? facts.streams[*text].length : 0;
    video.record = facts.record.fields;
    video.heldNames = std::move(facts.heldNames);
    result.end = AppendOpenEnd::Opened;
    // `video` must be filled completely before this, because the writer keeps its own copy while
    // the caller reads the one in `result`.
    result.writer = std::make_unique<AviAppendVideoFile>(file, path, video, facts.videoStream, text);
    return result;
}
