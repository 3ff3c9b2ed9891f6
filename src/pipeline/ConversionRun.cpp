// The run as a sequence of steps, each a function of the run's state: read the choices,
// list the pictures, open the video, find the reference picture, set up the streams, the
// frame loop, finish the video, clean up.
#include "pipeline/ConversionRun.h"

#include "pipeline/AppendRun.h"
#include "pipeline/CopiedFrames.h"
#include "pipeline/CompressorSizes.h"

#include "diagnostics/ErrorReporting.h"
#include "diagnostics/SystemReport.h"
#include "pipeline/DecodeAhead.h"
#include "pipeline/DecodeBudget.h"
#include "pipeline/DecodePicture.h"
#include "pipeline/DifferenceMeasure.h"
#include "pipeline/RunState.h"
#include "pipeline/RunWindow.h"
#include "pipeline/StartFailureLog.h"
#include "pipeline/SubtitleFile.h"
#include "pipeline/VideoFileName.h"
#include "platform/videofile/libav/LibavVideoFiles.h"
#include "platform/BitmapLayout.h"
#include "platform/faults/GuardedThread.h"
#include "platform/jpeg/JpegInfo.h"
#include "platform/ui/MessageBox.h"
#include "resources/Messages.h"
#include "resources/StringTable.h"
#include "settings/RunSettings.h"
#include "settings/SettingsLocation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace {

constexpr unsigned ErrorBox = MB_ICONHAND | MB_SYSTEMMODAL;
constexpr unsigned InformationBox = MB_ICONINFORMATION | MB_SYSTEMMODAL;
std::string VideoCaption(const RunState& run) {
    return VideoFileName(ContainerOf(run.choices.videoFormat));
}

// How often the stop watcher looks at the window's StopEvent.
constexpr unsigned StopPollMilliseconds = 20;

// With no picture folder the Configure dialog opens first; the run then takes every
// setting as the user left it there, the Difference too.
void ReadChoices(RunState& run) {
    RunSettingsReading reading = ReadRunSettings(run.settings);
    if (reading.settings.pictureFolder.empty()) {
        run.window.ShowConfigureDialog();
        reading = ReadRunSettings(run.settings);
    }
    run.choices = std::move(reading.settings);
    run.settingsWarnings = std::move(reading.warnings);
    for (const SettingsWarning& warning : run.settingsWarnings) {
        run.window.ReportSettingsWarning(warning.Text());
    }
}

// The compressor known before decoding starts: from the command line, or remembered.
std::optional<FOURCC> CodecChosen(const RunState& run) {
    if (run.appending)
        return run.existingOptions.fccHandler; // the video's own, whatever is remembered
    AVICOMPRESSOPTIONS stored{};
    LoadCompressionOptions(run.settings, stored);
    if ((run.choices.rememberCodec || run.choices.autoRun) && stored.fccHandler != 0)
        return stored.fccHandler;
    if (run.choices.codec)
        return run.choices.codec->fccHandler;
    return std::nullopt;
}

// Whether the run may write the pictures' own bytes: copying was asked for on the command
// line or is remembered, or the Select Codec dialog decides after decoding has begun.
// Unknown when the Select Codec dialog decides.
std::optional<bool> CopyingChosen(const RunState& run) {
    const std::optional<FOURCC> codec = CodecChosen(run);
    if (!codec)
        return std::nullopt;
    return *codec == mmioFOURCC('M', 'J', 'P', 'C');
}

// Frames that only go to the Motion JPEG encoder as decoded (nothing measures them,
// nothing scales or fits them) may come with their colour replicated, not smoothed: the
// encoder's 4:2:0 then gets back the colour the picture stored instead of a blur of it. A
// kept bitmap is the frame as compressed.
bool FramesOnlyCompressedAsJpeg(const RunState& run) {
    const std::optional<FOURCC> codec = CodecChosen(run);
    return codec &&
           (*codec == mmioFOURCC('M', 'J', 'P', 'G') || *codec == mmioFOURCC('M', 'J', 'P', 'C')) &&
           !ThresholdMeasures(static_cast<double>(run.choices.difference)) &&
           !run.choices.videoSize && !run.choices.fitOtherSizes;
}

// Frames that only go to the H.264 encoder as decoded may come as the picture's own 4:2:0
// planes: x264 takes 4:2:0, so the round trip through RGB (and its cost on the encoder's
// thread, which bounds the run) is left out, as when ffmpeg re-encodes decoded pictures.
bool FramesOnlyCompressedAsH264(const RunState& run) {
    const std::optional<FOURCC> codec = CodecChosen(run);
    return codec && *codec == mmioFOURCC('H', '2', '6', '4') &&
           !ThresholdMeasures(static_cast<double>(run.choices.difference)) &&
           !run.choices.videoSize && !run.choices.fitOtherSizes;
}

bool MayCopyPictures(const RunState& run) {
    return CopyingChosen(run).value_or(run.choices.decoder == DecoderKind::Builtin);
}

// A run that copies and measures nothing needs no pixels of a picture it can copy: such
// pictures are only parsed. KeepTempFiles wants the last picture's pixels, so it decodes.
bool ParsesCopyablePictures(const RunState& run) {
    return CopyingChosen(run).value_or(false) &&
           !ThresholdMeasures(static_cast<double>(run.choices.difference)) &&
           !run.choices.keepTempFiles;
}

// The reference's size sets up the stream: a copying run takes it from the first picture's
// markers too. Fitting pictures into the video decodes its reference to know its size.
DecodeOptions DecodeOptionsFor(const RunState& run, size_t index) {
    DecodeOptions options = run.decodeOptions;
    options.parseCopyable = options.parseCopyable && (index > 0 || !run.fitting);
    return options;
}

// The paths the run works with, from the choices.
void WorkOutPaths(RunState& run) {
    run.pictureFolder = WithTrailingSeparator(run.choices.pictureFolder);
    run.outputFolder = WithTrailingSeparator(run.choices.outputFolder);
    run.tempBitmapPath = run.outputFolder + LoadString(17);
    run.videoPath = run.outputFolder + VideoFileName(ContainerOf(run.choices.videoFormat));
    run.decodeOptions =
        RunDecodeOptions(run.choices, run.outputFolder.empty() ? "." : run.outputFolder);
    run.decodeOptions.keepBitmapFile = run.choices.keepTempFiles;
    // Copying needs the pictures' bytes; the built-in decoder reads them anyway, so keep
    // them whenever the choice is not known before decoding starts.
    run.decodeOptions.keepJpegBytes = MayCopyPictures(run);
    run.decodeOptions.parseCopyable = ParsesCopyablePictures(run);
    // A compressor that stores 4:2:0 colour takes no odd side: such frames are padded.
    const std::optional<FOURCC> compressor = CodecChosen(run);
    run.decodeOptions.padToEven = compressor && CompressorTakesEvenSidesOnly(*compressor);
    run.decodeOptions.replicateChroma = FramesOnlyCompressedAsJpeg(run);
    // Planes straight from the decoder where the decoder is ours.
    run.decodeOptions.jpegPlanes =
        (run.decodeOptions.replicateChroma || FramesOnlyCompressedAsH264(run)) &&
        run.choices.decoder == DecoderKind::Builtin;
    run.logPath = RunLogPathFor(run.choices);
}

// Lists, sorts and limits the pictures; false when the run ends here.
bool ListThePictures(RunState& run) {
    try {
        run.pictures = ListPictures(run.pictureFolder, run.choices.picturePatterns);
    } catch (const std::bad_alloc&) {
        run.pictures = PictureList();
        ShowMessageBox(LoadString(15), nullptr, ErrorBox);
        run.outcome = RunOutcome::NoMemory;
        return false;
    }
    if (run.pictures.empty()) {
        ShowMessageBox(LoadString(16), nullptr, InformationBox);
        run.outcome = RunOutcome::NoPictures;
        return false;
    }
    if (run.appending && !KeepNewPicturesOfRun(run)) {
        return false;
    }
    run.picturesOverLimit = run.appending ? run.picturesOverLimit : OrderAndLimitPictures(
        run.pictures, run.pictureFolder, run.choices.storedSortOrder, run.choices.maxFiles);
    if (run.picturesOverLimit > 0) {
        const std::string leftOut =
            std::to_string(run.picturesOverLimit) +
            (run.picturesOverLimit == 1 ? " picture was left out." : " pictures were left out.");
        ShowMessageBox(messages::TooManyPictures(static_cast<int>(run.choices.maxFiles)) + "\n" +
                           leftOut,
                       nullptr, InformationBox);
    }
    return true;
}

// The picture file of list entry `index`. A folder given with a trailing '\' ends in a
// separator, as the listing takes it.
std::string PicturePath(const RunState& run, size_t index) {
    std::string folder = run.pictureFolder;
    if (!folder.empty() && folder.back() == '\\') {
        folder.back() = '/';
    }
    return folder + run.pictures[index].name;
}

uint64_t HeldBytes(const DecodedPicture& picture) {
    return picture.frame.pixelBytes() + picture.jpegBytes.size();
}


// A picture decoded at the first guess of the video's size when the reference gave
// another: decoded again at the right one (rare: the first pictures failed).
void DecodeAgainAtVideoSize(RunState& run, DecodedPicture& picture, size_t index) {
    // A padded frame is a column or row wider than the size it was fitted to.
    const auto side = [&run](LONG frameSide, LONG videoSide) {
        return run.fitOptions.padToEven ? frameSide == videoSide + videoSide % 2
                                        : frameSide == videoSide;
    };
    if (!run.fitting || picture.parsedOnly || picture.frame.empty() ||
        (side(picture.frame.width(), run.referenceWidth) &&
         side(picture.frame.height(), run.referenceHeight))) {
        return;
    }
    DecodeOptions options = run.fitOptions;
    options.parseCopyable = false;
    DecodedPicture again = DecodePicture(PicturePath(run, index), options, run.stop.get_token());
    if (again.result != DecodeResult::Stopped) {
        picture = std::move(again);
    }
}

// Pictures of the first one's size as a frame (the reference, when it decodes) may be only
// parsed.
void SetParsedPictureSize(RunState& run) {
    if (run.decodeOptions.parseCopyable) {
        const JpegInfo first = ReadJpegInfoFromFile(PicturePath(run, 0));
        const bool upright = run.choices.followOrientation;
        run.decodeOptions.parseWidth = upright ? UprightWidth(first) : first.width;
        run.decodeOptions.parseHeight = upright ? UprightHeight(first) : first.height;
    }
}

// A video of the size asked for, or with pictures of other sizes fitted in: every picture
// decodes into a frame of the video's size, which the first picture whose header reads
// gives (the reference is nearly always that picture; FindReference puts it right when not).
void SetVideoSizeToDecode(RunState& run) {
    run.fitting = run.choices.videoSize.has_value() || run.choices.fitOtherSizes;
    if (!run.fitting) {
        return;
    }
    run.decodeOptions.videoSize = FirstVideoSize(
        run.choices, run.pictures.size(), [&run](size_t i) { return PicturePath(run, i); });
    run.fitOptions = run.decodeOptions;
    if (run.decodeOptions.parseCopyable) {
        // Only a picture stored at the video's size can go in as it is.
        run.decodeOptions.parseWidth = static_cast<uint32_t>(run.decodeOptions.videoSize.width);
        run.decodeOptions.parseHeight = static_cast<uint32_t>(run.decodeOptions.videoSize.height);
    }
}

// Starts decoding the pictures ahead of the loop, as many at once as the jobs allow.
void StartDecoding(RunState& run) {
    const RunState& state = run;
    const MemoryShares shares = ShareMemoryLimit(run.decodeOptions.memoryLimitBytes);
    // A few frames between the loop handing them back and the decoders taking them.
    run.framePool = std::make_shared<FramePool>(shares.reuse);
    SetParsedPictureSize(run);
    SetVideoSizeToDecode(run);
    DecodeAhead<DecodedPicture>::Work work;
    // Copying keeps the files' bytes: their buffers come back from the writer for reuse.
    run.bytesPool = std::make_shared<BytesPool>(8, uint64_t{128} << 20);
    FramePool& pool = *run.framePool;
    BytesPool& bytes = *run.bytesPool;
    work.decode = [&state, &pool, &bytes](size_t index, std::stop_token stop,
                                          const DecodeAhead<DecodedPicture>::Reserve& reserve) {
        return DecodePicture(PicturePath(state, index), DecodeOptionsFor(state, index), stop,
                             pool.Take(), reserve,
                             state.decodeOptions.keepJpegBytes ? bytes.Take()
                                                               : std::vector<uint8_t>{});
    };
    work.held = HeldBytes;
    // The encoder's busy threads take cores the decoders then leave to them, all but the
    // first: it shares its core with this loop, which mostly waits for pictures or for
    // the encoder (on two cores, one decoder and one encoder thread would leave a core
    // idle while a picture decodes).
    work.othersBusy = [&state]() -> size_t {
        const int busy = state.video.encoder ? state.video.encoder->busyThreads() : 0;
        return busy > 1 ? static_cast<size_t>(busy - 1) : 0;
    };
    // A fault in the decoder parks only its worker; the loop gets the fault for its picture.
    work.guard = [](const std::function<void()>& worker,
                    std::function<void(DecodedPicture)> parked) {
        FaultGuardScope guard([parked](const EXCEPTION_RECORD& record) {
            DecodedPicture standIn;
            standIn.result = DecodeResult::Fault;
            standIn.fault = record;
            parked(std::move(standIn));
        });
        worker();
    };
    run.ahead = std::make_unique<DecodeAhead<DecodedPicture>>(
        run.pictures.size(), run.choices.jobs, shares.decoding, std::move(work),
        run.stop.get_token());
}

// Picture `index` as decoded; nullptr when the run was stopped before it was, or when a
// processor fault parked the thread decoding it (run.workerFault, the run ends).
DecodedPicture* WaitForPicture(RunState& run, size_t index) {
    DecodedPicture* picture = run.ahead->Wait(index);
    if (picture != nullptr && picture->result == DecodeResult::Fault) {
        run.workerFault = true;
        run.workerFaultRecord = picture->fault;
        run.decoderParked = true;
        return nullptr;
    }
    if (picture == nullptr || picture->result == DecodeResult::Stopped) {
        return nullptr;
    }
    return picture;
}

bool Decoded(const DecodedPicture& picture) {
    return picture.result == DecodeResult::Decoded ||
           picture.result == DecodeResult::DecodedWithWarning;
}

// A failed picture, told as the decoder step always told it: the reason in the status
// line, and a decoder that cannot be started in a box once per program.
void TellFailure(RunState& run, const DecodedPicture& picture) {
    if (picture.failure == DecodeFailure::DecoderNotStarted &&
        run.window.Notices().FirstDecoderStartFailure()) {
        ShowMessageBox(picture.reason, nullptr, MB_ICONHAND);
    }
    run.window.SetStatusLine(picture.reason);
}

std::string FailureReason(const DecodedPicture& picture) {
    if (picture.failure == DecodeFailure::Grayscale) {
        return "it is not a colour (24-bit) picture";
    }
    // The decoder's own last word says most; the status line's text otherwise.
    std::string said = picture.output;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
        said.pop_back();
    }
    const size_t lastLine = said.find_last_of('\n');
    said = lastLine == std::string::npos ? said : said.substr(lastLine + 1);
    return said.empty() ? picture.reason : said;
}

void CountFailed(RunState& run, const std::string& name, const std::string& reason) {
    ++run.picturesFailed;
    run.notes.push_back({PictureNote::Kind::Failed, name, reason});
}

// "The video is 1444x1072: its compressor takes only even sides, so frames of 1443x1071
// get one more column and row, copies of their edge."
std::string PaddedFramesLine(const RunState& run, const DecodedPicture& picture) {
    const FrameSize upright = UprightSize(picture.info, run.choices.followOrientation);
    const FrameSize unpadded = run.fitting ? run.fitOptions.videoSize : upright;
    const LONG width = picture.frame.width();
    const LONG height = picture.frame.height();
    const char* more = width != unpadded.width && height != unpadded.height
                           ? "one more column and row"
                       : width != unpadded.width ? "one more column"
                                                 : "one more row";
    char line[256];
    std::snprintf(line, sizeof line,
                  "The video is %ldx%ld: its compressor takes only even sides, so frames of "
                  "%dx%d get %s, copies of their edge.",
                  static_cast<long>(width), static_cast<long>(height), unpadded.width,
                  unpadded.height, more);
    return line;
}

// The reference picture: the first in the order that decodes (or, copying, that is whole
// and copied as it is: only parsed). Its size is every frame's size; it chooses the stream
// format and the compressor; its header is the answer. The pictures looked at stay with
// the decoding for the frame loop, which takes each of them once.
std::optional<BITMAPINFOHEADER> FindReference(RunState& run) {
    bool notColour = false;
    size_t tried = 0;
    for (size_t i = 0; i < run.pictures.size(); ++i) {
        DecodedPicture* picture = WaitForPicture(run, i);
        if (picture != nullptr && picture->parsedOnly && !run.fitting &&
            FrameBitmap::SizeFits(picture->info.width, picture->info.height)) {
            // A whole picture copied as it is: its markers give the frame's size (such a
            // picture is upright).
            const PictureSize size = SizeOfPicture(*picture);
            run.referenceWidth = size.width;
            run.referenceHeight = size.height;
            run.referencePicture = {size.width, size.height};
            const BITMAPINFOHEADER header =
                FrameBitmap::HeaderFor(size.width, size.height, run.decodeOptions.jpegPlanes);
            run.pixelCount = FramePixelCount(header);
            return header;
        }
        if (picture != nullptr && picture->parsedOnly) {
            // The first pictures failed; this one, only parsed, becomes the reference.
            *picture = DecodePicture(PicturePath(run, i), DecodeOptionsFor(run, 0),
                                     run.stop.get_token());
            picture = picture->result == DecodeResult::Stopped ? nullptr : picture;
        }
        if (picture == nullptr) {
            if (run.workerFault) {
                return std::nullopt; // reported as a fault of the run
            }
            break;
        }
        tried = i + 1;
        if (Decoded(*picture)) {
            if (run.fitting) {
                run.referencePicture =
                    UprightSize(picture->info, run.choices.followOrientation);
                run.fitOptions.videoSize = RunVideoSize(run.choices, run.referencePicture);
                run.referenceWidth = run.fitOptions.videoSize.width;
                run.referenceHeight = run.fitOptions.videoSize.height;
                DecodeAgainAtVideoSize(run, *picture, i);
                if (!Decoded(*picture)) {
                    notColour = notColour || picture->failure == DecodeFailure::Grayscale;
                    continue;
                }
            }
            const BITMAPINFOHEADER& header = picture->frame.header();
            if (picture->padded) {
                // Said once for the run: every frame of that size is padded alike.
                run.setupNote = PaddedFramesLine(run, *picture);
            }
            run.referenceWidth = header.biWidth;
            run.referenceHeight = header.biHeight;
            if (!run.fitting) {
                run.referencePicture = {header.biWidth, header.biHeight};
            }
            run.pixelCount = FramePixelCount(header);
            return header;
        }
        notColour = notColour || picture->failure == DecodeFailure::Grayscale;
    }
    // No reference: every picture tried is a failed picture of this run, told in order.
    for (size_t i = 0; i < tried; ++i) {
        const DecodedPicture& picture = *run.ahead->Wait(i);
        TellFailure(run, picture);
        CountFailed(run, run.pictures[i].name, FailureReason(picture));
        run.pendingLog += run.pictures[i].name + "\r\n" + picture.output;
    }
    if (run.stop.stop_requested()) {
        run.stopRequested = true;
        run.outcome = RunOutcome::Stopped;
    } else if (notColour) {
        ShowMessageBox(LoadString(29), VideoCaption(run).c_str(), ErrorBox);
        run.outcome = RunOutcome::NotColour;
    } else {
        run.outcome = RunOutcome::FirstPictureFailed;
    }
    return std::nullopt;
}

// The video file, the reference picture and the streams; false goes to the clean-up.
bool SetUpVideo(RunState& run) {
    // Bitmaps a dead run left in the output folder go before this run adds its own.
    RemoveAbandonedBitmaps(run.decodeOptions.temporaryFolder);
    const VideoContainer container = ContainerOf(run.choices.videoFormat);
    const auto openVideo = [&run, container] {
        run.videoOpenTried = true;
        if (run.appending) {
            run.video.file = std::move(run.appendFile);
            run.video.hiddenPath = run.video.file->hiddenPath();
            return true;
        }
        if (!OpenVideoOutput(run.video, run.videoPath, container)) {
            run.outcome = RunOutcome::OpenFailed;
            return false;
        }
        return true;
    };
    // MP4 and Matroska are written by the libavcodec module: it loads while the first
    // picture decodes, and their file is made once it has.
    const bool openFirst = container == VideoContainer::Avi || run.appending;
    if (!openFirst)
        StartLoadingLibavVideoFiles();
    if (openFirst && !openVideo())
        return false;
    StartDecoding(run);
    const std::optional<BITMAPINFOHEADER> reference = FindReference(run);
    if (!reference) {
        return false;
    }
    if (!openFirst && !openVideo())
        return false;
    BITMAPINFOHEADER header = *reference;
    VideoStreamSettings stream;
    if (run.appending && run.fitting &&
        (header.biWidth != run.existing.width ||
         static_cast<LONG>(BitmapAbsoluteHeight(header)) != run.existing.height)) {
        RefuseAppendedSize(run);
        return false;
    }
    if (run.appending) {
        // The video's frame size, whatever the first new picture's: pictures of another
        // size are left out as in any run.
        header = FrameBitmap::HeaderFor(run.existing.width, run.existing.height,
                                        header.biCompression == JpegPlanesCode);
        run.referenceWidth = header.biWidth;
        run.referenceHeight = header.biHeight;
        run.pixelCount = FramePixelCount(header);
        stream.videoOptions = run.existingOptions;
    }
    stream.framesPerSec = run.choices.framesPerSec;
    stream.displayFileName = run.choices.displayFileName ? 1 : 0;
    stream.rememberCodec = run.choices.rememberCodec ? 1 : 0;
    stream.autoRun = run.choices.autoRun;
    // Compressing a frame takes about half as long as decoding its picture: half the jobs
    // keep up with the decoders, more only take cores and memory from them.
    stream.encoderThreads = (run.choices.jobs + 1) / 2;
    stream.format = run.choices.videoFormat;
    stream.encoderMemory = ShareMemoryLimit(run.decodeOptions.memoryLimitBytes).encoding;
    const StreamSetup setup =
        SetUpVideoStreams(run.video, run.window, run.settings, header, stream, &run.codecNote);
    if (!run.codecNote.empty())
        run.window.ReportSettingsWarning(run.codecNote);
    switch (setup) {
    case StreamSetup::Ready:
        run.shaping = ShapingSettings(run.choices);
        run.shaping.merge(CodecFields(run.video.options));
        if (run.appending) {
            ReadDifferenceReference(run, [&run](const std::string& name) {
                return DecodePicture(WithTrailingSeparator(run.pictureFolder) + name,
                                     DecodeOptionsFor(run, 0), run.stop.get_token());
            });
        }
        return true;
    case StreamSetup::Cancelled:
        run.outcome = RunOutcome::Cancelled;
        return false;
    case StreamSetup::Failed:
        run.outcome = RunOutcome::StreamSetupFailed;
        return false;
    }
    return false;
}

// The subtitles are a companion of the video: when they cannot be written the run says so
// and goes on with the video alone.
void ReportSubtitleFailure(RunState& run, const FileResult& result) {
    const std::string text = std::string("The subtitles could not be written (") + result.call +
                             "): " + GetErrorText(static_cast<DWORD>(result.error));
    run.window.SetStatusLine(text);
    WriteRunLog(run.log.get(), text + "\n");
}

void StartSubtitles(RunState& run) {
    const std::string path = run.outputFolder + SubtitleFileName;
    const FileResult opened =
        run.appending
            ? ContinueSubtitleFile(run.subtitles, path, run.video.framesPerSec, run.existing.frames)
            : OpenSubtitleFile(run.subtitles, path, run.video.framesPerSec);
    if (!opened) {
        ReportSubtitleFailure(run, opened);
    }
}

// The cue names the picture, and says when it was taken when that is the order.
void AddSubtitle(RunState& run, const std::string& fileName, const JpegCaptureTime& taken) {
    const std::string when =
        run.choices.storedSortOrder == SortByTakenTime ? CaptureTimeText(taken) : std::string();
    if (run.subtitles.file.IsOpen() && run.subtitles.result &&
        !AddSubtitleCue(run.subtitles, run.framesWritten, SubtitleText(fileName, when))) {
        ReportSubtitleFailure(run, run.subtitles.result);
    }
}

void StartProcessing(RunState& run) {
    run.window.SetProgressRange(0, static_cast<int>(run.pictures.size()) - 1);
    run.window.SetStatusLine(LoadString(22));
    if (run.choices.createLogFile) {
        run.log.reset(CreateRunLog(run.logPath));
        for (const SettingsWarning& warning : run.settingsWarnings) {
            WriteRunLog(run.log.get(), warning.Text() + "\n");
        }
        if (!run.codecNote.empty())
            WriteRunLog(run.log.get(), run.codecNote + "\n");
    }
    if (!run.setupNote.empty()) {
        run.window.SetStatusLine(run.setupNote);
        WriteRunLog(run.log.get(), run.setupNote + "\n");
    }
    // A video added to keeps its subtitle file growing, asked for this time or not.
    if (run.choices.writeSubtitles ||
        (run.appending && IsOurSubtitleFile(run.outputFolder + SubtitleFileName))) {
        StartSubtitles(run);
    }
    run.startTime = std::time(nullptr);
}

void ShowProgress(RunState& run, size_t index) {
    run.window.SetProgressPosition(static_cast<int>(index));
    run.window.SetProgressText(ElapsedTimeLine(
        run.startTime, std::time(nullptr), static_cast<int>(index) + 1, run.picturesLeftOut(),
        static_cast<int>(run.pictures.size()), run.pictures[index].name));
}

// Writes the frame (and its name); false when a write failed, which ends the loop.
bool WriteFrame(RunState& run, DecodedPicture& picture,
                const std::shared_ptr<const FrameBitmap>& frame, const std::string& name) {
    AviStatus result;
    // What the video's record says once this frame is in.
    NoteVideoFrame(run.video, name, RecordFields(run.shaping, run.pictures[run.currentIndex], name));
    run.lastKeptName = name;
    if (VideoCopiesPictures(run.video)) {
        // The picture's own bytes, where they can be the frame; else compressed again.
        const std::string why = WhyNotCopied(picture, run.choices.followOrientation,
                                             run.referenceWidth, run.referenceHeight);
        if (why.empty()) {
            if (picture.structure.trailingBytes > 0) {
                WriteRunLog(run.log.get(), TrailingBytesLine(name, picture.structure.trailingBytes));
            }
            // The bytes as read go to the writer, never copied (moving keeps the buffer).
            const std::span<const uint8_t> bytes = CopiedFrameBytes(picture);
            auto owner = LendBytes(std::move(picture.jpegBytes), run.bytesPool);
            result = WriteVideoJpeg(run.video, bytes, run.framesWritten, std::move(owner));
        } else {
            // A video of another size than the pictures' is said once, not for each.
            if (why != StoredAtAnotherSize) {
                WriteRunLog(run.log.get(), ReencodedLine(why));
            } else if (!run.toldOtherSizeReencoded) {
                run.toldOtherSizeReencoded = true;
                WriteRunLog(run.log.get(),
                            OtherSizeReencodedLine(run.referenceWidth, run.referenceHeight));
            }
            result = WriteVideoFrame(run.video, frame, run.framesWritten);
        }
    } else {
        result = WriteVideoFrame(run.video, frame, run.framesWritten);
    }
    if (result && run.choices.displayFileName) {
        result = WriteVideoName(run.video, name, run.framesWritten);
    }
    run.lastError = VideoWriteError(static_cast<DWORD>(result.systemError));
    if (!result) {
        run.writeFailed = true;
        run.outcome = RunOutcome::WriteFailed;
        return false;
    }
    return true;
}

void LeaveOutOtherSize(RunState& run, const std::string& name, LONG width, LONG height) {
    const std::string text = messages::PictureOfAnotherSize(name);
    run.window.SetStatusLine(text);
    WriteRunLog(run.log.get(), text + "\n");
    ++run.leftOutOtherSize;
    char size[64];
    std::snprintf(size, sizeof size, "%ldx%ld, not %ldx%ld", static_cast<long>(width),
                  static_cast<long>(height), static_cast<long>(run.referencePicture.width),
                  static_cast<long>(run.referencePicture.height));
    run.notes.push_back({PictureNote::Kind::OtherSize, name, size});
}

enum class Next { Picture, EndLoop };

// With KeepTempFiles the last picture decoded is kept for the end; when its frame became
// the reference for the next one, that frame is handed back at the end.
// Otherwise a frame left out goes back to the pool.
void KeepAsLast(RunState& run, DecodedPicture& picture, bool frameIsPrevious) {
    if (run.choices.keepTempFiles) {
        run.lastDecoded = std::move(picture);
        run.lastDecodedIsPrevious = frameIsPrevious;
    } else if (!frameIsPrevious) {
        run.framePool->Give(std::move(picture.frame));
    }
}

// What becomes of one decoded picture: a failure, another size, too close to the last
// frame, or a new frame.
Next TakePicture(RunState& run, DecodedPicture& picture, const std::string& name, size_t index) {
    if (!Decoded(picture)) {
        TellFailure(run, picture);
        CountFailed(run, name, FailureReason(picture));
        return Next::Picture;
    }
    // The picture's own upright size against the reference's (the frame is the video's
    // size when pictures are fitted); with OtherSizes 1 every size goes in.
    const FrameSize upright = UprightSize(picture.info, run.choices.followOrientation);
    const PictureSize size = run.fitting && !picture.parsedOnly
                                 ? PictureSize{upright.width, upright.height}
                                 : SizeOfPicture(picture);
    if (!run.choices.fitOtherSizes && (size.width != run.referencePicture.width ||
                                       size.height != run.referencePicture.height)) {
        LeaveOutOtherSize(run, name, size.width, size.height);
        KeepAsLast(run, picture, false);
        return Next::Picture;
    }
    DecodeAgainAtVideoSize(run, picture, index);
    if (!Decoded(picture)) {
        TellFailure(run, picture);
        CountFailed(run, name, FailureReason(picture));
        return Next::Picture;
    }
    if (picture.result == DecodeResult::DecodedWithWarning) {
        ++run.keptWithWarning;
        run.notes.push_back({PictureNote::Kind::KeptWithWarning, name, FailureReason(picture)});
    }
    const FrameBitmap* previous = run.previousFrame.get();
    if (!ShouldKeepFrame(previous, &picture.frame, run.pixelCount,
                         static_cast<double>(run.choices.difference), run.log.get())) {
        ++run.leftOutIdentical;
        KeepAsLast(run, picture, false);
        return Next::Picture;
    }
    // Shared with the encoder, which reads it in place: the frame exists once.
    std::shared_ptr<const FrameBitmap> frame = ShareFrame(run.framePool, std::move(picture.frame));
    if (!WriteFrame(run, picture, frame, name)) {
        return Next::EndLoop;
    }
    // The frame that was written is the reference for the next one; a run that measures
    // nothing and keeps no bitmap lets the encoder hand it back as soon as it is compressed.
    const bool keepPrevious =
        ThresholdMeasures(static_cast<double>(run.choices.difference)) || run.choices.keepTempFiles;
    run.previousFrame = keepPrevious ? std::move(frame) : nullptr;
    KeepAsLast(run, picture, true);
    AddSubtitle(run, name, picture.info.captureTime);
    ++run.framesWritten;
    return Next::Picture;
}

// One picture from its decoded frame to the written frame or the reason it was left out.
Next ProcessPicture(RunState& run, size_t index) {
    const std::string& name = run.pictures[index].name;
    run.currentIndex = index;
    run.lastError = 0;
    ShowProgress(run, index);

    DecodedPicture* picture = WaitForPicture(run, index);
    if (picture == nullptr) {
        // A fault ends the loop; a stop is seen right after.
        return run.workerFault ? Next::EndLoop : Next::Picture;
    }
    WriteRunLog(run.log.get(), name + "\r\n");
    WriteRunLog(run.log.get(), picture->output);
    const Next next = TakePicture(run, *picture, name, index);
    run.lastConsideredIndex = index;
    run.ahead->Done(index);
    return next;
}

// Carries a signalled StopEvent over to the run's stop token. The loop and the watcher
// both call it; the lock makes taking the (auto-reset) event and requesting the stop one
// step, so the one that finds the event already taken finds the stop requested.
bool TakeStopSignal(RunState& run) {
    std::lock_guard lock(run.stopHandover);
    if (run.window.StopEvent().Wait(0)) {
        run.stop.request_stop();
    }
    return run.stop.stop_requested();
}

// A stop asked for through the window, seen after every picture, whatever became of it.
// Only looks: waiting here would cost every picture a time slice.
bool StopAsked(RunState& run) {
    return TakeStopSignal(run);
}

void FrameLoop(RunState& run) {
    for (size_t i = 0; i < run.pictures.size(); ++i) {
        if (ProcessPicture(run, i) == Next::EndLoop) {
            return;
        }
        if (StopAsked(run)) {
            run.stopRequested = true;
            run.outcome = RunOutcome::Stopped;
            return;
        }
    }
}

// Waits for the frames still being compressed; the frames in the file are the count from
// here on. False after a processor fault inside the compressor.
bool FinishFrames(RunState& run) {
    const VideoFramesWritten written = FinishVideoFrames(run.video);
    run.framesWritten = written.framesWritten;
    if (written.fault) {
        // The fault has its own report; the frames before it are a whole video.
        if (!run.workerFault) {
            run.workerFault = true;
            run.workerFaultRecord = written.faultRecord;
        }
        run.writeFailed = false;
        run.video.status = AVIERR_OK;
        return false;
    }
    if (written.status != AVIERR_OK && !run.writeFailed) {
        run.writeFailed = true;
        run.outcome = RunOutcome::WriteFailed;
        run.video.status = written.status;
    }
    if (run.writeFailed && written.status != AVIERR_OK)
        run.lastError = VideoWriteError(written.systemError);
    return true;
}

void FinishVideo(RunState& run) {
    if (!FinishFrames(run) || run.workerFault)
        return; // a fault in the compressor or the decoder: reported as a fault of the run
    run.window.PostRunEnded(RunEndedFinished);
    // The record of the finished video: its last picture considered, kept or not.
    if (run.video.file && run.lastConsideredIndex) {
        const std::string kept =
            run.lastKeptName.empty() ? LastKept(run.existing.record) : run.lastKeptName;
        run.video.file->setRecord(
            RecordFields(run.shaping, run.pictures[*run.lastConsideredIndex], kept));
    }
    // The INFO chunk still goes in after a failed write (it may fit where frames did not),
    // but its success must not hide the failure from the clean-up.
    const HRESULT writeResult = run.video.status;
    const HRESULT infoResult = WriteVideoInfoList(run.video).code;
    run.video.status = run.writeFailed ? writeResult : infoResult;
}

// Why a run ended before its frame loop, in words for the log.
std::string StartFailureText(const RunState& run) {
    switch (run.outcome) {
    case RunOutcome::NoMemory:
        return LoadString(15);
    case RunOutcome::NoPictures:
        return LoadString(16);
    case RunOutcome::OpenFailed:
        return "The video file " + run.videoPath + " could not be created.";
    case RunOutcome::FirstPictureFailed:
        return "No picture could be decoded, so no video was made.";
    case RunOutcome::NotColour:
        return LoadString(29);
    case RunOutcome::StreamSetupFailed:
        return "The video streams could not be set up.";
    case RunOutcome::Cancelled:
        return "No compressor was chosen.";
    case RunOutcome::Stopped:
        return "Stopped before the first frame.";
    case RunOutcome::AppendRefused:
        return "No pictures were added to the video " + run.videoPath + ".";
    case RunOutcome::NoNewPictures:
        return "no new pictures";
    default:
        return {};
    }
}

// A run that could not start still leaves its log, when one was asked for: the settings'
// warnings, the pictures it looked at, and why it ended.
void LogWhyItCouldNotStart(RunState& run) {
    if (!run.choices.createLogFile || run.log) {
        return;
    }
    run.log =
        WriteStartFailureLog(run.logPath, run.settingsWarnings, run.pendingLog, StartFailureText(run));
}

// The set-up, the frame loop and what follows it: everything the fault guard covers.
void GuardedRun(RunState& run) {
    run.window.SetProgressBarColour(0, 255, 0);
    ReadChoices(run);
    WorkOutPaths(run);
    const bool prepared = PrepareAppend(run);
    if (run.appending) {
        WorkOutPaths(run); // with the video's own settings
    }
    if (!prepared || !ListThePictures(run)) {
        run.appendFile.reset(); // the video stays as it was
        LogWhyItCouldNotStart(run);
        run.log.reset();
        run.window.PostStopClick();
        run.endedEarly = true;
        return;
    }
    if (!SetUpVideo(run)) {
        return;
    }
    StartProcessing(run);
    FrameLoop(run);
    FinishVideo(run);
}

// Carries the window's StopEvent over to the run's stop token until the run ends.
void WatchForStop(RunState& run) {
    run.stopWatcher = std::jthread([&run](std::stop_token runEnded) {
        while (!runEnded.stop_requested() && !TakeStopSignal(run)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMilliseconds));
        }
    });
}

void CleanUp(RunState& run) {
    LogWhyItCouldNotStart(run);
    if (run.videoOpenTried || run.video.file) {
        CloseVideoOutput(run.video);
        // The file, not the loop, says how many frames there are: a full disk can take
        // frames already handed over, a failed name write leaves its frame in.
        run.framesWritten = static_cast<int32_t>(run.video.framesOnDisk);
        if (run.video.closeError != 0 && !run.writeFailed) {
            run.lastError = run.video.closeError;
            if (run.outcome == RunOutcome::Finished || run.outcome == RunOutcome::Stopped)
                run.outcome = RunOutcome::WriteFailed;
        }
    }
    const bool subtitlesStarted = run.subtitles.file.IsOpen();
    const bool subtitlesPublished =
        FinishSubtitleFile(run.subtitles, run.framesWritten) && subtitlesStarted &&
        run.subtitles.cues > 0;
    // The folder's subtitle file belongs to its latest video, whatever its container: a new
    // video without one of its own takes the earlier video's with it.
    if (run.video.published && !subtitlesPublished && !run.appending &&
        RemoveEarlierSubtitleFile(run.outputFolder + SubtitleFileName)) {
        run.removedSubtitlePath = run.outputFolder + SubtitleFileName;
        WriteRunLog(run.log.get(), "Removed " + run.removedSubtitlePath +
                                       ", the subtitle file of the previous video.\n");
    }
    if (run.video.status != AVIERR_OK) {
        ShowVideoWriteFailure(run.video, run.lastError);
    }
    // Our temporary files are gone already; with KeepTempFiles the last picture decoded
    // stays as the bitmap of old, renamed into place, never written through its name.
    if (run.choices.keepTempFiles && !run.tempBitmapPath.empty()) {
        if (run.lastDecodedIsPrevious && run.previousFrame) {
            run.lastDecoded.frame = *run.previousFrame; // the encoder has let go of it
        }
        const KeepBitmapResult kept = KeepLastBitmap(run.lastDecoded, run.tempBitmapPath);
        if (!kept.message.empty()) {
            run.window.SetStatusLine(kept.message);
            WriteRunLog(run.log.get(), kept.message + "\n");
        }
    }
    // A parked decoder was in the middle of using the decoding and the pool: left to it.
    if (!run.decoderParked) {
        run.ahead.reset(); // ends and waits for the decoding still going on
        run.framePool.reset();
    }
    run.lastDecoded = DecodedPicture{};
    run.log.reset();
    run.previousFrame.reset();
    run.window.PostStopClick();
    if (run.choices.autoRun > 0 && !run.stopRequested) {
        run.window.PostQuit(AutoRunQuitCode);
    }
}

void ReportFault(RunState& run, const EXCEPTION_RECORD& record) {
    WriteSystemReport(&record, nullptr);
    const auto address =
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
    ShowMessageBox(messages::ProcessorFault(static_cast<unsigned>(record.ExceptionCode), address),
                   VideoCaption(run).c_str(), ErrorBox);
    run.window.PostRunEnded(RunEndedFatalError);
    run.outcome = RunOutcome::Fault;
}

RunSummary SummaryOf(const RunState& run) {
    RunSummary summary;
    summary.outcome = run.outcome;
    summary.pictureCount = static_cast<uint32_t>(run.pictures.size());
    summary.picturesOverLimit = run.picturesOverLimit;
    summary.framesWritten = run.framesWritten;
    summary.picturesLeftOut = run.picturesLeftOut();
    summary.leftOutIdentical = run.leftOutIdentical;
    summary.leftOutOtherSize = run.leftOutOtherSize;
    summary.picturesFailed = run.picturesFailed;
    summary.keptWithWarning = run.keptWithWarning;
    summary.notes = run.notes;
    summary.videoStatus = run.video.status;
    // No path when no video was made (an earlier one may still lie there).
    summary.videoPath = run.video.published ? run.videoPath : std::string();
    summary.runLogPath = run.choices.createLogFile ? run.logPath : std::string();
    summary.removedSubtitlePath = run.removedSubtitlePath;
    summary.remarks = run.remarks;
    summary.appended = run.appending;
    return summary;
}

} // namespace

RunState::RunState(RunWindow& runWindow) : window(runWindow), settings(runWindow.Settings()) {}

std::string WithTrailingSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') {
        return folder;
    }
    return folder + "/";
}

int ConversionRun(RunWindow& window) {
    return ConversionRun(window, nullptr);
}

int ConversionRun(RunWindow& window, RunSummary* summary) {
    auto state = std::make_unique<RunState>(window);
    RunState& run = *state;
    WatchForStop(run);

    // The run's own thread is parked by a processor fault: this thread then reports it and
    // closes the video with the frames handed over before it.
    const std::optional<EXCEPTION_RECORD> fault = RunOnGuardedThread([&run] { GuardedRun(run); });
    if (fault) {
        ReportFault(run, *fault);
        CleanUp(run);
    } else if (run.workerFault) {
        ReportFault(run, run.workerFaultRecord);
        CleanUp(run);
    } else if (!run.endedEarly) {
        CleanUp(run);
    }
    run.stopWatcher.request_stop();
    run.stopWatcher.join();

    if (summary) {
        *summary = SummaryOf(run);
    }
    if (fault || run.decoderParked) {
        // The parked thread was in the middle of using it: never freed.
        static_cast<void>(state.release());
    }
    return 0;
}
