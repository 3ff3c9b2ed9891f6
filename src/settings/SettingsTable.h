// The one table of the settings: for each key of section "Config" (and each option of one
// run only) its default, the ranges that work, what a stored value out of range gets, its
// Configure control, and its command-line option with the text --help shows. The dialog,
// the run's reader, the command line and --help all take their facts from here.
#pragma once

#include <string>
#include <vector>

enum class ConfigKeyKind { Text, Integer };

// What a stored value outside the key's range gets.
enum class OutOfRange {
    AsStored,   // used as read, as stored files have always been: a JPGSortOrder of no
                // known order, a Difference read as its leading number
    UseDefault, // the default, and a warning naming the key and the value
};

// How the Configure dialog shows a key.
enum class ConfigureUse {
    None,
    FolderField, // an edit field with a browse button, the text whole
    NumberField, // an edit field showing the number read, storing its text verbatim
    TextField,   // an edit field showing and storing the text verbatim
    CheckBox,
    RadioGroup, // one radio button per value, 0 up
    Slider,     // a track bar with its value beside it
    ChoiceList, // a drop-down list of `choices`, storing the chosen one's value
    SizeList,   // a list of `choices` that also takes a typed value, stored verbatim
};

// An option's word and the value it stands for ("--sort natural" stores "4").
struct OptionWord {
    const char* word;
    const char* stored;
};

// One row of the settings table: a key of section "Config" (or a run-only option), its
// default, its ranges, its Configure control and its command-line option.
struct ConfigKey {
    const char* name;
    ConfigKeyKind kind;
    const char* defaultText; // for text keys, and the text form of integer defaults
    int defaultNumber;       // for integer keys
    bool anyLength = false;  // text read whole (the folders), not cut to 259 characters
    bool runOnly = false;    // section "Run": an override of one run, never in the file

    // The numbers that work, from the file and the command line (low > high: any).
    long long low = 1;
    long long high = 0;
    // Where the highest number depends on the machine (the memory limit): asked when checked.
    long long (*highOfMachine)() = nullptr;
    OutOfRange outOfRange = OutOfRange::AsStored;
    // Stored words that work (case ignored); none: any text.
    std::vector<const char*> values = {};
    // For a text with a form of its own (a video size): whether a value has it, and what
    // the command line's refusal says it needs ("WIDTHxHEIGHT or WIDTH, each 16 to 16384").
    bool (*textWorks)(const std::string& text) = nullptr;
    const char* textForm = nullptr;

    ConfigureUse use = ConfigureUse::None;
    std::vector<int> controls = {}; // the control, or the radio buttons for values 0 up
    int dialogLow = 1;              // the dialog's own range where it differs (slider)
    int dialogHigh = 0;
    // The lists' entries: the text shown and the value stored ("Crop" stores "1").
    std::vector<OptionWord> choices = {};

    const char* option = nullptr;    // "fps" for --fps; nullptr: none
    const char* valueName = nullptr; // "N"; nullptr: a switch, which stores switchValue
    const char* switchValue = "1";
    std::vector<OptionWord> words = {}; // option words; none: the value as given
    const char* help = nullptr;         // --help text; "{range}" and "{default}" are filled in

    long long highest() const { return highOfMachine ? highOfMachine() : high; }
    bool hasRange() const { return low <= highest(); }
    bool inRange(long long number) const {
        return !hasRange() || (number >= low && number <= highest());
    }
    // "1 to 1000"
    std::string rangeText() const;
};

namespace Config {
extern const ConfigKey JPGPath;
extern const ConfigKey OutputPath;
extern const ConfigKey JPGSuffix;
extern const ConfigKey JPGSortOrder;
extern const ConfigKey KeepTempFiles;
extern const ConfigKey CreateLogFile;
extern const ConfigKey RememberCodec;
extern const ConfigKey AutoRun;
extern const ConfigKey DisplayFileName;
extern const ConfigKey FramesPerSec;
extern const ConfigKey StandardDeviation;
extern const ConfigKey MaxFiles;
extern const ConfigKey Verbose;
extern const ConfigKey Decoder;
extern const ConfigKey DecoderTimeLimit;
extern const ConfigKey FollowOrientation;
extern const ConfigKey KeepWarnedPictures;
extern const ConfigKey ExpandGrayscale;
extern const ConfigKey WriteSubtitles;
extern const ConfigKey VideoSize;
extern const ConfigKey OtherSizes;
extern const ConfigKey FitMode;
extern const ConfigKey VideoFormat;
extern const ConfigKey AppendPictures;
extern const ConfigKey MemoryLimit;
} // namespace Config

// Settings of one run only, never stored: they come as overrides of section "Run" (from
// the command line); the file's sections are not consulted for them.
namespace RunOption {
extern const ConfigKey Jobs;    // 0 (the default): as many as the cores we may use
extern const ConfigKey LogFile; // the run log's path; empty: the usual place
extern const ConfigKey Codec;   // the compressor's code, or "uncompressed"
extern const ConfigKey Quality; // the compressor's quality
} // namespace RunOption

// Every row, in the order the Configure dialog writes its keys, then the keys no dialog
// control holds, then the run-only options: the order of --help too.
const std::vector<const ConfigKey*>& SettingsTable();
// The row of a command-line option ("fps"), or nullptr.
const ConfigKey* FindOption(const std::string& option);

// The frame rate a run takes, from the file or the command line (the Configure dialog's
// slider offers 1 to 32).
constexpr int LowestFramesPerSec = 1;
constexpr int HighestFramesPerSec = 1000;

// A video's width and height, each: the smallest a compressor is worth asking for, and the
// largest whose uncompressed frame (3 bytes a pixel) stays well inside what one AVI chunk
// and its index entry can hold.
constexpr int SmallestVideoSide = 16;
constexpr int LargestVideoSide = 16384;

// The memory limit a run may be given, in MB: from 64 to the machine's memory.
constexpr long long SmallestMemoryLimitMB = 64;
long long MachineMemoryMB();
