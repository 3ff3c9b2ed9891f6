// The AVI container behind the video-file seam: our AVIFile layer (platform/avifile),
// written exactly as it always was, with the frame names as a text stream and the tags as
// the LIST INFO chunk.
#pragma once

#include "platform/videofile/VideoFile.h"

#include <array>
#include <span>
#include <string>

// A new AVI under a hidden name beside `target` (AviFileCreateHidden).
CreatedVideoFile CreateAviVideoFile(const std::string& target);

// Where the picture lies in the video stream's header (0, 0, width, rows) and the strip
// for the names below it (0, rows, width, rows + 20); rows counted without their sign,
// every edge clamped to 32 bits so that no header makes a sum wrap.
constexpr int kNameStripHeight = 20;
RECT VideoStreamFrame(const BITMAPINFOHEADER& header);
RECT TextStreamFrame(const BITMAPINFOHEADER& header);

// The text stream's positions per second: 60, or the frame rate when that is higher.
constexpr int kNamePositionsPerSecond = 60;
int TextPositionsPerSecond(int framesPerSec);

// Where the name of the frame at `framePosition` goes in the 60-per-second text stream:
// framePosition x 60 / framesPerSec (truncated) up to 60 frames per second, framePosition
// above.
LONG NameSamplePosition(LONG framePosition, int framesPerSec);

// The LIST INFO payload: "INFO", then each tag as its code, a size of 64 and its text cut
// so that it ends with its zero byte inside those 64 bytes.
constexpr size_t kInfoEntrySize = 64;
std::vector<BYTE> AviInfoPayload(std::span<const VideoTag> tags);
