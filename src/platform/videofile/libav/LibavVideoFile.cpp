#include "platform/videofile/libav/LibavVideoFile.h"

#include "platform/avifile/AviFile.h"
#include "platform/avifile/AviOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

// The default sample description of a 3GPP timed-text track (what libavcodec's mov_text
// encoder writes): centred at the bottom, white 18-point "Serif" on no background.
constexpr uint8_t kMovTextSampleEntry[] = {
    0x00, 0x00, 0x00, 0x00,                         // display flags
    0x01,                                           // horizontal justification: centre
    0xFF,                                           // vertical justification: bottom
    0x00, 0x00, 0x00, 0x00,                         // background colour RGBA
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // text box
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, // style
    0x00, 0x00, 0x00, 0x12, 'f',  't',  'a',  'b',  0x00, 0x01, 0x00, 0x01, 0x05,
    'S',  'e',  'r',  'i',  'f'}; // font table: font 1 is "Serif"

const char* MuxerName(VideoContainer container) {
    return container == VideoContainer::Mp4 ? "mp4" : "matroska";
}

const char* Suffix(VideoContainer container) {
    return container == VideoContainer::Mp4 ? ".mp4" : ".mkv";
}

// A libavformat failure as our status: the call that failed, the system's error when it
// was one, and libavformat's own words.
VideoFileStatus LibavFailure(const char* call, int error) {
    VideoFileStatus status;
    status.call = call;
    const int code = AVUNERROR(error);
    const bool systemError = code > 0 && code < 4096;
    status.systemError = systemError ? code : 0;
    status.code = error == AVERROR(ENOMEM) ? AVIERR_MEMORY
                  : error == AVERROR(ENOSPC) || error == AVERROR(EFBIG) || error == AVERROR(EIO)
                      ? AVIERR_FILEWRITE
                      : AVIERR_ERROR;
    status.fileWrite = status.code == AVIERR_FILEWRITE;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    status.detail = text;
    return status;
}

VideoFileStatus Refused(HRESULT code, const char* call, const char* detail) {
    VideoFileStatus status;
    status.code = code;
    status.call = call;
    status.detail = detail;
    return status;
}

VideoFileStatus WriteFailure(int error) {
    VideoFileStatus status;
    status.code = AVIERR_FILEWRITE;
    status.systemError = error;
    status.call = "pwritev";
    status.fileWrite = true;
    return status;
}

// The element every reader skips that hides a checkpoint's bytes until they are all on
// disk: MP4's `free` box (a 32-bit size, then its type) or Matroska's Void (its ID, then an
// 8-byte size, so shrinking it moves nothing). A kill can cut a large write short between
// pages, so a checkpoint goes to the end of the file behind a skip element sized over all
// of it; only once that write has returned does one write of a few bytes inside one page
// shrink the element to itself and reveal what follows. A file cut during the large write
// ends in an element that runs past its end, which readers skip.
struct SkipElement {
    VideoContainer container = VideoContainer::Avi;

    bool used() const { return container != VideoContainer::Avi; }
    size_t length() const { return container == VideoContainer::Mp4 ? 8 : 9; }
    // Where its size field lies in it, and how long that field is.
    size_t sizeAt() const { return container == VideoContainer::Mp4 ? 0 : 1; }
    size_t sizeLength() const { return container == VideoContainer::Mp4 ? 4 : 8; }

    // The element, covering `body` bytes after it.
    void write(uint8_t* at, uint64_t body) const {
        if (container == VideoContainer::Mp4) {
            const uint64_t size = body + length();
            for (int i = 0; i < 4; ++i)
                at[i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
            std::memcpy(at + 4, "free", 4);
        } else {
            at[0] = 0xEC;
            at[1] = 0x01;
            for (int i = 0; i < 7; ++i)
                at[8 - i] = static_cast<uint8_t>(body >> (8 * i));
        }
    }

    // Whether a skip element at `offset` lies across two pages: a kill could then land
    // inside it, or inside the write that shrinks it.
    bool crossesAPage(uint64_t offset) const {
        constexpr uint64_t kPage = 4096; // the smallest page; larger ones are its multiples
        return offset / kPage != (offset + length() - 1) / kPage;
    }

    // The largest body its size field holds.
    uint64_t largestBody() const {
        return container == VideoContainer::Mp4 ? 0xFFFFFFFFu - length() : (uint64_t{1} << 56) - 1;
    }
};

// The muxer's bytes on their way to the file: they wait in memory, where the muxer put
// them, until a checkpoint writes them in one piece. A seek writes what waits first.
struct StagedOutput {
    std::unique_ptr<AviOutput> file;
    uint64_t position = 0;    // where the muxer writes next
    uint64_t stagedStart = 0; // where the bytes waiting go
    std::vector<uint8_t> staged;
    uint64_t fileEnd = 0;   // bytes on disk, from the start
    int error = 0;          // the first failed write's errno; nothing is written after it
    uint64_t writtenAt = 0; // file size before the write that failed
    SkipElement skip;
    std::function<void(uint64_t)> coverTo; // says the file ends there (Matroska's Segment)
    bool skipOpen = false; // the bytes waiting start with a skip element still to size
    uint64_t skipAt = 0;

    int write(const uint8_t* bytes, int size) {
        if (staged.empty())
            stagedStart = position;
        staged.insert(staged.end(), bytes, bytes + size);
        position += static_cast<uint64_t>(size);
        return size;
    }

    // Writes what waits; false after a failure (this one or an earlier one).
    bool commit() {
        if (error != 0) {
            staged.clear();
            return false;
        }
        if (staged.empty())
            return true;
        const uint64_t before = fileEnd;
        const bool hidden = skipOpen && stagedStart == skipAt && staged.size() >= skip.length() &&
                            staged.size() - skip.length() <= skip.largestBody();
        if (hidden)
            skip.write(staged.data(), staged.size() - skip.length());
        size_t written = 0;
        int failed = 0;
        if (hidden) {
            // Its skip element first, which alone at the end is skipped; then the file at its
            // new size, so that element lies whole in it and what it covers reads as zeros
            // until written (readers that find an element cut at the end search on from it);
            // then the Matroska Segment over it, and only then the bytes themselves.
            const uint64_t end = stagedStart + staged.size();
            iovec head{staged.data(), skip.length()};
            failed = file->writeAt(stagedStart, &head, 1, &written);
            if (failed == 0)
                failed = file->truncate(end);
            if (failed == 0 && coverTo)
                coverTo(end);
            iovec body{staged.data() + skip.length(), staged.size() - skip.length()};
            if (failed == 0)
                failed = file->writeAt(stagedStart + skip.length(), &body, 1, &written);
        } else {
            iovec piece{staged.data(), staged.size()};
            failed = file->writeAt(stagedStart, &piece, 1, &written);
        }
        if (failed == 0 && hidden) {
            // All of it is on disk: the skip element now covers only itself.
            skip.write(staged.data(), 0);
            iovec size{staged.data() + skip.sizeAt(), skip.sizeLength()};
            failed = file->writeAt(skipAt + skip.sizeAt(), &size, 1, &written);
        }
        if (hidden || (skipOpen && stagedStart == skipAt))
            skipOpen = false;
        if (failed != 0) {
            error = failed;
            writtenAt = before;
            // Whatever part of it reached the disk goes: the file ends where it was whole.
            file->truncate(before);
            staged.clear();
            return false;
        }
        fileEnd = std::max(fileEnd, stagedStart + staged.size());
        staged.clear();
        return true;
    }

    int64_t seek(int64_t offset, int whence) {
        if (whence & AVSEEK_SIZE)
            return static_cast<int64_t>(std::max(fileEnd, stagedStart + staged.size()));
        whence &= ~AVSEEK_FORCE;
        int64_t target = offset;
        if (whence == SEEK_CUR)
            target = static_cast<int64_t>(position) + offset;
        else if (whence == SEEK_END)
            target = static_cast<int64_t>(std::max(fileEnd, stagedStart + staged.size())) + offset;
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        if (target < 0)
            return AVERROR(EINVAL);
        if (!commit() && error != 0)
            return AVERROR(error);
        position = static_cast<uint64_t>(target);
        return target;
    }
};

// Ends a checkpoint's bytes so that the skip element after them lies within one page: a
// skip element that covers only itself goes last when it would not. It is part of the
// checkpoint, so it is hidden with it.
void PadForSkipElement(AVIOContext* io, StagedOutput& output) {
    if (!output.skip.used() || output.error != 0)
        return;
    avio_flush(io);
    if (!output.skip.crossesAPage(output.position))
        return;
    uint8_t element[16] = {};
    output.skip.write(element, 0);
    avio_write(io, element, static_cast<int>(output.skip.length()));
    avio_flush(io);
}

// Puts the skip element that will hide the next checkpoint's bytes into the muxer's own
// stream, so every position the muxer records (cues, fragment offsets) counts it.
void OpenSkipElement(AVIOContext* io, StagedOutput& output) {
    if (!output.skip.used() || output.error != 0)
        return;
    avio_flush(io);
    uint8_t element[16] = {};
    output.skip.write(element, 0);
    output.skipAt = output.position;
    output.skipOpen = true;
    avio_write(io, element, static_cast<int>(output.skip.length()));
    avio_flush(io);
}

int WritePacket(void* opaque, uint8_t* bytes, int size) {
    return static_cast<StagedOutput*>(opaque)->write(bytes, size);
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence) {
    return static_cast<StagedOutput*>(opaque)->seek(offset, whence);
}

// The codec parameters' private data from the first frame, for H.264 and MPEG-4 streams
// whose compressor sends its parameter sets inside the frames: MP4 and Matroska keep them
// in the track's header. Empty when there are none.
std::vector<uint8_t> ExtradataFromFrame(const AVCodecParameters* parameters,
                                        std::span<const BYTE> frame) {
    std::vector<uint8_t> extradata;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("extract_extradata");
    AVBSFContext* context = nullptr;
    if (filter == nullptr || av_bsf_alloc(filter, &context) < 0)
        return extradata;
    AVPacket* packet = av_packet_alloc();
    if (packet != nullptr && avcodec_parameters_copy(context->par_in, parameters) >= 0 &&
        av_bsf_init(context) >= 0 && av_new_packet(packet, static_cast<int>(frame.size())) >= 0) {
        std::memcpy(packet->data, frame.data(), frame.size());
        if (av_bsf_send_packet(context, packet) >= 0 && av_bsf_receive_packet(context, packet) >= 0) {
            size_t size = 0;
            const uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
            if (data != nullptr)
                extradata.assign(data, data + size);
        }
    }
    av_packet_free(&packet);
    av_bsf_free(&context);
    return extradata;
}

bool SetExtradata(AVCodecParameters* parameters, const uint8_t* bytes, size_t size) {
    av_freep(&parameters->extradata);
    parameters->extradata_size = 0;
    if (size == 0)
        return true;
    parameters->extradata =
        static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (parameters->extradata == nullptr)
        return false;
    std::memcpy(parameters->extradata, bytes, size);
    parameters->extradata_size = static_cast<int>(size);
    return true;
}

// Matroska's Segment: where its 8-byte size field lies in the file's first bytes (the EBML
// header, then the Segment's ID), or 0 when the bytes are not laid out so.
uint64_t SegmentSizeOffset(std::span<const uint8_t> head) {
    if (head.size() < 5 || head[0] != 0x1A || head[1] != 0x45 || head[2] != 0xDF || head[3] != 0xA3)
        return 0;
    const uint8_t first = head[4];
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1))))
        ++length;
    if (length > 8 || head.size() < 4 + static_cast<size_t>(length))
        return 0;
    uint64_t size = first & (0xFF >> length);
    for (int i = 1; i < length; ++i)
        size = (size << 8) | head[4 + i];
    const uint64_t segment = 4 + static_cast<uint64_t>(length) + size;
    if (head.size() < segment + 5 || head[segment] != 0x18 || head[segment + 1] != 0x53 ||
        head[segment + 2] != 0x80 || head[segment + 3] != 0x67 || head[segment + 4] != 0x01)
        return 0;
    return segment + 4;
}

// One EBML element's head: its ID and the size of its body; `head` is the length of the
// two fields, 0 when the bytes do not hold a whole head.
struct EbmlHead {
    uint32_t id = 0;
    uint64_t size = 0;
    size_t head = 0;
    bool unknownSize = false;
};

EbmlHead ReadEbmlHead(std::span<const uint8_t> bytes, size_t at) {
    EbmlHead element;
    if (at >= bytes.size() || bytes[at] == 0)
        return element;
    int idLength = 1;
    while (idLength <= 4 && !(bytes[at] & (0x80 >> (idLength - 1))))
        ++idLength;
    if (idLength > 4 || at + static_cast<size_t>(idLength) >= bytes.size())
        return element;
    for (int i = 0; i < idLength; ++i)
        element.id = (element.id << 8) | bytes[at + static_cast<size_t>(i)];
    const size_t sizeAt = at + static_cast<size_t>(idLength);
    const uint8_t first = bytes[sizeAt];
    if (first == 0)
        return element;
    int sizeLength = 1;
    while (!(first & (0x80 >> (sizeLength - 1))))
        ++sizeLength;
    if (sizeAt + static_cast<size_t>(sizeLength) > bytes.size())
        return element;
    uint64_t size = first & (0xFF >> sizeLength);
    bool allOnes = size == (0xFFu >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        size = (size << 8) | bytes[sizeAt + static_cast<size_t>(i)];
        allOnes = allOnes && bytes[sizeAt + static_cast<size_t>(i)] == 0xFF;
    }
    element.size = size;
    element.unknownSize = allOnes;
    element.head = static_cast<size_t>(idLength + sizeLength);
    return element;
}

// Where Matroska's muxer keeps room for the Segment's Duration (an 11-byte Void inside
// Info, filled in by its trailer), in the file's first bytes: 0 when there is none.
uint64_t DurationRoomOffset(std::span<const uint8_t> head, uint64_t segmentBody) {
    constexpr uint32_t kInfo = 0x1549A966;
    constexpr uint32_t kVoid = 0xEC;
    size_t at = static_cast<size_t>(segmentBody);
    while (at < head.size()) {
        const EbmlHead element = ReadEbmlHead(head, at);
        if (element.head == 0 || element.unknownSize)
            return 0;
        if (element.id == kInfo) {
            size_t child = at + element.head;
            const size_t end = std::min(head.size(), static_cast<size_t>(child + element.size));
            while (child < end) {
                const EbmlHead inner = ReadEbmlHead(head, child);
                if (inner.head == 0)
                    return 0;
                if (inner.id == kVoid && inner.head + inner.size == 11)
                    return child;
                child += inner.head + static_cast<size_t>(inner.size);
            }
            return 0;
        }
        at += element.head + static_cast<size_t>(element.size);
    }
    return 0;
}

class LibavVideoFile final : public VideoFileWriter {
public:
    LibavVideoFile(VideoContainer container, std::unique_ptr<AviOutput> file,
                   std::string hiddenPath, std::string target)
        : container_(container), hiddenPath_(std::move(hiddenPath)), target_(std::move(target)) {
        output_.file = std::move(file);
        output_.skip.container = container;
    }

    ~LibavVideoFile() override {
        if (context_ != nullptr) {
            if (context_->pb != nullptr) {
                av_freep(&context_->pb->buffer);
                avio_context_free(&context_->pb);
            }
            avformat_free_context(context_);
        }
        av_packet_free(&packet_);
        if (output_.file)
            output_.file->close();
    }

    VideoFileStatus setUpVideo(const VideoTrackSetup& setup) override {
        if (setup.format.size() < sizeof(BITMAPINFOHEADER))
            return Refused(AVIERR_BADFORMAT, "VideoTrackSetup", "no stream format");
        BITMAPINFOHEADER format{};
        std::memcpy(&format, setup.format.data(), sizeof format);
        framesPerSec_ = setup.framesPerSec > 0 ? setup.framesPerSec : 1;
        const AVCodecTag* const riffTags[] = {avformat_get_riff_video_tags(), nullptr};
        const AVCodecID codec = format.biCompression == BI_RGB
                                    ? AV_CODEC_ID_RAWVIDEO
                                    : av_codec_get_id(riffTags, format.biCompression);
        if (codec == AV_CODEC_ID_NONE)
            return Refused(AVIERR_BADFORMAT, "av_codec_get_id", "no codec has this code");

        const int made =
            avformat_alloc_output_context2(&context_, nullptr, MuxerName(container_), nullptr);
        if (made < 0 || context_ == nullptr) {
            context_ = nullptr;
            return LibavFailure("avformat_alloc_output_context2", made < 0 ? made : AVERROR(ENOMEM));
        }
        // Matroska takes any compressor with a code in its compatibility mode; MP4 only
        // those it has a sample description for.
        if (container_ == VideoContainer::Mp4 &&
            avformat_query_codec(context_->oformat, codec, FF_COMPLIANCE_NORMAL) != 1)
            return Refused(AVIERR_BADFORMAT, "avformat_query_codec",
                           "the container does not take this compressor's frames");
        // No date, no random identifiers: the same frames make the same file.
        context_->flags |= AVFMT_FLAG_BITEXACT;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (buffer == nullptr)
            return LibavFailure("av_malloc", AVERROR(ENOMEM));
        context_->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, &output_, nullptr,
                                          &WritePacket, &SeekOutput);
        if (context_->pb == nullptr) {
            av_free(buffer);
            return LibavFailure("avio_alloc_context", AVERROR(ENOMEM));
        }
        context_->flags |= AVFMT_FLAG_CUSTOM_IO;
        for (const VideoTag& tag : setup.tags)
            av_dict_set(&context_->metadata, TagName(tag), tag.text.c_str(), 0);

        video_ = avformat_new_stream(context_, nullptr);
        if (video_ == nullptr)
            return LibavFailure("avformat_new_stream", AVERROR(ENOMEM));
        video_->time_base = AVRational{1, framesPerSec_};
        video_->avg_frame_rate = AVRational{framesPerSec_, 1};
        video_->r_frame_rate = video_->avg_frame_rate;
        AVCodecParameters* parameters = video_->codecpar;
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->codec_id = codec;
        // Matroska's compatibility mode keeps the compressor's code; MP4 picks its own.
        parameters->codec_tag =
            container_ == VideoContainer::Matroska ? format.biCompression : 0;
        parameters->width = format.biWidth;
        parameters->height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
        parameters->bits_per_coded_sample = format.biBitCount;
        parameters->sample_aspect_ratio = AVRational{1, 1};
        if (!SetExtradata(parameters, setup.format.data() + sizeof format,
                          setup.format.size() - sizeof format))
            return LibavFailure("av_mallocz", AVERROR(ENOMEM));
        rawBottomUp_ = codec == AV_CODEC_ID_RAWVIDEO && format.biHeight > 0;
        rawRowBytes_ = (static_cast<size_t>(format.biWidth) * format.biBitCount / 8 + 3) & ~size_t{3};
        needsExtradata_ = (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_MPEG4) &&
                          parameters->extradata_size == 0;
        packet_ = av_packet_alloc();
        if (packet_ == nullptr)
            return LibavFailure("av_packet_alloc", AVERROR(ENOMEM));
        return {};
    }

    VideoFileStatus setUpNames() override {
        if (context_ == nullptr || video_ == nullptr)
            return Refused(AVIERR_BADHANDLE, "avformat_new_stream", "no video track");
        names_ = avformat_new_stream(context_, nullptr);
        if (names_ == nullptr)
            return LibavFailure("avformat_new_stream", AVERROR(ENOMEM));
        names_->time_base = AVRational{1, framesPerSec_};
        // The names are what the run asked to see: the track is on by default.
        names_->disposition = AV_DISPOSITION_DEFAULT;
        AVCodecParameters* parameters = names_->codecpar;
        parameters->codec_type = AVMEDIA_TYPE_SUBTITLE;
        if (container_ == VideoContainer::Mp4) {
            parameters->codec_id = AV_CODEC_ID_MOV_TEXT;
            if (!SetExtradata(parameters, kMovTextSampleEntry, sizeof kMovTextSampleEntry))
                return LibavFailure("av_mallocz", AVERROR(ENOMEM));
        } else {
            parameters->codec_id = AV_CODEC_ID_SUBRIP;
        }
        return {};
    }

    VideoFileStatus writeFrame(int64_t position, std::span<const BYTE> bytes,
                               bool keyFrame) override {
        if (!failure_.ok())
            return failure_;
        if (context_ == nullptr || video_ == nullptr)
            return Refused(AVIERR_BADHANDLE, "av_write_frame", "no video track");
        if (!headerWritten_) {
            const VideoFileStatus header = writeHeader(bytes);
            if (!header.ok())
                return failed(header);
        } else if (framesSinceCheckpoint_ >= (checkpoints_ == 0 ? 1 : kFramesPerCheckpoint) ||
                   bytesSinceCheckpoint_ >= kBytesPerCheckpoint) {
            const VideoFileStatus checked = checkpoint();
            if (!checked.ok())
                return checked;
        }
        std::span<const BYTE> frame = bytes;
        if (rawBottomUp_)
            frame = flipped(bytes);
        packet_->data = const_cast<uint8_t*>(frame.data());
        packet_->size = static_cast<int>(frame.size());
        packet_->stream_index = video_->index;
        packet_->pts = packet_->dts = Ticks(position, video_);
        packet_->duration = Ticks(position + 1, video_) - packet_->pts;
        packet_->flags = keyFrame ? AV_PKT_FLAG_KEY : 0;
        packet_->pos = -1;
        const int written = av_write_frame(context_, packet_);
        packet_->data = nullptr;
        packet_->size = 0;
        if (written < 0)
            return failed(LibavFailure("av_write_frame", written));
        ++framesWritten_;
        ++framesSinceCheckpoint_;
        bytesSinceCheckpoint_ += bytes.size();
        return {};
    }

    VideoFileStatus writeName(int64_t framePosition, std::string_view text) override {
        if (!failure_.ok())
            return failure_;
        if (names_ == nullptr || !headerWritten_)
            return Refused(AVIERR_BADHANDLE, "av_write_frame", "no track of names");
        name_.clear();
        if (container_ == VideoContainer::Mp4) {
            // A timed-text sample: its length in two bytes, then the UTF-8 text.
            const size_t length = std::min<size_t>(text.size(), 0xFFFF);
            name_.push_back(static_cast<uint8_t>(length >> 8));
            name_.push_back(static_cast<uint8_t>(length & 0xFF));
            name_.insert(name_.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(length));
        } else {
            name_.assign(text.begin(), text.end());
        }
        packet_->data = name_.data();
        packet_->size = static_cast<int>(name_.size());
        packet_->stream_index = names_->index;
        packet_->pts = packet_->dts = Ticks(framePosition, names_);
        packet_->duration = Ticks(framePosition + 1, names_) - packet_->pts;
        packet_->flags = AV_PKT_FLAG_KEY;
        packet_->pos = -1;
        const int written = av_write_frame(context_, packet_);
        packet_->data = nullptr;
        packet_->size = 0;
        if (written < 0)
            return failed(LibavFailure("av_write_frame", written));
        bytesSinceCheckpoint_ += name_.size();
        return {};
    }

    VideoFileStatus writeTags(std::span<const VideoTag>) override {
        // In the header already, from the set-up.
        return failure_;
    }

    VideoFileStatus complete() override {
        if (completed_)
            return completion_;
        completed_ = true;
        completion_ = finish();
        framesOnDisk_ = committedFrames_;
        return completion_;
    }

    int64_t framesOnDisk() const override { return framesOnDisk_; }
    bool published() const override { return published_; }

    VideoFileStatus publish() override {
        if (published_)
            return {};
        if (std::rename(hiddenPath_.c_str(), target_.c_str()) != 0) {
            VideoFileStatus status;
            status.code = AVIERR_FILEWRITE;
            status.systemError = errno;
            status.call = "rename";
            return status;
        }
        published_ = true;
        return {};
    }

    void discard() override {
        if (!published_ && !discarded_)
            ::unlink(hiddenPath_.c_str());
        discarded_ = true;
        failure_ = Refused(AVIERR_BADHANDLE, "discard", "the file was removed");
    }

    const std::string& hiddenPath() const override { return hiddenPath_; }

private:
    const char* TagName(const VideoTag& tag) const {
        // MP4's tags have no subject: its description says what the video is.
        if (container_ == VideoContainer::Mp4 && std::strcmp(tag.name, "subject") == 0)
            return "description";
        return tag.name;
    }

    int64_t Ticks(int64_t framePosition, const AVStream* stream) const {
        return av_rescale_q(framePosition, AVRational{1, framesPerSec_}, stream->time_base);
    }

    VideoFileStatus failed(VideoFileStatus status) {
        if (failure_.ok())
            failure_ = status;
        return failure_;
    }

    VideoFileStatus writeHeader(std::span<const BYTE> firstFrame) {
        AVCodecParameters* parameters = video_->codecpar;
        if (needsExtradata_) {
            const std::vector<uint8_t> extradata = ExtradataFromFrame(parameters, firstFrame);
            if (!SetExtradata(parameters, extradata.data(), extradata.size()))
                return LibavFailure("av_mallocz", AVERROR(ENOMEM));
        }
        AVDictionary* options = nullptr;
        if (container_ == VideoContainer::Mp4) {
            // Fragments only where we flush them, the track set up before the first one,
            // and one tick per frame.
            av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
            av_dict_set_int(&options, "video_track_timescale", framesPerSec_, 0);
        } else {
            // Raw frames go in Matroska's compatibility mode, as in an AVI.
            av_dict_set(&options, "allow_raw_vfw", "1", 0);
        }
        const int written = avformat_write_header(context_, &options);
        av_dict_free(&options);
        if (written < 0)
            return LibavFailure("avformat_write_header", written);
        headerWritten_ = true;
        if (avio_flush(context_->pb), context_->pb->error < 0)
            return LibavFailure("avio_flush", context_->pb->error);
        if (container_ == VideoContainer::Matroska) {
            segmentSizeAt_ = SegmentSizeOffset(output_.staged);
            if (segmentSizeAt_ != 0)
                durationAt_ = DurationRoomOffset(output_.staged, segmentSizeAt_ + 8);
            output_.coverTo = [this](uint64_t end) { writeSegmentSize(end); };
        }
        return {};
    }

    // Closes the fragment or cluster, writes it, and makes the file the video.
    VideoFileStatus checkpoint() {
        const int flushed = av_write_frame(context_, nullptr);
        if (flushed < 0)
            return failed(LibavFailure("av_write_frame", flushed));
        PadForSkipElement(context_->pb, output_);
        if (context_->pb->error < 0)
            return failed(LibavFailure("avio_flush", context_->pb->error));
        if (!output_.commit())
            return failed(WriteFailure(output_.error));
        committedFrames_ = framesWritten_;
        framesSinceCheckpoint_ = 0;
        bytesSinceCheckpoint_ = 0;
        ++checkpoints_;
        patchSegmentSize();
        if (!published_)
            publish(); // tried again at the close when it fails
        OpenSkipElement(context_->pb, output_);
        return {};
    }

    // The Segment's size up to what the file holds, so a reader of a cut file knows where
    // it ends, and its Duration up to the last frame on disk (the trailer writes both
    // again when the file is finished).
    void patchSegmentSize() {
        if (segmentSizeAt_ == 0 || output_.fileEnd < segmentSizeAt_ + 8)
            return;
        if (durationAt_ != 0 && output_.fileEnd >= durationAt_ + 11) {
            const double duration = static_cast<double>(Ticks(committedFrames_, video_));
            uint64_t bits = 0;
            std::memcpy(&bits, &duration, sizeof bits);
            uint8_t element[11] = {0x44, 0x89, 0x88};
            for (int i = 0; i < 8; ++i)
                element[3 + i] = static_cast<uint8_t>(bits >> (8 * (7 - i)));
            iovec piece{element, sizeof element};
            size_t written = 0;
            output_.file->writeAt(durationAt_, &piece, 1, &written);
        }
        writeSegmentSize(output_.fileEnd);
    }

    void writeSegmentSize(uint64_t end) {
        if (segmentSizeAt_ == 0 || end < segmentSizeAt_ + 8)
            return;
        const uint64_t size = end - (segmentSizeAt_ + 8);
        uint8_t field[8] = {0x01};
        for (int i = 0; i < 7; ++i)
            field[7 - i] = static_cast<uint8_t>(size >> (8 * i));
        iovec piece{field, sizeof field};
        size_t written = 0;
        output_.file->writeAt(segmentSizeAt_, &piece, 1, &written);
    }

    VideoFileStatus finish() {
        if (!headerWritten_)
            return failure_.ok() || discarded_ ? VideoFileStatus{} : failure_;
        if (!failure_.ok()) {
            patchSegmentSize();
            return failure_;
        }
        // The last frames in a checkpoint of their own, so a failing trailer keeps them.
        const VideoFileStatus checked = checkpoint();
        if (!checked.ok()) {
            patchSegmentSize();
            return checked;
        }
        const uint64_t beforeTrailer = output_.fileEnd;
        const int ended = av_write_trailer(context_);
        avio_flush(context_->pb);
        const bool committed = output_.commit();
        if (ended < 0 || !committed) {
            // Cut back to the last checkpoint: what the trailer managed to change there
            // only refers to what is gone.
            const int writeError = output_.error != 0 ? output_.error : ENOSPC;
            output_.file->truncate(beforeTrailer);
            output_.fileEnd = beforeTrailer;
            patchSegmentSize();
            return failed(ended < 0 ? LibavFailure("av_write_trailer", ended)
                                    : WriteFailure(writeError));
        }
        return {};
    }

    std::span<const BYTE> flipped(std::span<const BYTE> bytes) {
        const size_t rows = rawRowBytes_ == 0 ? 0 : bytes.size() / rawRowBytes_;
        flipped_.resize(rows * rawRowBytes_);
        for (size_t row = 0; row < rows; ++row)
            std::memcpy(&flipped_[row * rawRowBytes_], &bytes[(rows - 1 - row) * rawRowBytes_],
                        rawRowBytes_);
        return flipped_;
    }

    VideoContainer container_;
    std::string hiddenPath_;
    std::string target_;
    StagedOutput output_;
    AVFormatContext* context_ = nullptr;
    AVStream* video_ = nullptr;
    AVStream* names_ = nullptr;
    AVPacket* packet_ = nullptr;
    int framesPerSec_ = 1;
    bool needsExtradata_ = false;
    bool rawBottomUp_ = false;
    size_t rawRowBytes_ = 0;
    std::vector<uint8_t> flipped_;
    std::vector<uint8_t> name_;
    bool headerWritten_ = false;
    int64_t framesWritten_ = 0;   // taken by the muxer
    int64_t committedFrames_ = 0; // on disk, to the last checkpoint
    int framesSinceCheckpoint_ = 0;
    size_t bytesSinceCheckpoint_ = 0;
    int checkpoints_ = 0;
    uint64_t segmentSizeAt_ = 0;
    uint64_t durationAt_ = 0; // Matroska's room for the Duration
    VideoFileStatus failure_;
    bool completed_ = false;
    VideoFileStatus completion_;
    int64_t framesOnDisk_ = 0;
    bool published_ = false;
    bool discarded_ = false;
};

std::pair<std::string, std::string> FolderAndStem(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return {folder, name};
}

} // namespace

CreatedVideoFile CreateLibavVideoFile(VideoContainer container, const std::string& target) {
    return CreateLibavVideoFileThrough(container, target, OutputWrapper());
}

CreatedVideoFile CreateLibavVideoFileThrough(VideoContainer container, const std::string& target,
                                             const OutputWrapper& wrap) {
    CreatedVideoFile result;
    if (container == VideoContainer::Avi) {
        result.status = Refused(AVIERR_UNSUPPORTED, "CreateLibavVideoFile", "AVI is not written here");
        return result;
    }
    const auto [folder, stem] = FolderAndStem(target);
    std::string hiddenPath;
    OpenedOutput opened = createHiddenFileOutput(folder, stem, Suffix(container), &hiddenPath);
    if (!opened.output) {
        result.status.code = AVIERR_FILEOPEN;
        result.status.systemError = opened.error;
        result.status.call = "open";
        result.status.fileWrite = true;
        return result;
    }
    if (wrap)
        opened.output = wrap(std::move(opened.output));
    result.writer = std::make_unique<LibavVideoFile>(container, std::move(opened.output),
                                                     std::move(hiddenPath), target);
    return result;
}
