// What the program and the libavcodec module hand each other to make an MP4 or Matroska
// file: the module's second export. Built with the program, so the C++ types may cross;
// the interface number and the sizes catch a module of another build.
#pragma once

#include "platform/videofile/VideoFile.h"

#include <cstddef>
#include <string>

inline constexpr unsigned kLibavVideoFileInterface = 1;
inline constexpr const char* kLibavVideoFileEntry = "KinoloomLibavVideoFile";

struct LibavVideoFileRequest {
    unsigned interface = kLibavVideoFileInterface;
    size_t requestSize = sizeof(LibavVideoFileRequest);
    size_t createdSize = sizeof(CreatedVideoFile);
    VideoContainer container = VideoContainer::Mp4;
    std::string target;
};

// Makes the file asked for into `created`; false when `request` is not what this build of
// the module was made for.
using LibavVideoFileEntryFunction = bool(const LibavVideoFileRequest* request,
                                         CreatedVideoFile* created);
