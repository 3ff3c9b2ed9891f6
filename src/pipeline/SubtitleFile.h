// "Kinoloom.srt" beside the video: one SubRip cue per written frame, from the frame's start
// to the next frame's start, holding the picture's file name (and its capture time when
// the pictures are in the order they were taken), so any player can show the names.
//
// The file is written under a hidden name while the run goes on and takes its name when
// the run ends with frames in it; a run without frames leaves no subtitle file.
#pragma once

#include "platform/files/StagedFile.h"
#include "platform/jpeg/JpegInfo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Its name in the output folder, beside the video.
inline constexpr const char* SubtitleFileName = "Kinoloom.srt";

struct SubtitleFile {
    StagedFile file;
    int framesPerSec = 1;
    int32_t cues = 0;
    // Where each cue ends in the file, so cues of frames that never reached the video can
    // be cut off at the end.
    std::vector<uint64_t> cueEnds;
    std::vector<int32_t> cueFrames;
    FileResult result; // the first failure, after which nothing more is written
    // When the video already had frames: they come first, the file's cues before this
    // run's, which are numbered and timed after them.
    int64_t framesBefore = 0;
    int64_t cuesBefore = 0;
    uint64_t bytesBefore = 0;
};

// A cue's time as SubRip writes it, "HH:MM:SS,mmm", for frame `frame` at framesPerSec
// (rounded to the nearest millisecond).
std::string SubtitleTime(int64_t frame, int framesPerSec);

// The cue's text: the file name, then the capture time on a second line when there is one.
// Bytes that are not UTF-8 become U+FFFD and line breaks become blanks, so a name can
// neither break the file's encoding nor end its cue early.
std::string SubtitleText(const std::string& fileName, const std::string& captureTime = {});

// The camera's capture time as a cue shows it, "2024-05-01 12:00:00.50" (the sub-seconds
// as written); empty when the picture has none.
std::string CaptureTimeText(const JpegCaptureTime& taken);

// Starts the hidden file beside `subtitlePath`; framesPerSec below 1 is taken as 1.
FileResult OpenSubtitleFile(SubtitleFile& subtitles, const std::string& subtitlePath,
                            int framesPerSec);

// The same for a video that already holds `framesBefore` frames: the cues of the existing
// file of ours at subtitlePath come first, as they are; this run's are numbered after
// them and timed after the video's frames. The existing file stays as it is until the run's file takes its place.
FileResult ContinueSubtitleFile(SubtitleFile& subtitles, const std::string& subtitlePath,
                                int framesPerSec, int64_t framesBefore);

// The cue of the frame at `framePosition` (of this run's frames).
FileResult AddSubtitleCue(SubtitleFile& subtitles, int32_t framePosition, const std::string& text);

// Keeps only the cues of frames before `framesOnDisk` (the frames the video really holds),
// then gives the file its name when it holds cues and nothing failed; otherwise removes it.
FileResult FinishSubtitleFile(SubtitleFile& subtitles, int64_t framesOnDisk);

// Whether `text` is a subtitle file as this program writes them: cues numbered from 1, the
// first from 00:00:00,000 and each from where the one before ended, each with one or two
// lines of text and a blank line after it. How a file of ours is told from one someone
// else keeps under the name.
bool IsOurSubtitleText(std::string_view text);
// Whether the regular file at `subtitlePath` holds such a text.
bool IsOurSubtitleFile(const std::string& subtitlePath);

// "Kinoloom.srt" belongs to the latest video of its folder. When a new video took the
// folder and no subtitle file was written with it, the one at `subtitlePath` (a regular
// file that reads as ours) is removed. True when it was.
bool RemoveEarlierSubtitleFile(const std::string& subtitlePath);
