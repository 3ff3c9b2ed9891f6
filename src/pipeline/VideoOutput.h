// The run's video file: one compressed video track, an optional track with each frame's
// file name, and the metadata tags; written through the video-file seam
// (platform/videofile) in the container chosen for the run.
//
// The video is written under a hidden unique name beside videoPath and takes that name at
// its first checkpoint (the container renames it then, on whichever thread writes), so an
// earlier video survives a run that makes none, and a run killed later leaves a readable
// video under videoPath. A run that wrote no frame removes its file.
//
// Every operation leaves the result code of its last call into the file in `status`
// (VideoStatus, 0 = success); the writes answer the whole AviStatus, with the system's error
// of a failed write. Failures of opening and of setting up the streams are reported here;
// failed writes are reported by the run's clean-up.
#pragma once

#include "compression/CompressionOptions.h"
#include "platform/avifile/AviFile.h"
#include "platform/videofile/VideoFile.h"
#include "platform/videofile/avi/AviVideoFile.h"
#include "platform/faults/FaultGuard.h"
#include "platform/vcm/OrderedEncoder.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

class RunWindow;
class FrameBitmap;

// What the record says of each frame handed over, taken by the writer thread as it writes
// the frame.
struct FrameNotes {
    std::mutex lock;
    std::deque<std::pair<std::string, VideoRecordFields>> waiting;
};

struct VideoOutput {
    VideoContainer container = VideoContainer::Avi;
    AVICOMPRESSOPTIONS options{}; // the compressor, once the streams are set up
    std::unique_ptr<FrameNotes> notes = std::make_unique<FrameNotes>();
    std::unique_ptr<VideoFileWriter> file;
    bool hasNames = false; // the file has a track of frame names
    HRESULT status = AVIERR_OK; // VideoStatus
    int framesPerSec = 1;       // the rate in use, never below 1
    // Set by CloseVideoOutput: the frames the finished file holds (what a player will
    // show, whatever the run handed over), and the system's error when completing the
    // file failed (a full disk or a file-size limit both read as ENOSPC), else 0.
    int64_t framesOnDisk = 0;
    DWORD closeError = 0;
    // Compresses the frames on its own threads and writes them, and their names, in order
    // on its writer thread: from set-up to close nothing else writes to the streams.
    std::unique_ptr<OrderedEncoder> encoder;
    BITMAPINFOHEADER frameFormat{}; // the frames' layout the encoder was set up for
    std::string hiddenPath; // where the video is written until it takes its name
    bool published = false; // set by CloseVideoOutput: the video is at videoPath
    // The first write the file refused (set on the writer thread; read once the encoder
    // has finished), with the call that failed.
    VideoFileStatus writeFailure;
};

// What the set-up of the streams needs of the run's settings.
struct VideoStreamSettings {
    int framesPerSec = 5;    // 0 or below (only by editing the file) is taken as 1
    int displayFileName = 0; // non-zero: the file-name text stream
    int rememberCodec = 0;
    int autoRun = 0;
    int encoderThreads = 1; // the most frames compressed at once (intra-only compressors)
    // One thread to begin with, one more each time frames wait for a compressor.
    bool encoderThreadsOnDemand = true;
    size_t encoderMemory = 48u << 20; // bytes for the frames being compressed
    VideoFormat format = VideoFormat::Avi; // which compressors the container takes
    // Adding to a video: its own compressor, no choice to make.
    std::optional<AVICOMPRESSOPTIONS> videoOptions;
};

enum class StreamSetup { Ready, Failed, Cancelled };

// Creates the new file, in `container`, under a hidden name beside videoPath; a file at
// videoPath stays until the new one holds a frame. On failure shows string 10 with the
// path and the system's reason. Non-zero on success.
int OpenVideoOutput(VideoOutput& video, const std::string& videoPath,
                    VideoContainer container = VideoContainer::Avi);

// The video stream, the compression options (stored or from the Select Codec dialog),
// the compressed stream with the first frame's format (`firstFrame`, its header), and the
// optional text stream. A remembered compressor the container does not take is set aside
// with one line in `note` (left empty otherwise).
StreamSetup SetUpVideoStreams(VideoOutput& video, RunWindow& window, const SettingsSource& settings,
                              const BITMAPINFOHEADER& firstFrame, const VideoStreamSettings& stream,
                              std::string* note = nullptr);

// What the video's record says once the next frame handed over is in: the picture it
// shows and the record's fields. Comes before that frame is handed over.
void NoteVideoFrame(VideoOutput& video, std::string pictureName, VideoRecordFields fields);

// Hands the frame's pixels (biSizeImage bytes) to the encoder for the next position (the
// frames take 0, 1, 2 ... in the order handed over; `position` says which one the caller
// means). Waits while the frames in flight fill the encoder's memory. The answer is the
// first failure of this or any earlier frame (a failed write with its system error, a
// failing compressor), AVIERR_OK while there is none; the frames known to be on disk come
// from FinishVideoFrames.
AviStatus WriteVideoFrame(VideoOutput& video, const FrameBitmap& frame, LONG position);
// The same without a copy: the encoder reads the frame where it is and lets go of it once
// it is compressed, so a frame the caller still reads (to measure the next one) exists once.
AviStatus WriteVideoFrame(VideoOutput& video, std::shared_ptr<const FrameBitmap> frame,
                          LONG position);

// True when the chosen compressor takes the pictures' own JPEG bytes as frames
// ("Motion JPEG (pictures as they are)").
bool VideoCopiesPictures(const VideoOutput& video);

// Hands a picture's own JPEG bytes over as the next frame, unchanged; otherwise as
// WriteVideoFrame. Only for a baseline colour JPEG of the video's size, stored upright.
// `owner` keeps the bytes as they are until they are written: they are never copied.
AviStatus WriteVideoJpeg(VideoOutput& video, std::span<const uint8_t> jpeg, LONG position,
                         std::shared_ptr<const void> owner = nullptr);

// What became of the frames handed over, once every one of them is written or the writing
// stopped at a failure.
struct VideoFramesWritten {
    HRESULT status = AVIERR_OK; // the first failure, AVIERR_OK when there was none
    DWORD systemError = 0;      // the system's error code of a failed write
    LONG framesWritten = 0;     // frames in the file, in order from position 0
    bool fault = false;         // a processor fault inside the compressor stopped it
    EXCEPTION_RECORD faultRecord{};
};

// Waits for the frames in flight and ends the encoder's threads. Call before the INFO list
// and before closing; later calls answer the same.
VideoFramesWritten FinishVideoFrames(VideoOutput& video);

// The file name with its zero byte, at the text position of the frame at framePosition,
// written right after that frame (which must be the frame handed over last).
AviStatus WriteVideoName(VideoOutput& video, const std::string& fileName, LONG framePosition);

// The error code to show for a failed write: EFBIG (a file-size limit) is told as a full
// disk, anything else as it is.
DWORD VideoWriteError(DWORD error);

// The metadata tags (the AVI's LIST INFO chunk), with this year's copyright.
AviStatus WriteVideoInfoList(VideoOutput& video);

// Completes the file, notes in framesOnDisk what it holds (and in status and closeError
// when completing it failed and nothing had failed before), makes sure a file with frames
// is under videoPath and removes one without (an earlier video stays untouched; published
// says which) and releases the file. Safe after any failure and on a VideoOutput never
// opened.
void CloseVideoOutput(VideoOutput& video);

// The box of a run whose writing failed: the failed write with the system's reason, or
// the library call that refused the frames with the library's words. After the close.
void ShowVideoWriteFailure(const VideoOutput& video, DWORD lastError);
