// How a writer of MP4 and Matroska files is handed to the program: the module's loader
// makes one of its export, the tests' link one of the code itself.
#pragma once

#include "platform/videofile/VideoFile.h"

#include <functional>
#include <string>

using LibavVideoFileMaker =
    std::function<CreatedVideoFile(VideoContainer container, const std::string& target)>;

// From now on MP4 and Matroska files are made by `maker`.
void UseLibavVideoFileMaker(LibavVideoFileMaker maker);
