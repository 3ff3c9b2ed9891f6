// Where the program gets its MP4 and Matroska writers: the libavcodec module beside the
// program (kinoloom-libav.so), loaded the first time one is needed, or, in tests, the
// writer linked in (LinkedLibavVideoFiles.h). Until one of them is chosen there are none.
#pragma once

#include "platform/videofile/VideoFile.h"

#include <string>

// The module in `programFolder` (ending in '/') makes them, loaded when first asked.
void UseLibavVideoFilesFrom(const std::string& programFolder);

// Empty when MP4 and Matroska files can be made; otherwise why not, in one line (the
// module is missing, broken or of another build). Loads the module.
std::string LibavVideoFilesMissing();

// Starts loading the module on a thread of its own, so that mapping it and the libraries
// libavformat pulls in (some 30 ms) overlaps other work; the calls above wait for it.
// Answers at once: empty when the module's file is there, otherwise why not.
std::string StartLoadingLibavVideoFiles();

// A new MP4 or Matroska file under a hidden name beside `target`; when they cannot be
// made, AVIERR_NOCOMPRESSOR with the reason in the status's detail.
CreatedVideoFile CreateLibavContainerFile(VideoContainer container, const std::string& target);
