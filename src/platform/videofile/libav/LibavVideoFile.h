// MP4 and Matroska behind the video-file seam, written through libavformat. This is code
// of the libavcodec module (kinoloom-libav.so): a program that makes only AVIs never maps
// libavformat.
//
// MP4 is fragmented and Matroska written in clusters: at every checkpoint (after the
// first frame, then every kFramesPerCheckpoint frames or kBytesPerCheckpoint bytes,
// counted in frames and bytes, never in time) the fragment or cluster so far is closed
// and written to the file in one piece, Matroska's segment size is patched up to it, and
// the first checkpoint renames the file into place. Until then the muxer's bytes wait in
// memory, and each checkpoint's bytes stay behind an element readers skip until all of
// them are on disk, so a file cut at any moment ends in whole fragments or clusters. After a failed
// write the file is cut back to its last checkpoint and takes nothing more.
//
// The files do not depend on the time of day (libavformat's bit-exact mode) and the
// frame rate is exact: MP4's video track counts one tick per frame; Matroska counts
// milliseconds and says the exact frame duration in its DefaultDuration.
#pragma once

#include "platform/videofile/VideoFile.h"

#include <functional>
#include <memory>
#include <string>

class AviOutput;

inline constexpr int kFramesPerCheckpoint = 25;
inline constexpr size_t kBytesPerCheckpoint = 8u << 20;

// A new MP4 or Matroska file under a hidden name beside `target`.
CreatedVideoFile CreateLibavVideoFile(VideoContainer container, const std::string& target);

// The same, with the file's output passed through `wrap` first (a test stands a crash in
// with it: writes cut short, then none at all).
using OutputWrapper = std::function<std::unique_ptr<AviOutput>(std::unique_ptr<AviOutput>)>;
CreatedVideoFile CreateLibavVideoFileThrough(VideoContainer container, const std::string& target,
                                             const OutputWrapper& wrap);
