/*
 * Turns a run's pictures into an AVI file, with one VideoOutput carried through every step. The
 * calls go in the order open, set up the streams, write frames and names, finish the frames, write
 * the INFO list, close. Frames and names enter on the caller's thread, pass through the encoder
 * and come back as chunks to WriteChunk, which puts them into the streams on the writer thread.
 * Failures there return through the encoder's outcome, which the next frame or name call turns
 * into a status. A step that fails leaves the handles it made in the VideoOutput, and
 * CloseVideoOutput gives them back.
 */
#include "pipeline/VideoOutput.h"

#include "diagnostics/ErrorReporting.h"
#include "pipeline/FrameBitmap.h"
#include "pipeline/InfoList.h"
#include "pipeline/RunWindow.h"
#include "platform/BitmapLayout.h"
#include "platform/ui/MessageBox.h"
#include "resources/Messages.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace {

constexpr unsigned ErrorBox = MB_ICONHAND | MB_SYSTEMMODAL;
// The first letter lies in the lowest byte, so the value is 0x57415244 and reads DRAW in the file.
constexpr FOURCC TextHandlerDRAW = mmioFOURCC('D', 'R', 'A', 'W');

void ShowRunError(const std::string& text) {
    ShowMessageBox(text, LoadString(5).c_str(), ErrorBox);
}

// The box of a failed AVIFile call, named after the call, with the system's reason.
void ReportAviFailure(const AviStatus& failed) {
    ReportAviError(AviCallName(failed.call), static_cast<DWORD>(failed.systemError), failed.code);
}

// The chunks of the encoder, in frame order, on its writer thread: each frame, then its
// name when it has one.
ChunkWritten WriteChunk(VideoOutput& video, const EncodedChunk& chunk) {
    // Runs beside the caller's thread, so the result is returned to the encoder and video.status
    // is left alone.
    AviStatus result = AVIStreamWrite(video.videoStream, static_cast<LONG>(chunk.position), 1,
                                      chunk.bytes.data(), static_cast<LONG>(chunk.bytes.size()),
                                      chunk.keyFrame ? AVIIF_KEYFRAME : 0, nullptr, nullptr);
    // A name is tried only after its frame went in. Its result replaces the frame's, so a name
    // that cannot be written fails the whole chunk.
    if (result && !chunk.name.empty() && video.textStream) {
        // The name is kept with its terminating zero, which goes into the sample.
        result = AVIStreamWrite(
            video.textStream,
            NameSamplePosition(static_cast<LONG>(chunk.position), video.framesPerSec), 1,
            chunk.name.data(), static_cast<LONG>(chunk.name.size() + 1), AVIIF_KEYFRAME, nullptr,
            nullptr);
    }
    return ChunkWritten{result.code, static_cast<DWORD>(result.systemError)};
}

// The encoder takes over from the compressed stream, whose format is in the file: its
// instances open with the same settings, so they write that very format.
StreamSetup StartEncoder(VideoOutput& video, const AVICOMPRESSOPTIONS& options,
                         const BITMAPINFOHEADER& header, const VideoStreamSettings& stream) {
    OrderedEncoderSetup setup;
    setup.handler = options.fccHandler;
    setup.input = header;
    setup.settings.quality = options.dwQuality;
    setup.keyFrameEvery = options.dwKeyFrameEvery;
    setup.threads = stream.encoderThreads;
    setup.threadsOnDemand = stream.encoderThreadsOnDemand;
    setup.memoryBudget = stream.encoderMemory;
    // WriteVideoName gives a name only after its frame was submitted, so the encoder is told at
    // the start whether names will come. The text stream must therefore exist before this point.
    setup.namesFollowFrames = video.textStream != nullptr;
    // The callback keeps this bare pointer for as long as the encoder lives: the VideoOutput must
    // not move or go away before CloseVideoOutput has ended the encoder.
    VideoOutput* target = &video;
    CompressorResult<std::unique_ptr<OrderedEncoder>> started = OrderedEncoder::start(
        setup, [target](const EncodedChunk& chunk) { return WriteChunk(*target, chunk); });
    if (!started) {
        video.status = AVIERR_COMPRESSOR;
        ReportAviError("AVIMakeCompressedStream", 0, video.status);
        return StreamSetup::Failed;
    }
    video.encoder = std::move(started.value());
    // Its compressor is no longer needed.
    AVIStreamRelease(video.compressedStream);
    // Cleared so that CloseVideoOutput does not release it a second time and counts the frames on
    // videoStream instead.
    video.compressedStream = nullptr;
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

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900: 124 stands for 2024.
    return local.tm_year + 1900;
}

} // namespace

StreamSetup SetUpTextStream(VideoOutput& video, const BITMAPINFOHEADER& header,
                            const VideoStreamSettings& stream);

int OpenVideoOutput(VideoOutput& video, const std::string& videoPath) {
    AVIFileInit();
    // Set before the file is created, so that closing after a failed creation still balances
    // AVIFileInit with AVIFileExit.
    video.libraryStarted = true;
    const AviStatus created =
        Noted(video, AviFileCreateHidden(&video.file, videoPath, &video.hiddenPath));
    if (!created) {
        // With no file, CloseVideoOutput skips completing, publishing and releasing it.
        video.file = nullptr;
        ShowRunError(messages::OpenFailed(videoPath, GetErrorText(created.systemError)));
        return 0;
    }
    return 1;
}

StreamSetup SetUpVideoStreams(VideoOutput& video, RunWindow& window, const SettingsSource& settings,
                              const FrameBitmap& firstFrame, const VideoStreamSettings& stream) {
    const BITMAPINFOHEADER& header = firstFrame.header();
    video.framesPerSec = stream.framesPerSec > 0 ? stream.framesPerSec : 1;

    AVISTREAMINFOA videoInfo{};
    videoInfo.fccType = streamtypeVIDEO;
    // The compressor is not chosen yet at this point; it comes with the options below.
    videoInfo.fccHandler = 0;
    videoInfo.dwScale = 1;
    // Rate divided by scale is the frames per second: 5 over 1 plays five frames each second.
    videoInfo.dwRate = static_cast<DWORD>(video.framesPerSec);
    videoInfo.dwSuggestedBufferSize = 0;
    videoInfo.dwQuality = 10000;
    videoInfo.rcFrame = VideoStreamFrame(header);
    const AviStatus created =
        Noted(video, AVIFileCreateStreamA(video.file, &video.videoStream, &videoInfo));
    if (!created) {
        video.videoStream = nullptr;
        ShowRunError(messages::WriteFailed(GetErrorText(created.systemError)));
        return StreamSetup::Failed;
    }

    AVICOMPRESSOPTIONS options{};
    const auto showCodecDialog = [&window](const BITMAPINFOHEADER& firstFrame) {
        return window.ShowCodecDialog(firstFrame);
    };
    // Any answer but Chosen ends the set-up as Cancelled, with no message from here and with
    // status as the stream's creation left it.
    if (ChooseCompressionOptions(showCodecDialog, settings, stream.rememberCodec, stream.autoRun,
                                 header, options) != CodecChoiceResult::Chosen) {
        return StreamSetup::Cancelled;
    }

    const AviStatus compressed =
        Noted(video, AVIMakeCompressedStream(&video.compressedStream, video.videoStream, &options,
                                             nullptr));
    if (!compressed) {
        video.compressedStream = nullptr;
        ReportAviFailure(compressed);
        return StreamSetup::Failed;
    }

    // A frame has no colour table: its format is its header.
    const AviStatus formatted =
        Noted(video, AVIStreamSetFormat(video.compressedStream, 0, &firstFrame.header(),
                                        static_cast<LONG>(sizeof(BITMAPINFOHEADER))));
    if (!formatted) {
        ReportAviFailure(formatted);
        return StreamSetup::Failed;
    }

    // Comes before the encoder for two reasons: StartEncoder looks at textStream to announce
    // names, and once the encoder runs the streams belong to its writer thread.
    const StreamSetup text = SetUpTextStream(video, header, stream);
    if (text != StreamSetup::Ready)
        return text;
    return StartEncoder(video, options, header, stream);
}

StreamSetup SetUpTextStream(VideoOutput& video, const BITMAPINFOHEADER& header,
                            const VideoStreamSettings& stream) {
    // Without names the answer is still Ready and textStream stays null, which WriteChunk and
    // WriteVideoName both test.
    if (stream.displayFileName != 0) {
        AVISTREAMINFOA textInfo{};
        textInfo.fccType = streamtypeTEXT;
        textInfo.fccHandler = TextHandlerDRAW;
        textInfo.dwScale = 1;
        textInfo.dwRate = static_cast<DWORD>(TextPositionsPerSecond(video.framesPerSec));
        textInfo.dwSuggestedBufferSize = 512;
        textInfo.rcFrame = TextStreamFrame(header);
        const AviStatus created =
            Noted(video, AVIFileCreateStreamA(video.file, &video.textStream, &textInfo));
        if (!created) {
            video.textStream = nullptr;
            ReportAviFailure(created);
            return StreamSetup::Failed;
        }
        const DWORD textFormat = 4;
        const AviStatus formatted =
            Noted(video, AVIStreamSetFormat(video.textStream, 0, &textFormat, sizeof textFormat));
        if (!formatted) {
            ReportAviFailure(formatted);
            return StreamSetup::Failed;
        }
    }
    return StreamSetup::Ready;
}

namespace {

// The frame checked and handed to the encoder by `submit`, which copies it or shares it.
template <class Submit>
AviStatus SubmitVideoFrame(VideoOutput& video, const FrameBitmap* frame, Submit submit) {
    // The null test must come first, as the others read the frame. The size limit keeps the byte
    // count within a LONG. A frame refused here never reaches the encoder, so it takes no position
    // in the video.
    if (frame == nullptr || frame->empty() ||
        frame->header().biSizeImage > static_cast<DWORD>(INT32_MAX))
        return Noted(video, {AVIERR_BADSIZE, 0, AviCall::StreamWrite});
    if (!video.encoder)
        return Noted(video, {AVIERR_BADHANDLE, 0, AviCall::StreamWrite});
    // A refused frame and one taken after an earlier failure both answer that failure.
    submit(*video.encoder);
    // The frame just handed over may still be in work, so its own failure can show up only in a
    // later call: a failed write of frame 7 may first be answered for frame 9.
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

namespace {
LONG ClampToLong(int64_t value) {
    return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
} // namespace

RECT VideoStreamFrame(const BITMAPINFOHEADER& header) {
    // A top-down header of 1920 by -1080 gives 0, 0, 1920, 1080. The lowest LONG gives 2^31 rows,
    // clamped to 2147483647.
    return {0, 0, header.biWidth, ClampToLong(static_cast<int64_t>(BitmapAbsoluteHeight(header)))};
}

RECT TextStreamFrame(const BITMAPINFOHEADER& header) {
    const auto height = static_cast<int64_t>(BitmapAbsoluteHeight(header));
    // The sum is made in 64 bits and clamped afterwards: 1080 rows put the strip at 1080 to 1100,
    // while 2147483640 rows end it at 2147483647 instead of wrapping to a negative edge.
    return {0, ClampToLong(height), header.biWidth, ClampToLong(height + kNameStripHeight)};
}

int TextPositionsPerSecond(int framesPerSec) {
    // 25 gives 60 and 120 gives 120. NameSamplePosition switches at the same limit; the two must
    // change together or names drift away from their frames.
    return framesPerSec > kNamePositionsPerSecond ? framesPerSec : kNamePositionsPerSecond;
}

bool VideoCopiesPictures(const VideoOutput& video) {
    return video.encoder && video.encoder->copiesPictures();
}

AviStatus WriteVideoJpeg(VideoOutput& video, std::span<const uint8_t> jpeg, LONG position) {
    (void)position; // the encoder numbers the frames in the order they come
    // Neither the compressor nor the picture's format is looked at here, so the caller has to ask
    // VideoCopiesPictures first.
    if (!video.encoder || jpeg.empty() || jpeg.size() > static_cast<size_t>(INT32_MAX))
        return Noted(video, {AVIERR_BADPARAM, 0, AviCall::StreamWrite});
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

LONG NameSamplePosition(LONG framePosition, int framesPerSec) {
    const int64_t rate = framesPerSec > 0 ? framesPerSec : 1;
    // Up to 60 frames per second each name starts within a sixtieth of a second of its
    // frame; faster, two frames would share a position, so each frame gets its own.
    const int64_t position = rate > kNamePositionsPerSecond
                                 ? int64_t{framePosition}
                                 : int64_t{framePosition} * kNamePositionsPerSecond / rate;
    return position > INT32_MAX ? INT32_MAX : static_cast<LONG>(position);
}

AviStatus WriteVideoName(VideoOutput& video, const std::string& fileName, LONG framePosition) {
    (void)framePosition; // the name follows the frame handed over last
    const std::string text = messages::PictureName(fileName);
    if (!video.encoder || !video.textStream)
        return Noted(video, {AVIERR_BADHANDLE, 0, AviCall::StreamWrite});
    // Attaches to the last submitted frame, so it must be called before the next frame is handed
    // over.
    video.encoder->nameLast(text);
    return Noted(video, EncoderStatus(video.encoder->outcome()));
}

AviStatus WriteVideoInfoList(VideoOutput& video) {
    const InfoListPayload payload = MakeInfoList(CurrentYear());
    // Goes straight into the file from the calling thread, which is why the writer thread must
    // have finished, and the file must not have been completed yet.
    return Noted(video, AVIFileWriteData(video.file, ckidLIST, payload.data(),
                                         static_cast<LONG>(payload.size())));
}

DWORD VideoWriteError(DWORD error) {
    // A file-size limit stops the video as a full disk does, and is told the same way.
    return error == static_cast<DWORD>(EFBIG) ? static_cast<DWORD>(ENOSPC) : error;
}

void CloseVideoOutput(VideoOutput& video) {
    // The writer thread ends before the streams go.
    if (video.encoder) {
        video.encoder->finish();
        // Drops the callback with its pointer to this VideoOutput.
        video.encoder.reset();
    }
    if (video.file) {
        const AviStatus completed = AviFileComplete(video.file);
        // compressedStream is still set only when the set-up stopped before the encoder took over.
        PAVISTREAM frames = video.compressedStream ? video.compressedStream : video.videoStream;
        video.framesOnDisk = frames ? AVIStreamLength(frames) : 0;
        if (!completed) {
            // Noted whatever failed earlier, while status keeps the earlier failure.
            video.closeError = VideoWriteError(static_cast<DWORD>(completed.systemError));
            if (video.status == AVIERR_OK)
                video.status = completed.code;
        }
        if (video.framesOnDisk == 0 && !AviFileIsPublished(video.file)) {
            // No video was made: the earlier one stays, nothing of this run is left.
            AviFileDiscard(video.file);
        } else if (!AviFileIsPublished(video.file)) {
            // Reached when the file holds frames but still has its hidden name.
            const AviStatus published = AviFilePublish(video.file);
            if (!published) {
                AviFileDiscard(video.file);
                // Status is still OK only if completing went well too, so this cannot overwrite
                // the error noted above.
                if (video.status == AVIERR_OK) {
                    video.status = published.code;
                    video.closeError = static_cast<DWORD>(published.systemError);
                }
            }
        }
        // Asked while the file handle is still valid; it is released below.
        video.published = AviFileIsPublished(video.file);
    }
    // Streams go before the file and the file before the library. Each handle is cleared once
    // released, so a second call does nothing and keeps framesOnDisk and published.
    if (video.videoStream) {
        AVIStreamRelease(video.videoStream);
        video.videoStream = nullptr;
    }
    if (video.compressedStream) {
        AVIStreamRelease(video.compressedStream);
        video.compressedStream = nullptr;
    }
    if (video.textStream) {
        AVIStreamRelease(video.textStream);
        video.textStream = nullptr;
    }
    if (video.file) {
        AVIFileRelease(video.file);
        video.file = nullptr;
    }
    if (video.libraryStarted) {
        AVIFileExit();
        video.libraryStarted = false;
    }
}
