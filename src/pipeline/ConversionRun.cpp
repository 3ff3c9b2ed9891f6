// The run as a sequence of steps, each a function of the run's state: read the choices,
// list the pictures, open the video, find the reference picture, set up the streams, the
// frame loop, finish the video, clean up.
#include "pipeline/ConversionRun.h"

#include "diagnostics/ErrorReporting.h"
#include "diagnostics/SystemReport.h"
#include "pipeline/DecodePicture.h"
#include "pipeline/DifferenceMeasure.h"
#include "pipeline/RunState.h"
#include "pipeline/RunWindow.h"
#include "pipeline/SubtitleFile.h"
#include "platform/faults/FaultGuard.h"
#include "platform/ui/MessageBox.h"
#include "resources/FormatText.h"
#include "resources/StringTable.h"
#include "settings/RunSettings.h"
#include "settings/SettingsLocation.h"

#include <chrono>
#include <cstdio>
#include <new>

std::atomic<bool> DecoderStartFailureShown{false};

namespace {

constexpr unsigned ErrorBox = MB_ICONHAND | MB_SYSTEMMODAL;
constexpr unsigned InformationBox = MB_ICONINFORMATION | MB_SYSTEMMODAL;
// How often the stop watcher looks at the window's StopEvent.
constexpr unsigned StopPollMilliseconds = 20;

// MaxFiles, DisplayFileName and StandardDeviation are read before the Configure dialog may
// open (no picture folder), so changes made there to those three count from the next run.
void ReadChoices(RunState& run) {
    RunSettingsReading reading = ReadRunSettings(run.settings);
    if (reading.settings.pictureFolder.empty()) {
        run.window.ShowConfigureDialog();
        RunSettingsReading again = ReadRunSettings(run.settings);
        again.settings.maxFiles = reading.settings.maxFiles;
        again.settings.displayFileName = reading.settings.displayFileName;
        again.settings.difference = reading.settings.difference;
        reading = std::move(again);
    }
    run.choices = std::move(reading.settings);
    run.settingsWarnings = std::move(reading.warnings);
    for (const SettingsWarning& warning : run.settingsWarnings) {
        run.window.ReportSettingsWarning(warning.Text());
    }
}

// The paths the run works with, from the choices.
void WorkOutPaths(RunState& run) {
    run.pictureFolder = WithTrailingSeparator(run.choices.pictureFolder);
    run.outputFolder = WithTrailingSeparator(run.choices.outputFolder);
    run.tempBitmapPath = run.outputFolder + LoadString(17);
    run.videoPath = run.outputFolder + LoadString(5);
    DecodeOptions& decode = run.decodeOptions;
    decode.decoder = run.choices.decoder;
    decode.djpegPath = DecoderPath();
    decode.temporaryFolder = run.outputFolder.empty() ? "." : run.outputFolder;
    decode.timeLimitSeconds = run.choices.decoderTimeLimitSeconds;
    decode.followOrientation = run.choices.followOrientation;
    decode.keepWarnedPictures = run.choices.keepWarnedPictures;
    decode.expandGrayscale = run.choices.expandGrayscale;
    decode.keepBitmapFile = run.choices.keepTempFiles;
    decode.reportSystemFailures = run.choices.verbose;
    run.logPath = run.choices.logFilePath.empty() ? RunLogPath() : run.choices.logFilePath;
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
    SortPictures(run.pictures, run.choices.storedSortOrder);
    run.picturesOverLimit = KeepFirstPictures(run.pictures, run.choices.maxFiles);
    if (run.picturesOverLimit > 0) {
        const std::string leftOut =
            std::to_string(run.picturesOverLimit) +
            (run.picturesOverLimit == 1 ? " picture was left out." : " pictures were left out.");
        ShowMessageBox(FormatStringId(28, static_cast<int>(run.choices.maxFiles)) + "\n" + leftOut,
                       nullptr, InformationBox);
    }
    return true;
}

// What became of one picture in the decoder.
struct Decoded {
    OwnedFrame frame;   // none unless it decoded
    DecodeResult result = DecodeResult::Failed;
    DecodeFailure failure = DecodeFailure::None;
    std::string reason; // why it failed, or the warning it was kept with
};

// Decodes picture `index`; its name and the decoder's words go into the log. A failure is
// told as the decoder step always told it: the reason in the status line, and a decoder
// that cannot be started in a box once per program.
Decoded DecodeOne(RunState& run, size_t index, RunLog* log) {
    const std::string& name = run.pictures[index].name;
    // A folder given with a trailing '\' ends in a separator, as the listing takes it.
    std::string folder = run.pictureFolder;
    if (!folder.empty() && folder.back() == '\\') {
        folder.back() = '/';
    }
    DecodedPicture picture = DecodePicture(folder + name, run.decodeOptions, run.stop.get_token());
    if (picture.result == DecodeResult::Stopped) {
        return {nullptr, picture.result, picture.failure, {}};
    }
    WriteRunLog(log, name + "\r\n");
    WriteRunLog(log, picture.output);
    Decoded decoded;
    decoded.result = picture.result;
    decoded.failure = picture.failure;
    if (picture.result == DecodeResult::Failed) {
        if (picture.failure == DecodeFailure::DecoderNotStarted &&
            !DecoderStartFailureShown.exchange(true)) {
            ShowMessageBox(picture.reason, nullptr, MB_ICONHAND);
        }
        run.window.SetStatusLine(picture.reason);
        decoded.reason = picture.reason;
        return decoded;
    }
    if (picture.result == DecodeResult::DecodedWithWarning) {
        decoded.reason = picture.output.substr(0, picture.output.find('\n'));
    }
    if (run.choices.keepTempFiles) {
        decoded.frame = std::make_unique<FrameBitmap>(picture.frame);
        run.lastDecoded = std::move(picture);
    } else {
        decoded.frame = std::make_unique<FrameBitmap>(std::move(picture.frame));
    }
    return decoded;
}

void CountFailed(RunState& run, const std::string& name, const std::string& reason) {
    ++run.picturesFailed;
    run.notes.push_back({PictureNote::Kind::Failed, name, reason});
}

// The reference picture: the first in the order that decodes as a colour picture. Its
// size is every frame's size; it chooses the stream format and the compressor.
bool FindReference(RunState& run, OwnedFrame& reference) {
    bool notColour = false;
    std::vector<std::string> tried; // why each picture before the reference could not be it
    for (size_t i = 0; i < run.pictures.size() && !run.stop.stop_requested(); ++i) {
        Decoded decoded = DecodeOne(run, i, nullptr);
        if (decoded.result == DecodeResult::Stopped) {
            break;
        }
        reference = std::move(decoded.frame);
        if (reference) {
            const BITMAPINFOHEADER& header = reference->header();
            run.referenceIndex = i;
            run.referenceWidth = header.biWidth;
            run.referenceHeight = header.biHeight;
            run.pixelCount = FramePixelCount(header);
            return true;
        }
        const bool grayscale = decoded.failure == DecodeFailure::Grayscale;
        notColour = notColour || grayscale;
        tried.push_back(grayscale ? "it is not a colour (24-bit) picture" : "it could not be decoded");
    }
    // No reference: every picture tried is a failed picture of this run.
    for (size_t i = 0; i < tried.size(); ++i) {
        CountFailed(run, run.pictures[i].name, tried[i]);
    }
    if (run.stop.stop_requested()) {
        run.stopRequested = true;
        run.outcome = RunOutcome::Stopped;
    } else if (notColour) {
        ShowMessageBox(LoadString(29), LoadString(5).c_str(), ErrorBox);
        run.outcome = RunOutcome::NotColour;
    } else {
        run.outcome = RunOutcome::FirstPictureFailed;
    }
    return false;
}

// The video file, the reference picture and the streams; false goes to the clean-up.
bool SetUpVideo(RunState& run) {
    run.videoOpenTried = true;
    if (!OpenVideoOutput(run.video, run.videoPath)) {
        run.outcome = RunOutcome::OpenFailed;
        return false;
    }
    OwnedFrame& reference = run.current; // held by the run so a fault still releases it
    if (!FindReference(run, reference)) {
        return false;
    }
    VideoStreamSettings stream;
    stream.framesPerSec = run.choices.framesPerSec;
    stream.displayFileName = run.choices.displayFileName ? 1 : 0;
    stream.rememberCodec = run.choices.rememberCodec ? 1 : 0;
    stream.autoRun = run.choices.autoRun;
    stream.encoderThreads = run.choices.jobs;
    const StreamSetup setup = SetUpVideoStreams(run.video, run.window, run.settings, *reference, stream);
    reference.reset(); // it served only for the stream format and the choice of compressor
    switch (setup) {
    case StreamSetup::Ready:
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
    const FileResult opened = OpenSubtitleFile(
        run.subtitles, run.outputFolder + SubtitleFileName, run.video.framesPerSec);
    if (!opened) {
        ReportSubtitleFailure(run, opened);
    }
}

void AddSubtitle(RunState& run, const std::string& fileName) {
    if (run.subtitles.file.IsOpen() && run.subtitles.result &&
        !AddSubtitleCue(run.subtitles, run.framesWritten, SubtitleText(fileName))) {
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
    }
    if (run.choices.writeSubtitles) {
        StartSubtitles(run);
    }
    run.startTime = std::time(nullptr);
}

void ShowProgress(RunState& run, size_t index) {
    run.window.SetProgressPosition(static_cast<int>(index));
    run.window.SetProgressText(ElapsedTimeLine(run.startTime, std::time(nullptr),
                                               static_cast<int>(index) + 1, run.picturesLeftOut(),
                                               static_cast<int>(run.pictures.size()),
                                               run.pictures[index].name));
}

// Writes the frame (and its name); false when a write failed, which ends the loop.
bool WriteFrame(RunState& run, const FrameBitmap& frame, const std::string& name) {
    SetLastError(0);
    HRESULT result = WriteVideoFrame(run.video, frame, run.framesWritten);
    run.lastError = VideoWriteError(GetLastError());
    if (result == AVIERR_OK && run.choices.displayFileName) {
        SetLastError(0);
        result = WriteVideoName(run.video, name, run.framesWritten);
        run.lastError = VideoWriteError(GetLastError());
    }
    if (result != AVIERR_OK) {
        run.writeFailed = true;
        run.outcome = RunOutcome::WriteFailed;
        return false;
    }
    return true;
}

void LeaveOutOtherSize(RunState& run, const std::string& name, LONG width, LONG height) {
    const std::string text = FormatStringId(12, name.c_str());
    run.window.SetStatusLine(text);
    WriteRunLog(run.log.get(), text + "\n");
    ++run.leftOutOtherSize;
    char size[64];
    std::snprintf(size, sizeof size, "%ldx%ld, not %ldx%ld", static_cast<long>(width),
                  static_cast<long>(height), static_cast<long>(run.referenceWidth),
                  static_cast<long>(run.referenceHeight));
    run.notes.push_back({PictureNote::Kind::OtherSize, name, size});
}

enum class Next { Picture, EndLoop };

// One picture from decoding to the written frame or the reason it was left out.
Next ProcessPicture(RunState& run, size_t index) {
    const std::string& name = run.pictures[index].name;
    run.lastError = 0;
    SetLastError(0);
    ShowProgress(run, index);

    Decoded decoded = DecodeOne(run, index, run.log.get());
    if (decoded.result == DecodeResult::Stopped) {
        return Next::Picture; // the stop is seen right after
    }
    run.current = std::move(decoded.frame);
    if (!run.current) {
        CountFailed(run, name,
                    decoded.failure == DecodeFailure::Grayscale ? "it is not a colour (24-bit) picture"
                                                                : "it could not be decoded");
        return Next::Picture;
    }
    if (index < run.referenceIndex) { // decoded again only for the log
        run.current.reset();
        CountFailed(run, name, "it is not a colour (24-bit) picture");
        return Next::Picture;
    }
    const BITMAPINFOHEADER& header = run.current->header();
    if (header.biWidth != run.referenceWidth || header.biHeight != run.referenceHeight) {
        LeaveOutOtherSize(run, name, header.biWidth, header.biHeight);
        run.current.reset();
        return Next::Picture;
    }
    if (decoded.result == DecodeResult::DecodedWithWarning) {
        ++run.keptWithWarning;
        run.notes.push_back({PictureNote::Kind::KeptWithWarning, name, decoded.reason});
    }
    if (!ShouldKeepFrame(run.previousFrame.get(), run.current.get(), run.pixelCount,
                         static_cast<double>(run.choices.difference), run.log.get())) {
        run.current.reset();
        ++run.leftOutIdentical;
        return Next::Picture;
    }
    if (!WriteFrame(run, *run.current, name)) {
        run.current.reset();
        return Next::EndLoop;
    }
    // The frame that was written is the reference for the next one.
    run.previousFrame = std::move(run.current);
    AddSubtitle(run, name);
    ++run.framesWritten;
    return Next::Picture;
}

// A stop asked for through the window, seen after every picture, whatever became of it.
bool StopAsked(RunState& run) {
    if (run.window.StopEvent().Wait(1)) {
        run.stop.request_stop();
    }
    return run.stop.stop_requested();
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
        run.encoderFault = true;
        run.encoderFaultRecord = written.faultRecord;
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
    if (!FinishFrames(run))
        return; // a fault in the compressor: reported as a fault of the run
    run.window.PostRunEnded(RunEndedFinished);
    // The INFO chunk still goes in after a failed write (it may fit where frames did not),
    // but its success must not hide the failure from the clean-up.
    const HRESULT writeResult = run.video.status;
    const HRESULT infoResult = WriteVideoInfoList(run.video);
    run.video.status = run.writeFailed ? writeResult : infoResult;
}

// The set-up, the frame loop and what follows it: everything the fault guard covers.
void GuardedRun(void* context) {
    RunState& run = *static_cast<RunState*>(context);
    run.window.SetProgressBarColour(0, 255, 0);
    ReadChoices(run);
    WorkOutPaths(run);
    if (!ListThePictures(run)) {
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
        while (!runEnded.stop_requested() && !run.stop.stop_requested()) {
            if (run.window.StopEvent().Wait(StopPollMilliseconds)) {
                run.stop.request_stop();
            }
        }
    });
}

void CleanUp(RunState& run) {
    if (run.videoOpenTried || run.video.libraryStarted) {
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
    FinishSubtitleFile(run.subtitles);
    if (run.video.status != AVIERR_OK) {
        ShowMessageBox(FormatStringId(6, GetErrorText(run.lastError).c_str()),
                       LoadString(5).c_str(), ErrorBox);
    }
    // Our temporary files are gone already; with KeepTempFiles the last picture decoded
    // stays as the bitmap of old, renamed into place, never written through its name.
    if (run.choices.keepTempFiles && !run.tempBitmapPath.empty()) {
        const KeepBitmapResult kept = KeepLastBitmap(run.lastDecoded, run.tempBitmapPath);
        if (!kept.message.empty()) {
            run.window.SetStatusLine(kept.message);
            WriteRunLog(run.log.get(), kept.message + "\n");
        }
    }
    run.lastDecoded = DecodedPicture{};
    run.log.reset();
    run.previousFrame.reset();
    run.current.reset();
    run.window.PostStopClick();
    if (run.choices.autoRun > 0 && !run.stopRequested) {
        run.window.PostQuit(AutoRunQuitCode);
    }
}

void ReportFault(RunState& run, const EXCEPTION_RECORD& record) {
    WriteSystemReport(&record, nullptr);
    const auto address =
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
    ShowMessageBox(FormatStringId(11, static_cast<unsigned>(record.ExceptionCode), address),
                   LoadString(5).c_str(), ErrorBox);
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
    RunState run(window);
    WatchForStop(run);

    EXCEPTION_RECORD record{};
    if (!RunGuarded(&GuardedRun, &run, &record)) {
        ReportFault(run, record);
        CleanUp(run);
    } else if (run.encoderFault) {
        ReportFault(run, run.encoderFaultRecord);
        CleanUp(run);
    } else if (!run.endedEarly) {
        CleanUp(run);
    }
    run.stopWatcher.request_stop();
    run.stopWatcher.join();

    if (summary) {
        *summary = SummaryOf(run);
    }
    return 0;
}
