#include "pipeline/ConversionRun.h"

#include "diagnostics/ErrorReporting.h"
#include "diagnostics/SystemReport.h"
#include "pipeline/DecodePicture.h"
#include "pipeline/DifferenceMeasure.h"
#include "pipeline/FrameBitmap.h"
#include "pipeline/PictureList.h"
#include "pipeline/RunLog.h"
#include "pipeline/RunState.h"
#include "pipeline/RunWindow.h"
#include "pipeline/SubtitleFile.h"
#include "platform/faults/FaultGuard.h"
#include "platform/files/Trash.h"
#include "platform/ui/MessageBox.h"
#include "resources/FormatText.h"
#include "resources/StringTable.h"
#include "settings/RunSettings.h"
#include "settings/SettingsLocation.h"

#include <ctime>

namespace {

constexpr unsigned ErrorBox = MB_ICONHAND | MB_SYSTEMMODAL;
constexpr unsigned InformationBox = MB_ICONINFORMATION | MB_SYSTEMMODAL;

// MaxFiles, DisplayFileName and StandardDeviation are read before the Configure dialog may
// open (no picture folder), so changes made there to those three count from the next run.
void ReadSettings(RunState& run, const std::string& videoName) {
    RunSettingsReading reading = ReadRunSettings(run.settings);
    if (reading.settings.pictureFolder.empty()) {
        run.window->ShowConfigureDialog();
        RunSettingsReading again = ReadRunSettings(run.settings);
        again.settings.maxFiles = reading.settings.maxFiles;
        again.settings.displayFileName = reading.settings.displayFileName;
        again.settings.difference = reading.settings.difference;
        reading = std::move(again);
    }
    const RunSettings& settings = reading.settings;
    run.config = settings;
    run.settingsWarnings = std::move(reading.warnings);
    for (const SettingsWarning& warning : run.settingsWarnings) {
        run.window->ReportSettingsWarning(warning.Text());
    }

    run.displayFileName = settings.displayFileName ? 1 : 0;
    run.threshold = static_cast<double>(settings.difference);
    run.patterns = settings.picturePatterns;
    run.sortOrder = settings.storedSortOrder;
    run.keepTempFiles = settings.keepTempFiles ? 1 : 0;
    run.framesPerSec = settings.framesPerSec;
    run.createLogFile = settings.createLogFile ? 1 : 0;
    run.rememberCodec = settings.rememberCodec ? 1 : 0;
    run.autoRun = settings.autoRun;
    run.writeSubtitles = settings.writeSubtitles ? 1 : 0;
    VerboseFlag = settings.verbose ? 1 : 0;

    run.pictureFolder = WithTrailingSeparator(settings.pictureFolder);
    run.outputFolder = WithTrailingSeparator(settings.outputFolder);
    run.tempBitmapPath = run.outputFolder + LoadString(17);
    run.videoPath = run.outputFolder + videoName;
    run.decoderPath = DecoderPath();
}

// The subtitles are a companion of the video: when they cannot be written the run says so
// and goes on with the video alone.
void ReportSubtitleFailure(RunState& run, const FileResult& result) {
    const std::string text = std::string("The subtitles could not be written (") + result.call +
                             "): " + GetErrorText(static_cast<DWORD>(result.error));
    run.window->SetStatusLine(text);
    WriteRunLog(run.log, text + "\n");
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

// The video file, the first picture and the streams; false goes to the clean-up.
bool SetUpVideo(RunState& run) {
    RunWindow& window = *run.window;
    run.videoOpenTried = true;
    if (!OpenVideoOutput(run.video, run.videoPath)) {
        run.outcome = RunOutcome::OpenFailed;
        return false;
    }
    if (!DecodePictureWith(run.decoderPath, window, run.pictureFolder, run.pictures[0].cFileName,
                           run.tempBitmapPath, nullptr)) {
        run.outcome = RunOutcome::FirstPictureFailed;
        return false;
    }
    run.firstFrame = LoadFrameBitmap(run.tempBitmapPath);
    if (!run.firstFrame) {
        run.outcome = RunOutcome::FirstPictureFailed;
        return false;
    }
    const BITMAPINFOHEADER& header = run.firstFrame->header();
    if (header.biBitCount != 24) {
        ShowMessageBox(LoadString(29), LoadString(5).c_str(), ErrorBox);
        run.outcome = RunOutcome::NotColour;
        return false;
    }
    run.referenceWidth = header.biWidth;
    run.referenceHeight = header.biHeight;
    run.pixelCount = FramePixelCount(header);

    VideoStreamSettings stream;
    stream.framesPerSec = run.framesPerSec;
    stream.displayFileName = run.displayFileName;
    stream.rememberCodec = run.rememberCodec;
    stream.autoRun = run.autoRun;
    switch (SetUpVideoStreams(run.video, window, run.settings, *run.firstFrame, stream)) {
    case StreamSetup::Ready:
        break;
    case StreamSetup::Cancelled:
        run.outcome = RunOutcome::Cancelled;
        return false;
    case StreamSetup::Failed:
        run.outcome = RunOutcome::StreamSetupFailed;
        return false;
    }

    FreeFrameBitmap(run.firstFrame);
    run.firstFrame = nullptr;
    window.SetProgressRange(0, static_cast<int>(run.count) - 1);
    window.SetStatusLine(LoadString(22));
    if (run.createLogFile != 0) {
        run.log = CreateRunLog(run.config.logFilePath.empty() ? RunLogPath()
                                                              : run.config.logFilePath);
        for (const SettingsWarning& warning : run.settingsWarnings) {
            WriteRunLog(run.log, warning.Text() + "\n");
        }
    }
    if (run.writeSubtitles != 0) {
        StartSubtitles(run);
    }
    run.startTime = std::time(nullptr);
    return true;
}

void ReleaseCurrent(RunState& run) {
    FreeFrameBitmap(run.expanded);
    run.expanded = nullptr;
    FreeFrameBitmap(run.current);
    run.current = nullptr;
}

void FrameLoop(RunState& run) {
    RunWindow& window = *run.window;
    for (uint32_t i = 0; i < run.count && !run.stopRequested; ++i) {
        const std::string fileName = run.pictures[i].cFileName;
        run.lastError = 0;
        SetLastError(0);
        window.SetProgressPosition(static_cast<int>(i));
        window.SetProgressText(ElapsedTimeLine(run.startTime, std::time(nullptr),
                                               static_cast<int>(i) + 1, run.picturesLeftOut,
                                               static_cast<int>(run.count), fileName));

        if (!DecodePictureWith(run.decoderPath, window, run.pictureFolder, fileName,
                               run.tempBitmapPath, run.log)) {
            ++run.picturesFailed;
            continue;
        }
        run.current = LoadFrameBitmap(run.tempBitmapPath);
        if (!run.current) {
            ++run.picturesFailed;
            continue;
        }
        const BITMAPINFOHEADER& header = run.current->header();
        if (header.biWidth != run.referenceWidth || header.biHeight != run.referenceHeight) {
            const std::string text = FormatStringId(12, fileName.c_str());
            window.SetStatusLine(text);
            WriteRunLog(run.log, text + "\n");
            ReleaseCurrent(run);
            ++run.picturesLeftOut;
            continue;
        }

        // A picture of the reference size but another depth (a grayscale one among colour
        // ones) goes into the 24-bit stream as a 24-bit copy, never with its own pixels.
        const FrameBitmap* frame = run.current;
        if (header.biBitCount != 24) {
            run.expanded = ExpandFrameBitmapTo24Bits(*run.current);
            if (!run.expanded) {
                ReleaseCurrent(run);
                ++run.picturesLeftOut;
                continue;
            }
            frame = run.expanded;
        }

        if (ShouldKeepFrame(run.previousFrame, frame, run.pixelCount, run.threshold, run.log)) {
            SetLastError(0);
            HRESULT result = WriteVideoFrame(run.video, *frame, run.framesWritten);
            run.lastError = VideoWriteError(GetLastError());
            if (result == AVIERR_OK && run.displayFileName != 0) {
                SetLastError(0);
                result = WriteVideoName(run.video, fileName, run.framesWritten);
                run.lastError = VideoWriteError(GetLastError());
            }
            if (result != AVIERR_OK) {
                run.writeFailed = true;
                run.outcome = RunOutcome::WriteFailed;
                ReleaseCurrent(run);
                break;
            }
            FreeFrameBitmap(run.previousFrame);
            // The frame that was written is the reference for the next one.
            if (frame == run.expanded) {
                run.previousFrame = run.expanded;
                run.expanded = nullptr;
                FreeFrameBitmap(run.current);
            } else {
                run.previousFrame = run.current;
            }
            run.current = nullptr;
            AddSubtitle(run, fileName);
            ++run.framesWritten;
        } else {
            ReleaseCurrent(run);
            ++run.picturesLeftOut;
        }

        if (window.StopEvent().Wait(1)) {
            run.stopRequested = true;
            run.outcome = RunOutcome::Stopped;
        }
    }
}

// The set-up, the frame loop and what follows it: everything the fault guard covers.
void GuardedRun(void* context) {
    RunState& run = *static_cast<RunState*>(context);
    RunWindow& window = *run.window;

    MaxFiles = ReadRunSettings(run.settings).settings.maxFiles;
    run.pictures = AllocatePictureList(MaxFiles);
    if (!run.pictures) {
        ShowMessageBox(LoadString(15), nullptr, ErrorBox);
        window.PostStopClick();
        run.outcome = RunOutcome::NoMemory;
        run.endedEarly = true;
        return;
    }

    window.SetProgressBarColour(0, 255, 0);
    const std::string videoName = LoadString(5);
    ReadSettings(run, videoName);

    run.count = FillPictureList(run.pictures, run.pictureFolder, run.patterns);
    if (run.count == 0) {
        ShowMessageBox(LoadString(16), nullptr, InformationBox);
        window.PostStopClick();
        ReleasePictureList(run.pictures);
        run.pictures = nullptr;
        run.outcome = RunOutcome::NoPictures;
        run.endedEarly = true;
        return;
    }
    if (run.count >= MaxFiles) {
        ShowMessageBox(FormatStringId(28, static_cast<int>(MaxFiles.load())), nullptr,
                       InformationBox);
    }
    SortPictureList(run.pictures, run.count, run.sortOrder);

    if (!SetUpVideo(run)) {
        return;
    }
    FrameLoop(run);

    window.PostRunEnded(RunEndedFinished);
    // The INFO chunk still goes in after a failed write (it may fit where frames did not),
    // but its success must not hide the failure from the clean-up.
    const HRESULT writeResult = run.video.status;
    const HRESULT infoResult = WriteVideoInfoList(run.video);
    run.video.status = run.writeFailed ? writeResult : infoResult;
}

void CleanUp(RunState& run) {
    RunWindow& window = *run.window;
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
    ReleasePictureList(run.pictures);
    run.pictures = nullptr;
    if (run.video.status != AVIERR_OK) {
        ShowMessageBox(FormatStringId(6, GetErrorText(run.lastError).c_str()),
                       LoadString(5).c_str(), ErrorBox);
    }
    if (run.keepTempFiles == 0 && !run.tempBitmapPath.empty()) {
        MoveFileToTrash(run.tempBitmapPath); // the result is of no consequence
    }
    CloseRunLog(run.log);
    run.log = nullptr;
    FreeFrameBitmap(run.previousFrame);
    run.previousFrame = nullptr;
    FreeFrameBitmap(run.firstFrame);
    run.firstFrame = nullptr;
    ReleaseCurrent(run);
    window.PostStopClick();
    if (run.autoRun > 0 && !run.stopRequested) {
        window.PostQuit(AutoRunQuitCode);
    }
}

void ReportFault(RunState& run, const EXCEPTION_RECORD& record) {
    WriteSystemReport(&record, nullptr);
    const auto address =
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
    ShowMessageBox(FormatStringId(11, static_cast<unsigned>(record.ExceptionCode), address),
                   LoadString(5).c_str(), ErrorBox);
    run.window->PostRunEnded(RunEndedFatalError);
    run.outcome = RunOutcome::Fault;
}

} // namespace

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
    RunState run;
    run.window = &window;
    run.settings = window.Settings();

    EXCEPTION_RECORD record{};
    if (!RunGuarded(&GuardedRun, &run, &record)) {
        ReportFault(run, record);
        CleanUp(run);
    } else if (!run.endedEarly) {
        CleanUp(run);
    }

    if (summary) {
        summary->outcome = run.outcome;
        summary->pictureCount = run.count;
        summary->framesWritten = run.framesWritten;
        summary->picturesLeftOut = run.picturesLeftOut;
        summary->picturesFailed = run.picturesFailed;
        summary->videoStatus = run.video.status;
        summary->videoPath = run.videoPath;
    }
    return 0;
}
