// The run's video file as the pipeline writes it, whatever its container: one video
// track of already compressed frames, an optional track of text (each frame's name) and
// a few metadata tags.
//
// A file is made under a hidden name beside its target and takes the target's name at its
// first checkpoint (once a frame and what reads it are on disk), so an earlier video
// survives a run that makes none and a run killed later leaves a readable video. Where the
// checkpoints fall is the container's affair, counted in frames, never in time.
//
// Each container is a VideoFileWriter of its own, chosen once per run by the way the file
// is opened (made new; an existing file opened to go on writing would be another way in
// to the same interface). Every call answers a VideoFileStatus; after a failed write the
// file takes nothing more, and complete() still closes what reached the disk.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The containers a video can be written in.
enum class VideoContainer { Avi, Mp4, Matroska };

// What a call into a video file answers: AVIERR_OK, or the failure as an AVIERR_* code
// with the system's error (errno, 0 when no system call failed) and the name of the call
// that failed, as messages show it ("AVIStreamWrite", "avformat_write_header"). `detail`
// holds a library's own words for the failure when it has some.
struct VideoFileStatus {
    HRESULT code = 0;
    int systemError = 0;
    const char* call = "";
    std::string detail;
    // True when the file itself could not take what was written (told as a failed write
    // with the system's reason) rather than a call refusing it (told with the call's name).
    bool fileWrite = false;

    bool ok() const { return SUCCEEDED(code); }
    explicit operator bool() const { return ok(); }
};

// One metadata entry: its RIFF INFO code for AVI and its name for the other containers.
struct VideoTag {
    const char* riffId;  // "ICOP"
    const char* name;    // "copyright"
    std::string text;
};

// How the frames were made: the compressor's handler code ('DIB ' passes frames through),
// its settings and the frame format it is handed (24-bit rows, bottom-up), and the rate.
struct VideoTrackSetup {
    FOURCC handler = 0;
    DWORD quality = 0;
    DWORD keyFrameEvery = 0;
    BITMAPINFOHEADER input{};
    int framesPerSec = 1; // one frame per tick of a 1/framesPerSec time base
    // The compressor's stream format for `input` (its BITMAPINFOHEADER, then its private
    // data), for containers that cannot ask the compressor themselves; AVI does not need it.
    std::vector<BYTE> format;
    // The tags, for containers that keep them in their header (MP4, Matroska); AVI writes
    // its LIST INFO when writeTags is called.
    std::vector<VideoTag> tags;
};

// What a video keeps about itself inside the file, where its container has room for it
// (AVI: its record): the program's "key" -> value pairs.
using VideoRecordFields = std::map<std::string, std::string>;

class VideoFileWriter {
public:
    virtual ~VideoFileWriter() = default;

    // The record, for containers that keep one (the others ignore it): noteFrame() comes
    // before the frame's writeFrame, with the picture it shows (held from then on) and the
    // record's fields once that frame is in; setRecord() gives the fields for the completed
    // file, taken when every frame handed over reached it.
    virtual void noteFrame(std::string_view /*pictureName*/, const VideoRecordFields& /*fields*/) {}
    virtual void setRecord(const VideoRecordFields& /*fields*/) {}

    // The video track, in the format the compressor makes of `setup.input`.
    virtual VideoFileStatus setUpVideo(const VideoTrackSetup& setup) = 0;
    // The track of frame names; after setUpVideo, before the first frame.
    virtual VideoFileStatus setUpNames() = 0;
    // The next frame's compressed bytes (frames come at 0, 1, 2 ... in order).
    virtual VideoFileStatus writeFrame(int64_t position, std::span<const BYTE> bytes,
                                       bool keyFrame) = 0;
    // The name of the frame at `framePosition`, shown for that frame's time; right after it.
    virtual VideoFileStatus writeName(int64_t framePosition, std::string_view text) = 0;
    // The tags; after the last frame, before complete(). A container that keeps them in
    // its header took them from VideoTrackSetup::tags and answers as they went in there.
    virtual VideoFileStatus writeTags(std::span<const VideoTag> tags) = 0;
    // Finishes the file with what reached the disk (indexes, sizes, trailer). Later writes
    // are refused; later calls answer the same.
    virtual VideoFileStatus complete() = 0;
    // After complete(): the frames the file holds, what a player will show.
    virtual int64_t framesOnDisk() const = 0;

    // Whether the file is under its target name.
    virtual bool published() const = 0;
    // Renames the hidden file to its target now, if that has not happened yet.
    virtual VideoFileStatus publish() = 0;
    // Removes a file that was never published; further writes are refused.
    virtual void discard() = 0;
    // Where the file is written until it takes its name.
    virtual const std::string& hiddenPath() const = 0;
};

// A new file, or why it could not be made.
struct CreatedVideoFile {
    VideoFileStatus status;
    std::unique_ptr<VideoFileWriter> writer;
};
