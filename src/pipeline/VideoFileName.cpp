/*
 * Maps a format setting to its container, and a container to the video's file name.
 */
#include "pipeline/VideoFileName.h"

#include "resources/StringTable.h"

VideoContainer ContainerOf(VideoFormat format) {
    switch (format) {
    case VideoFormat::Mp4:
        return VideoContainer::Mp4;
    case VideoFormat::Matroska:
        return VideoContainer::Matroska;
    case VideoFormat::Avi:
        break;
    }
    // Avi breaks out to here, as would a value outside the enum, so every path returns a
    // container.
    return VideoContainer::Avi;
}

std::string VideoFileName(VideoContainer container) {
    switch (container) {
    case VideoContainer::Mp4:
        return "Kinoloom.mp4";
    case VideoContainer::Matroska:
        return "Kinoloom.mkv";
    case VideoContainer::Avi:
        break;
    }
    return LoadString(5);
}
