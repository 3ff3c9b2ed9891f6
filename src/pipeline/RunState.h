// Everything one run holds, kept outside the guarded stretch of the run so that the
// clean-up can release it after a processor fault, when that stretch's own stack is lost.
#pragma once

#include "pipeline/ConversionRun.h"
#include "pipeline/SubtitleFile.h"
#include "pipeline/VideoOutput.h"
#include "platform/files/DirectorySearch.h"
#include "settings/Config.h"
#include "settings/RunSettings.h"

#include <ctime>
#include <string>
#include <vector>

struct FrameBitmap;
struct RunLog;

struct RunState {
    RunWindow* window = nullptr;
    SettingsSource settings;

    // Settings, as read at the start.
    RunSettings config;
    std::vector<SettingsWarning> settingsWarnings;
    int displayFileName = 0;
    double threshold = 0.0;
    int sortOrder = 0;
    int keepTempFiles = 0;
    int framesPerSec = 5;
    int createLogFile = 0;
    int rememberCodec = 0;
    int autoRun = 0;
    int writeSubtitles = 0;

    std::string pictureFolder;
    std::string outputFolder;
    std::vector<std::string> patterns;
    std::string tempBitmapPath;
    std::string videoPath;
    std::string decoderPath; // found once, not for every picture

    WIN32_FIND_DATAA* pictures = nullptr;
    uint32_t count = 0;

    LONG referenceWidth = 0;
    LONG referenceHeight = 0;
    uint32_t pixelCount = 0;

    FrameBitmap* firstFrame = nullptr;    // only for the stream format and the codec choice
    FrameBitmap* previousFrame = nullptr; // the last frame written
    FrameBitmap* current = nullptr;       // the picture in hand
    FrameBitmap* expanded = nullptr;      // its 24-bit copy, when it had another depth

    VideoOutput video;
    SubtitleFile subtitles; // open only when asked for
    bool videoOpenTried = false;
    int32_t framesWritten = 0;
    int32_t picturesLeftOut = 0;
    int32_t picturesFailed = 0;
    bool stopRequested = false;
    bool writeFailed = false;
    DWORD lastError = 0;
    RunLog* log = nullptr;
    std::time_t startTime = 0;

    RunOutcome outcome = RunOutcome::Finished;
    bool endedEarly = false; // no picture list or no pictures: the thread ends without the clean-up
};
