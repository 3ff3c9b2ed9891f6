// What an analysis takes from the settings, read as a run reads them: the pictures in the
// run's order, the chosen Difference, and the run's own decoding.
#pragma once

#include "pipeline/Analysis.h"
#include "pipeline/DecodePicture.h"
#include "settings/Config.h"

#include <string>
#include <vector>

struct AnalysisInput {
    std::string folder; // ends in a separator, as the run's picture folder does
    std::vector<std::string> names;
    int threshold = 0;
    DecodeOptions decode;
    bool pictureSizesDecide = false; // frames are scaled; pictures' own sizes leave some out
    unsigned jobs = 1;
    std::vector<std::string> warnings; // settings that could not be used, one line each
};

enum class AnalysisInputResult { Ready, NoPictureFolder, NoMemory, NoPictures };

// The picture folder, patterns, order, limit, Difference and decoding of `settings`;
// djpeg (when chosen) writes its private bitmaps into `temporaryFolder`.
AnalysisInputResult ReadAnalysisInput(const SettingsSource& settings,
                                      const std::string& temporaryFolder, AnalysisInput& input);

// Decodes as the run decodes: an upright 24-bit frame, or nullptr for a failed picture.
FrameDecoder RunFrameDecoder(const AnalysisInput& input);
// The run's memory bound for pictures decoding at once.
DecodeLimit RunDecodeLimit(const DecodeOptions& options);
