// One run's settings, read once at its start and checked, as a value the stages are given.
//
// ReadRunSettings reads every key the run uses from a SettingsSource (the settings file
// and the per-run overrides of the command line). A stored value that cannot work (a
// MaxFiles below 1, a FramesPerSec outside 1 to HighestFramesPerSec, an unknown Decoder,
// a DecoderTimeLimit outside 1 to 3600) is replaced by its default, and the reading says
// so in a warning, which the run prints or logs. Values the program has always taken as
// stored stay as stored: a FramesPerSec above the dialog's 32, a JPGSortOrder of no known
// order (the file system's order), a StandardDeviation read as its leading number.
#pragma once

#include "platform/Types.h"
#include "settings/Config.h"
#include "settings/VideoSize.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class DecoderKind {
    Builtin, // libjpeg-turbo in the process
    Djpeg,   // the djpeg program as a child process
};

// JPGSortOrder as stored: 0 to 5 are the known orders; any other value lists the
// pictures in the order the file system gives them.
enum class PictureOrder {
    ModifiedTime = 0, // oldest first
    CreationTime = 1, // oldest first
    NameAToZ = 2,     // ignoring case
    NameZToA = 3,     // ignoring case
    Natural = 4,      // names with numbers in number order, ignoring case
    Taken = 5,        // EXIF capture time, then modified time, then natural name order
    AsListed = -1,    // the file system's order
};

// How a picture of another shape than the video's goes in (FitMode).
enum class FitMode {
    Letterbox = 0, // the whole picture, black bars on two sides
    Crop = 1,      // the middle, filling the frame
    Stretch = 2,   // the whole picture, its shape changed
};

// The video's container (VideoFormat).
enum class VideoFormat {
    Avi = 0,      // Kinoloom.avi
    Mp4 = 1,      // Kinoloom.mp4
    Matroska = 2, // Kinoloom.mkv
};

struct RunSettings {
    std::string pictureFolder;                // JPGPath as stored (any length)
    std::string outputFolder;                 // OutputPath as stored (any length)
    std::vector<std::string> picturePatterns; // JPGSuffix split at ';', case ignored
    int storedSortOrder = 0;                  // JPGSortOrder as read
    PictureOrder order = PictureOrder::ModifiedTime;
    bool keepTempFiles = false;   // KeepTempFiles
    bool createLogFile = false;   // CreateLogFile, or --log-file given
    bool rememberCodec = false;   // RememberCodec
    int autoRun = 0;              // AutoRun: not 0 remembers; above 0 quits
    bool displayFileName = false; // DisplayFileName (the text stream)
    int framesPerSec = 5;         // FramesPerSec, 1 to HighestFramesPerSec
    uint32_t difference = 0;      // StandardDeviation, its leading number
    uint32_t maxFiles = 32700;    // MaxFiles, at least 1
    bool verbose = false;         // Verbose

    DecoderKind decoder = DecoderKind::Builtin; // Decoder
    int decoderTimeLimitSeconds = 60;           // DecoderTimeLimit, 1 to 3600
    int jobs = 1;                               // --jobs; default: the cores we may use
    bool followOrientation = true;              // FollowOrientation
    bool keepWarnedPictures = true;             // KeepWarnedPictures
    bool expandGrayscale = true;                // ExpandGrayscale
    bool writeSubtitles = false;                // WriteSubtitles

    std::optional<VideoSizeRequest> videoSize; // VideoSize; none: the first good picture's size
    bool fitOtherSizes = false;                // OtherSizes: 1 fits, 0 leaves them out
    FitMode fitMode = FitMode::Letterbox;      // FitMode
    VideoFormat videoFormat = VideoFormat::Avi; // VideoFormat
    bool appendPictures = false;               // AppendPictures
    int memoryLimitMB = 0;                     // MemoryLimit; 0: chosen from the machine

    std::string logFilePath;           // --log-file; empty: the usual place (RunLogPath)
    std::optional<CodecRequest> codec; // set when the command line chose the compressor
    bool persistCodecChoice = true;    // false: a confirmed choice is not saved (command line)
};

// A stored value that was not used, and what was used instead.
struct SettingsWarning {
    std::string key;         // "FramesPerSec"
    std::string value;       // the value as stored, "0"
    std::string usedInstead; // the default that the run uses, "5"

    // One line for the terminal and the run log, naming the key and the value.
    std::string Text() const;
};

struct RunSettingsReading {
    RunSettings settings;
    std::vector<SettingsWarning> warnings;
};

RunSettingsReading ReadRunSettings(const SettingsSource& source);

// JPGSuffix as a list: patterns separated by ';', blanks around each dropped, empty ones
// left out; an empty list gives the default's patterns.
std::vector<std::string> SplitPicturePatterns(const std::string& suffix);

// The order a stored JPGSortOrder names (AsListed for an unknown value).
PictureOrder PictureOrderFromStored(int stored);
