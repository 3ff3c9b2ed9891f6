// Which container a run writes and what its video is called.
#pragma once

#include "platform/videofile/VideoFile.h"
#include "settings/RunSettings.h"

#include <string>

VideoContainer ContainerOf(VideoFormat format);

// "Kinoloom.avi" (string 5), "Kinoloom.mp4" or "Kinoloom.mkv": the video's name in the
// output folder, and the caption of the run's message boxes.
std::string VideoFileName(VideoContainer container);
