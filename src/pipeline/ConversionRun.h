// The whole job of a run's worker thread: from the picture folder in the settings to the
// finished video, talking to its window only through RunWindow.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RunWindow;

// How a run ended, for callers that report it (the command-line mode).
enum class RunOutcome {
    Finished,           // ran out of pictures
    Stopped,            // the stop request was seen
    NoMemory,           // no memory for the picture list
    NoPictures,         // nothing matched the pattern
    OpenFailed,         // the video file could not be created
    FirstPictureFailed, // no picture could be decoded to set up the video
    NotColour,          // the first picture has not 24 bits per pixel
    StreamSetupFailed,  // a stream could not be set up
    Cancelled,          // the Select Codec dialog was not confirmed
    WriteFailed,        // a frame or name write failed
    Fault,              // a processor fault ended the run
    AppendRefused,      // the pictures could not be added to the video there (it is unchanged)
    NoNewPictures,      // adding to the video: no picture is new (it is unchanged)
};

// A picture the end of a run names: one that failed, was of another size, or was kept
// although its decoder warned.
struct PictureNote {
    enum class Kind { Failed, OtherSize, KeptWithWarning };
    Kind kind = Kind::Failed;
    std::string name;
    std::string reason; // one line
};

struct RunSummary {
    RunOutcome outcome = RunOutcome::Finished;
    uint32_t pictureCount = 0;     // pictures the run took
    size_t picturesOverLimit = 0;  // listed but past MaxFiles, never looked at
    int32_t framesWritten = 0;
    int32_t picturesLeftOut = 0;   // by size or by similarity
    int32_t leftOutIdentical = 0;  // too close to the last written frame
    int32_t leftOutOtherSize = 0;  // another width or height than the reference
    int32_t picturesFailed = 0;    // could not be decoded or loaded
    int32_t keptWithWarning = 0;   // written although the decoder warned
    std::vector<PictureNote> notes; // in picture order
    HRESULT videoStatus = 0;       // the last video-file result; 0 = the video is complete
    std::string videoPath;
    std::string runLogPath; // empty when the run wrote no log
    // The subtitle file of the video this run's video replaced, removed with it; empty
    // when none was.
    std::string removedSubtitlePath;
    // Adding to a video: lines worth telling at the end (pictures older than the video's
    // last one, settings the video's own values replaced).
    std::vector<std::string> remarks;
    bool appended = false; // the run added to the video there instead of making one
};

// Runs one conversion on the calling thread; returns 0 (the thread's exit code).
int ConversionRun(RunWindow& window);
// The same, filling `summary` (when given) before it returns.
int ConversionRun(RunWindow& window, RunSummary* summary);

// The folder rule of the settings: a '/' appended when the text is not empty and does
// not already end in '/' or '\'.
std::string WithTrailingSeparator(const std::string& folder);
