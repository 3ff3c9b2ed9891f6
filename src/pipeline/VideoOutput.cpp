#include "pipeline/VideoOutput.h"

#include "diagnostics/ErrorReporting.h"
#include "pipeline/FrameBitmap.h"
#include "pipeline/InfoList.h"
#include "pipeline/RunWindow.h"
#include "pipeline/VideoFileName.h"
#include "platform/vcm/Vcm.h"
#include "platform/videofile/libav/LibavVideoFiles.h"
#include "platform/ui/MessageBox.h"
#include "resources/Messages.h"
#include "resources/StringTable.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr unsigned ErrorBox = MB_ICONHAND | MB_SYSTEMMODAL;

void ShowRunError(const VideoOutput& video, const std::string& text) {
    ShowMessageBox(text, VideoFileName(video.container).c_str(), ErrorBox);
}

// The box of a failed call into the video file, named after the call, with the library's
// or the system's reason; a failure of the file itself is told as a failed write.
void ReportVideoFailure(const VideoOutput& video, const VideoFileStatus& failed) {
    if (failed.fileWrite) {
        ShowRunError(video,
                     messages::WriteFailed(GetErrorText(static_cast<DWORD>(failed.systemError))));
        return;
    }
    const std::string reason = failed.detail.empty()
                                   ? GetErrorText(static_cast<DWORD>(failed.systemError), 512)
                                   : failed.detail;
    ReportVideoError(failed.call, reason, failed.code, VideoFileName(video.container));
}

// The first failure of a write into the file, kept for the run's report.
void NoteWriteFailure(VideoOutput& video, const VideoFileStatus& failed) {
    if (!failed.ok() && video.writeFailure.ok())
        video.writeFailure = failed;
}

// The chunks of the encoder, in frame order, on its writer thread: each frame, then its
// name when it has one.
ChunkWritten WriteChunk(VideoOutput& video, const EncodedChunk& chunk) {
    {
        std::unique_lock lock(video.notes->lock);
        if (!video.notes->waiting.empty()) {
            auto note = std::move(video.notes->waiting.front());
            video.notes->waiting.pop_front();
            lock.unlock();
            video.file->noteFrame(note.first, note.second);
        }
    }
    VideoFileStatus result = video.file->writeFrame(chunk.position, chunk.bytes, chunk.keyFrame);
    if (result && !chunk.name.empty() && video.hasNames)
        result = video.file->writeName(chunk.position, chunk.name);
    NoteWriteFailure(video, result);
    return ChunkWritten{result.code, static_cast<DWORD>(result.systemError)};
}

// The encoder compresses with the settings the file's format was made with, so its
// instances write that very format.
StreamSetup StartEncoder(VideoOutput& video, const AVICOMPRESSOPTIONS& options,
                         const BITMAPINFOHEADER& header, const VideoStreamSettings& stream) {
    OrderedEncoderSetup setup;
    setup.handler = options.fccHandler;
    setup.input = header;
    video.frameFormat = header;
    setup.settings.quality = options.dwQuality;
    setup.keyFrameEvery = options.dwKeyFrameEvery;
    setup.threads = stream.encoderThreads;
    setup.threadsOnDemand = stream.encoderThreadsOnDemand;
    setup.memoryBudget = stream.encoderMemory;
    setup.namesFollowFrames = video.hasNames;
    VideoOutput* target = &video;
    CompressorResult<std::unique_ptr<OrderedEncoder>> started = OrderedEncoder::start(
        setup, [target](const EncodedChunk& chunk) { return WriteChunk(*target, chunk); });
    if (!started) {
        video.status = AVIERR_COMPRESSOR;
        ReportAviError("AVIMakeCompressedStream", 0, video.status);
        return StreamSetup::Failed;
    }
    video.encoder = std::move(started.value());
    return StreamSetup::Ready;
}

// The encoder's first failure as the answer of the frame writes that met it.
AviStatus EncoderStatus(const EncoderOutcome& outcome) {
    constexpr AviCall call = AviCall::StreamWrite;
    // Only a failed write has codes of its own to pass on. A failing compressor and a processor
    // fault give the same answer here; FinishVideoFrames tells them apart by outcome.end.
    switch (outcome.end) {
    case EncoderEnd::Running:
        return {AVIERR_OK, 0, call};
    case EncoderEnd::WriteFailed:
        return {outcome.write.status, static_cast<int>(outcome.write.systemError), call};
    case EncoderEnd::CompressorFailed:
    case EncoderEnd::Fault:
        break;
    }
    return {AVIERR_COMPRESSOR, 0, call};
}

// Keeps the call's result as the output's status and answers it.
AviStatus Noted(VideoOutput& video, const AviStatus& result) {
    // A success is stored too and replaces an earlier failure, so a caller that needs a failure
    // has to take it before the next call.
    video.status = result.code;
    return result;
}

// Keeps the call's result as the output's status; true when it succeeded.
bool Noted(VideoOutput& video, const VideoFileStatus& result) {
    video.status = result.code;
    return result.ok();
}

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900: 124 stands for 2024.
    return local.tm_year + 1900;
}

CreatedVideoFile CreateVideoFile(VideoContainer container, const std::string& videoPath) {
    if (container == VideoContainer::Avi)
        return CreateAviVideoFile(videoPath);
    return CreateLibavContainerFile(container, videoPath);
}

// 'DIB ' in any case: frames pass through uncompressed.
bool IsPassThrough(FOURCC handler) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int c = static_cast<int>((handler >> shift) & 0xFF);
        const int wanted = static_cast<int>((comptypeDIB >> shift) & 0xFF);
        if (std::toupper(c) != wanted)
            return false;
    }
    return true;
}

// What the compressor makes of the frames: its stream format, asked of an instance of its
// own (as the AVI layer asks it), or the frame's header when frames pass through.
std::optional<std::vector<BYTE>> CompressedFormat(const VideoTrackSetup& track) {
    const auto* header = reinterpret_cast<const BYTE*>(&track.input);
    if (IsPassThrough(track.handler))
        return std::vector<BYTE>(header, header + sizeof track.input);
    std::unique_ptr<Compressor> compressor =
        OpenCompressor(ICTYPE_VIDEO, track.handler, ICMODE_COMPRESS);
    if (!compressor)
        return std::nullopt;
    CompressorSettings settings;
    settings.quality = track.quality;
    CompressorResult<StreamFormat> opened = compressor->open(track.input, settings);
    if (!opened || opened->bytes.size() < sizeof(BITMAPINFOHEADER)) {
        compressor->close();
        return std::nullopt;
    }
    std::vector<BYTE> format = std::move(opened->bytes);
    compressor->flush();
    compressor->close();
    return format;
}

} // namespace

int OpenVideoOutput(VideoOutput& video, const std::string& videoPath, VideoContainer container) {
    video.container = container;
    CreatedVideoFile created = CreateVideoFile(container, videoPath);
    video.status = created.status.code;
    if (!created.status || !created.writer) {
        if (video.status == AVIERR_OK)
            video.status = AVIERR_FILEOPEN;
        const std::string reason =
            created.status.detail.empty()
                ? GetErrorText(static_cast<DWORD>(created.status.systemError))
                : created.status.detail;
        ShowRunError(video, messages::OpenFailed(videoPath, reason));
        return 0;
    }
    video.file = std::move(created.writer);
    video.hiddenPath = video.file->hiddenPath();
    return 1;
}

void NoteVideoFrame(VideoOutput& video, std::string pictureName, VideoRecordFields fields) {
    std::lock_guard lock(video.notes->lock);
    video.notes->waiting.emplace_back(std::move(pictureName), std::move(fields));
}

StreamSetup SetUpVideoStreams(VideoOutput& video, RunWindow& window, const SettingsSource& settings,
                              const BITMAPINFOHEADER& firstFrame, const VideoStreamSettings& stream,
                              std::string* note) {
    const BITMAPINFOHEADER& header = firstFrame;
    video.framesPerSec = stream.framesPerSec > 0 ? stream.framesPerSec : 1;

    AVICOMPRESSOPTIONS options{};
    const auto showCodecDialog = [&window](const BITMAPINFOHEADER& firstFrame) {
        return window.ShowCodecDialog(firstFrame);
    };
    if (stream.videoOptions) {
        options = *stream.videoOptions;
    } else if (ChooseCompressionOptions(showCodecDialog, settings, stream.rememberCodec,
                                        stream.autoRun, header, options, stream.format,
                                        note) != CodecChoiceResult::Chosen) {
        return StreamSetup::Cancelled;
    }
    video.options = options;

    VideoTrackSetup track;
    track.handler = options.fccHandler;
    track.quality = options.dwQuality;
    track.keyFrameEvery = options.dwKeyFrameEvery;
    track.input = header;
    track.framesPerSec = video.framesPerSec;
    if (video.container != VideoContainer::Avi) {
        std::optional<std::vector<BYTE>> format = CompressedFormat(track);
        if (!format) {
            video.status = AVIERR_COMPRESSOR;
            ReportVideoError("ICCompressGetFormat",
                             "The compressor could not be opened for these frames.", video.status,
                             VideoFileName(video.container));
            return StreamSetup::Failed;
        }
        track.format = std::move(*format);
        track.tags = VideoInfoTags(CurrentYear());
    }
    const VideoFileStatus set = video.file->setUpVideo(track);
    if (!Noted(video, set)) {
        ReportVideoFailure(video, set);
        return StreamSetup::Failed;
    }
    if (stream.displayFileName != 0) {
        const VideoFileStatus names = video.file->setUpNames();
        if (!Noted(video, names)) {
            ReportVideoFailure(video, names);
            return StreamSetup::Failed;
        }
        video.hasNames = true;
    }
    return StartEncoder(video, options, header, stream);
}

namespace {

// The frame checked and handed to the encoder by `submit`, which copies it or shares it.
template <class Submit>
AviStatus SubmitVideoFrame(VideoOutput& video, const FrameBitmap* frame, Submit submit) {
    if (frame == nullptr || frame->empty() ||
        frame->header().biSizeImage > static_cast<DWORD>(INT32_MAX))
        return Noted(video, {AVIERR_BADSIZE, 0, AviCall::StreamWrite});
    if (!video.encoder)
        return Noted(video, {AVIERR_BADHANDLE, 0, AviCall::StreamWrite});
    // A frame laid out otherwise than the stream was set up for (BGR rows or planes) would
    // be read as that layout: never handed over.
    const BITMAPINFOHEADER& header = frame->header();
    if (header.biCompression != video.frameFormat.biCompression ||
        header.biBitCount != video.frameFormat.biBitCount ||
        header.biSizeImage < video.frameFormat.biSizeImage)
        return Noted(video, {AVIERR_BADFORMAT, 0, AviCall::StreamWrite});
    // A refused frame and one taken after an earlier failure both answer that failure.
    submit(*video.encoder);
    return Noted(video, EncoderStatus(video.encoder->outcome()));
}

} // namespace

AviStatus WriteVideoFrame(VideoOutput& video, const FrameBitmap& frame, LONG position) {
    (void)position; // the encoder numbers the frames in the order they come
    return SubmitVideoFrame(video, &frame, [&frame](OrderedEncoder& encoder) {
        return encoder.submit(static_cast<const BYTE*>(frame.pixels()), frame.header().biSizeImage);
    });
}

AviStatus WriteVideoFrame(VideoOutput& video, std::shared_ptr<const FrameBitmap> frame,
                          LONG position) {
    (void)position; // the encoder numbers the frames in the order they come
    const FrameBitmap* shown = frame.get();
    return SubmitVideoFrame(video, shown, [&frame](OrderedEncoder& encoder) {
        // Taken before the move below, which empties `frame`. After the submit the encoder may
        // already have let the picture go, so nothing may read it through `shown` any more.
        const std::span<const BYTE> pixels(frame->pixels(), frame->header().biSizeImage);
        return encoder.submit(SharedPixels{std::move(frame), pixels});
    });
}

bool VideoCopiesPictures(const VideoOutput& video) {
    return video.encoder && video.encoder->copiesPictures();
}

AviStatus WriteVideoJpeg(VideoOutput& video, std::span<const uint8_t> jpeg, LONG position,
                         std::shared_ptr<const void> owner) {
    (void)position; // the encoder numbers the frames in the order they come
    if (!video.encoder || jpeg.empty() || jpeg.size() > static_cast<size_t>(INT32_MAX))
        return Noted(video, {AVIERR_BADPARAM, 0, AviCall::StreamWrite});
    if (owner)
        video.encoder->submitEncoded(SharedPixels{std::move(owner), jpeg});
    else
        video.encoder->submitEncoded(jpeg);
    return Noted(video, EncoderStatus(video.encoder->outcome()));
}

VideoFramesWritten FinishVideoFrames(VideoOutput& video) {
    VideoFramesWritten written;
    // Without an encoder the answer is no frames and AVIERR_OK; a failure of the set-up is found
    // in video.status, which this function does not touch.
    if (!video.encoder)
        return written;
    const EncoderOutcome outcome = video.encoder->finish();
    const AviStatus status = EncoderStatus(outcome);
    written.status = status.code;
    written.systemError = static_cast<DWORD>(status.systemError);
    // Filled in after a failure as well, so the caller learns how many frames came before it.
    written.framesWritten = static_cast<LONG>(outcome.framesWritten);
    written.fault = outcome.end == EncoderEnd::Fault;
    written.faultRecord = outcome.fault;
    return written;
}

AviStatus WriteVideoName(VideoOutput& video, const std::string& fileName, LONG framePosition) {
    (void)framePosition; // the name follows the frame handed over last
    const std::string text = messages::PictureName(fileName);
    if (!video.encoder || !video.hasNames)
        return Noted(video, {AVIERR_BADHANDLE, 0, AviCall::StreamWrite});
    video.encoder->nameLast(text);
    return Noted(video, EncoderStatus(video.encoder->outcome()));
}

AviStatus WriteVideoInfoList(VideoOutput& video) {
    if (!video.file)
        return Noted(video, {AVIERR_BADHANDLE, 0, AviCall::FileWriteData});
    const VideoFileStatus written = video.file->writeTags(VideoInfoTags(CurrentYear()));
    Noted(video, written);
    NoteWriteFailure(video, written);
    return {written.code, written.systemError, AviCall::FileWriteData};
}

DWORD VideoWriteError(DWORD error) {
    // A file-size limit stops the video as a full disk does, and is told the same way.
    return error == static_cast<DWORD>(EFBIG) ? static_cast<DWORD>(ENOSPC) : error;
}

void CloseVideoOutput(VideoOutput& video) {
    // The writer thread ends before the file goes.
    if (video.encoder) {
        video.encoder->finish();
        video.encoder.reset();
    }
    if (video.file) {
        const VideoFileStatus completed = video.file->complete();
        video.framesOnDisk = video.file->framesOnDisk();
        NoteWriteFailure(video, completed);
        if (!completed) {
            video.closeError = VideoWriteError(static_cast<DWORD>(completed.systemError));
            if (video.status == AVIERR_OK)
                video.status = completed.code;
        }
        if (video.framesOnDisk == 0 && !video.file->published()) {
            // No video was made: the earlier one stays, nothing of this run is left.
            video.file->discard();
        } else if (!video.file->published()) {
            const VideoFileStatus published = video.file->publish();
            if (!published) {
                video.file->discard();
                if (video.status == AVIERR_OK) {
                    video.status = published.code;
                    video.closeError = static_cast<DWORD>(published.systemError);
                }
            }
        }
        video.published = video.file->published();
        video.file.reset();
    }
    video.hasNames = false;
}

void ShowVideoWriteFailure(const VideoOutput& video, DWORD lastError) {
    const VideoFileStatus& failed = video.writeFailure;
    // A library call that refused the frames is named with the library's words; a write
    // the disk did not take is told as before.
    if (!failed.ok() && !failed.fileWrite && !failed.detail.empty()) {
        ReportVideoFailure(video, failed);
        return;
    }
    ShowRunError(video, messages::WriteFailed(GetErrorText(lastError)));
}
