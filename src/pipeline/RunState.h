// Everything one run holds, kept outside the guarded stretch of the run so that the
// clean-up can release it after a processor fault, when that stretch's own stack is lost.
#pragma once

#include "pipeline/AppendPictures.h"
#include "pipeline/ConversionRun.h"
#include "pipeline/DecodeAhead.h"
#include "pipeline/DecodePicture.h"
#include "pipeline/FrameBitmap.h"
#include "pipeline/FramePool.h"
#include "pipeline/PictureList.h"
#include "pipeline/RunLog.h"
#include "pipeline/SubtitleFile.h"
#include "pipeline/VideoOutput.h"
#include "platform/faults/FaultGuard.h"
#include "settings/Config.h"
#include "settings/RunSettings.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class RunWindow;

struct RunState {
    explicit RunState(RunWindow& runWindow);

    RunWindow& window;
    SettingsSource settings;
    RunSettings choices; // read once at the start
    std::vector<SettingsWarning> settingsWarnings;

    std::string pictureFolder;
    std::string outputFolder;
    std::string tempBitmapPath;
    std::string videoPath;
    std::string codecNote; // a remembered compressor the container does not take
    DecodeOptions decodeOptions; // the decoder found once, not for every picture

    PictureList pictures;
    size_t picturesOverLimit = 0;

    // The video's frame size (the reference picture's upright size, or the size asked for).
    LONG referenceWidth = 0;
    LONG referenceHeight = 0;
    uint32_t pixelCount = 0;
    // The reference picture's own upright size: with OtherSizes 0, pictures of another are
    // left out.
    FrameSize referencePicture;
    // Pictures are fitted into frames of the video's size (a size was asked for, or
    // OtherSizes fits): decodeOptions.videoSize is set before the decoding starts, from the
    // first picture whose header reads; when the reference turns out to give another size,
    // fitOptions has it and pictures decoded at the first guess are decoded again.
    bool fitting = false;
    DecodeOptions fitOptions;
    // The video's frames are not the pictures as stored (another size was asked for, or
    // some are fitted): a copying run re-encodes what it cannot copy.
    bool VideoSizeDiffersFromPictures() const {
        return fitting && (referencePicture.width != referenceWidth ||
                           referencePicture.height != referenceHeight || choices.fitOtherSizes);
    }

    // The pictures decoding ahead of the loop; the loop takes them in order. Frames the
    // loop and the encoder are done with go back to the pool for the decoding to reuse.
    std::shared_ptr<FramePool> framePool;
    std::shared_ptr<BytesPool> bytesPool; // the files' buffers a copying run reuses
    std::unique_ptr<DecodeAhead<DecodedPicture>> ahead;
    // The last frame written, shared with the encoder; kept only when the next picture is
    // measured against it or it may be left as the bitmap at the end.
    std::shared_ptr<const FrameBitmap> previousFrame;
    DecodedPicture lastDecoded; // with KeepTempFiles: the last picture decoded
    bool lastDecodedIsPrevious = false; // its frame is previousFrame

    VideoOutput video;
    SubtitleFile subtitles; // open only when asked for
    bool videoOpenTried = false;
    RunLogFile log;
    std::string logPath;
    std::string pendingLog; // what a run that could not start knows for its log
    std::string setupNote;  // said once when the frames start: how they were made to fit

    // Counts and the pictures worth naming at the end.
    int32_t framesWritten = 0;
    int32_t leftOutIdentical = 0;
    int32_t leftOutOtherSize = 0;
    int32_t picturesFailed = 0;
    int32_t keptWithWarning = 0;
    std::vector<PictureNote> notes;
    std::string removedSubtitlePath; // an earlier video's subtitle file, removed at the end
    int32_t picturesLeftOut() const { return leftOutIdentical + leftOutOtherSize; }

    // The window's StopEvent, carried over into a stop token every long step can watch.
    // The event is taken and the stop requested under stopHandover, so neither the loop
    // nor the watcher can see the event taken but the stop not yet requested.
    std::stop_source stop;
    std::mutex stopHandover;
    std::jthread stopWatcher;
    bool stopRequested = false;

    bool writeFailed = false;
    bool toldOtherSizeReencoded = false; // copying: the log said once that size forced it
    DWORD lastError = 0;
    // A processor fault on one of the encoder's or the decoding's threads (the compressor
    // or the decoder faulted); with decoderParked, a decoding thread is parked.
    bool workerFault = false;
    EXCEPTION_RECORD workerFaultRecord{};
    bool decoderParked = false;
    std::time_t startTime = 0;

    RunOutcome outcome = RunOutcome::Finished;
    bool endedEarly = false; // no pictures: the thread ends without the clean-up

    // The video's record: the settings that shape it with its compressor, the picture in
    // hand, the last one considered and the last one kept.
    VideoRecordFields shaping;
    size_t currentIndex = 0;
    std::optional<size_t> lastConsideredIndex;
    std::string lastKeptName;
    // Adding to the video already there (AppendPictures): the file, opened and locked
    // until the video is set up, and what it says of itself.
    bool appending = false;
    std::unique_ptr<VideoFileWriter> appendFile;
    ExistingVideo existing;
    PictureFile existingLast;
    AVICOMPRESSOPTIONS existingOptions{};
    std::vector<std::string> remarks;
};
