// Which compressors each container takes, and its default. MP4 takes H.264 and Motion
// JPEG (the pictures' own bytes too), with H.264 first and its default: what browsers and
// phones decode. AVI and Matroska take every compressor (Matroska the ones it has no name
// for in its compatibility mode, as AVI stores them), with Motion JPEG as the default.
#pragma once

#include "platform/Types.h"
#include "settings/Config.h"
#include "settings/RunSettings.h"

#include <string>
#include <vector>

// The run's container as the settings (and their overrides) say; a stored value out of
// range is AVI, as the run takes it (and says so among its warnings).
VideoFormat ReadVideoFormat(const SettingsSource& settings);

bool ContainerTakesCompressor(VideoFormat format, FOURCC handler);

// The compressors the container is limited to, in the order lists show them first; empty
// when it takes every compressor.
std::vector<FOURCC> ContainerCompressors(VideoFormat format);

// The compressor a run uses when none is chosen or remembered: H.264 for MP4, Motion JPEG
// otherwise.
FOURCC ContainerDefaultCompressor(VideoFormat format);

// "MP4", "Matroska" or "AVI", as messages name the container.
const char* ContainerName(VideoFormat format);

// What the container takes, as a message says it: "H264 (H.264), MJPG (Motion JPEG) and
// copy (the pictures' own JPEG bytes)"; empty for a container that takes every one.
std::string ContainerCompressorText(VideoFormat format);

// The one line for a remembered compressor the container does not take.
std::string RememberedCompressorNotTaken(VideoFormat format, FOURCC remembered, FOURCC used);
