/*
 * Turns the settings into the input of an analysis and into the decoder that the analysis calls
 * for its pictures. ReadAnalysisInput lists, orders and limits the pictures and works out one set
 * of decoding options. RunFrameDecoder and RunDecodeLimit build on those options, so a successful
 * reading comes before them.
 */
#include "pipeline/AnalysisSetup.h"

#include "pipeline/ConversionRun.h"
#include "pipeline/DecodeBudget.h"
#include "pipeline/FrameBitmap.h"
#include "pipeline/PictureList.h"
#include "settings/RunSettings.h"

#include <algorithm>
#include <new>

namespace {

// Every threshold above the largest measure there can be (441.7) leaves out the same frames.
constexpr uint32_t HighestEffectiveThreshold = 442;

} // namespace

AnalysisInputResult ReadAnalysisInput(const SettingsSource& source,
                                      const std::string& temporaryFolder, AnalysisInput& input) {
    const RunSettingsReading reading = ReadRunSettings(source);
    const RunSettings& settings = reading.settings;
    input.warnings.clear();
    for (const SettingsWarning& warning : reading.warnings) {
        input.warnings.push_back(warning.Text());
    }
    if (settings.pictureFolder.empty()) {
        return AnalysisInputResult::NoPictureFolder;
    }
    input.folder = WithTrailingSeparator(settings.pictureFolder);
    // The cap comes before the cast, so a huge unsigned value cannot turn negative: 5000 becomes
    // 442, while 30 stays 30.
    input.threshold = static_cast<int>(std::min(settings.difference, HighestEffectiveThreshold));
    input.decode = RunDecodeOptions(settings, temporaryFolder);
    // Zero or a negative count becomes one job; cast without this, -1 would be a huge unsigned
    // number.
    input.jobs = static_cast<unsigned>(std::max(1, settings.jobs));

    PictureList pictures;
    try {
        pictures = ListPictures(input.folder, settings.picturePatterns);
    } catch (const std::bad_alloc&) {
        return AnalysisInputResult::NoMemory;
    }
    OrderAndLimitPictures(pictures, input.folder, settings.storedSortOrder, settings.maxFiles);
    // The names are copied after the limit, so they hold only pictures the run would take. The
    // earlier returns leave the names of a previous call in place.
    input.names.clear();
    for (const PictureFile& picture : pictures) {
        input.names.push_back(picture.name);
    }
    // Frames of the video's size, as the run makes them; with OtherSizes 0 the pictures'
    // own sizes still tell which are left out.
    input.decode.videoSize = FirstVideoSize(settings, input.names.size(), [&input](size_t i) {
        return input.folder + input.names[i];
    });
    input.pictureSizesDecide = input.decode.videoSize.width > 0 && !settings.fitOtherSizes;
    return input.names.empty() ? AnalysisInputResult::NoPictures : AnalysisInputResult::Ready;
}

DecodeLimit RunDecodeLimit(const DecodeOptions& options) {
    DecodeLimit limit;
    limit.budget = ShareMemoryLimit(options.memoryLimitBytes).decoding;
    return limit;
}

FrameDecoder RunFrameDecoder(const AnalysisInput& input) {
    // The options are captured by value, so the decoder does not depend on `input` staying alive.
    return [options = input.decode, pictureSizesDecide = input.pictureSizesDecide](
               const std::string& path, std::stop_token stop,
               const ReserveBytes& reserve) -> AnalysedFrame {
        DecodedPicture picture = DecodePicture(path, options, stop, FrameBitmap{}, reserve);
        if (picture.result != DecodeResult::Decoded &&
            picture.result != DecodeResult::DecodedWithWarning) {
            return {};
        }
        AnalysedFrame decoded{std::make_shared<const FrameBitmap>(std::move(picture.frame))};
        // Frames scaled to one size no longer show how large the pictures were, so the upright
        // size travels beside the frame.
        if (pictureSizesDecide) {
            const FrameSize upright = UprightSize(picture.info, options.followOrientation);
            decoded.pictureWidth = upright.width;
            decoded.pictureHeight = upright.height;
        }
        return decoded;
    };
}
