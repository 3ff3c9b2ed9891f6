// Adding the new pictures of a folder to the video already made of it: what the video's
// record holds (the settings that shaped it, its last picture considered and kept), how
// the run's own settings are checked against it, and which pictures are new.
//
// The record's settings are the texts the settings file would hold, so the run reads the
// video's settings the way it reads its own: as overrides of the settings file.
#pragma once

#include "pipeline/PictureList.h"
#include "platform/avifile/AviFile.h"
#include "platform/videofile/VideoFile.h"
#include "platform/videofile/avi/AviAppendVideoFile.h"
#include "settings/RunSettings.h"
#include "settings/SettingsSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The keys of the settings that shape the video, as the record and the settings file
// name them, and their values in `settings`.
VideoRecordFields ShapingSettings(const RunSettings& settings);
// The compressor and its options.
VideoRecordFields CodecFields(const AVICOMPRESSOPTIONS& options);

// The record of a video with these settings after `considered` (the last picture looked
// at) and `kept` (the last picture made a frame).
VideoRecordFields RecordFields(const VideoRecordFields& shaping, const PictureFile& considered,
                               const std::string& kept);

// The last picture considered and kept, as the record gives them.
std::optional<PictureFile> LastConsidered(const VideoRecordFields& record);
std::string LastKept(const VideoRecordFields& record);

// The run's settings against the video's.
struct VideoSettingsCheck {
    // Set when the command line asks for another value of a setting that shapes the
    // video: the whole message, naming the setting and how to make a new video instead.
    std::optional<std::string> refusal;
    std::vector<std::string> differences; // where the settings file differs, one line each
    SettingsSource applied;               // the run's source with the video's settings in it
    AVICOMPRESSOPTIONS options{};          // the video's compressor
};
VideoSettingsCheck CheckVideoSettings(const SettingsSource& source, const RunSettings& asRead,
                                      const VideoRecordFields& record);

// Keeps the pictures of `sorted` (in the video's order) that are new: after the last one
// considered and not in the video; then the first `maxFiles` of them.
struct NewPictures {
    size_t held = 0;                 // already in the video
    std::vector<std::string> older;  // before the last picture considered, not in the video
    size_t overLimit = 0;            // new, past MaxFiles
};
NewPictures KeepNewPictures(PictureList& sorted, const PictureFile& last, int order,
                            const ExistingVideo& video, uint32_t maxFiles);

// "N pictures are older than the video's last picture and were left out"
std::string OlderPicturesLine(size_t count);
