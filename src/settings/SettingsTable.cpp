/*
 * Holds the settings as data: a key's stored name, default, range, dialog controls and
 * command-line option stand together in one constant. ReadRunSettings reads and checks through
 * these constants by name, while SettingsTable gathers pointers to the same ones for code that
 * walks them, as FindOption does to match a command-line option. The Config keys are stored
 * settings; the RunOption keys belong to a single run. Two helpers work out ranges, one of which
 * depends on the memory of the machine.
 */
#include "settings/SettingsTable.h"

#include "resources/ControlIds.h"
#include "settings/VideoSize.h"
#include "platform/sysinfo/PhysicalMemory.h"

namespace C = ConfigureControl;

// The one table of the settings: defaults, ranges, controls and options.
namespace Config {
// Fields must be given in the order ConfigKey declares them, as designated initializers require;
// one left out keeps the struct's own default. The default stands twice, as text for warnings and
// as a number for the checked reading, so change both together. This key has no option, and
// FindOption therefore never returns it.
const ConfigKey JPGPath{.name = "JPGPath",
                        .kind = ConfigKeyKind::Text,
                        .defaultText = "",
                        .defaultNumber = 0,
                        .anyLength = true,
                        .use = ConfigureUse::FolderField,
                        .controls = {C::PictureFolder}};
// The run takes this text unchecked, as it does JPGPath: a folder that cannot be used draws no
// warning while the settings are read.
const ConfigKey OutputPath{.name = "OutputPath",
                           .kind = ConfigKeyKind::Text,
                           .defaultText = "",
                           .defaultNumber = 0,
                           .anyLength = true,
                           .use = ConfigureUse::FolderField,
                           .controls = {C::OutputFolder},
                           .option = "output",
                           .valueName = "DIR",
                           .help =
                               "folder for Kinoloom.avi and the temporary Kinoloom.bmp (made\n"
                               "when missing)\n"
                               "(default: OutputPath of the settings, else the current folder)"};
// Has no dialog control, so it is set in the file or by the option. The default is also what
// SplitPicturePatterns falls back to when a stored text holds no pattern, so it must itself
// contain at least one, or the run would have nothing to match pictures with.
const ConfigKey JPGSuffix{.name = "JPGSuffix",
                          .kind = ConfigKeyKind::Text,
                          .defaultText = "*.jpg;*.jpeg",
                          .defaultNumber = 0,
                          .option = "pattern",
                          .valueName = "GLOB",
                          .help = "which files are pictures, patterns separated by ';'\n"
                                  "(default \"{default}\", case ignored)"};
// The controls stand in the order of the stored numbers, so the third button means 2; a new order
// goes at the end of the buttons, the words and the PictureOrder enum alike. The word "none"
// stores 9, which lies outside 0 to 5 on purpose: PictureOrderFromStored turns it into AsListed,
// and AsStored marks that such a number is no mistake. Raising `high` to 9 would give "none" the
// meaning of a real order.
const ConfigKey JPGSortOrder{.name = "JPGSortOrder",
                             .kind = ConfigKeyKind::Integer,
                             .defaultText = "0",
                             .defaultNumber = 0,
                             .low = 0,
                             .high = 5,
                             .outOfRange = OutOfRange::AsStored,
                             .use = ConfigureUse::RadioGroup,
                             .controls = {C::SortModifiedTime, C::SortCreationTime, C::SortNameAToZ,
                                          C::SortNameZToA, C::SortNatural, C::SortTaken},
                             .option = "sort",
                             .valueName = "ORDER",
                             .words = {{"mtime", "0"},
                                       {"ctime", "1"},
                                       {"name", "2"},
                                       {"name-desc", "3"},
                                       {"natural", "4"},
                                       {"taken", "5"},
                                       {"none", "9"}},
                             .help =
                                 "mtime (default), ctime, name, name-desc, natural (img2 before\n"
                                 "img10), taken (EXIF capture time) or none"};
// The run reads this as a flag: 0 is off and any other number is on, so a stored 2 keeps the file
// as 1 does. That is why no range is given here.
const ConfigKey KeepTempFiles{.name = "KeepTempFiles",
                              .kind = ConfigKeyKind::Integer,
                              .defaultText = "0",
                              .defaultNumber = 0,
                              .use = ConfigureUse::CheckBox,
                              .controls = {C::KeepTempFiles},
                              .option = "keep-temp",
                              .help = "keep the temporary Kinoloom.bmp"};
// A 0 here does not rule out a log: ReadRunSettings turns logging on as well when the LogFile
// option names a file.
const ConfigKey CreateLogFile{.name = "CreateLogFile",
                              .kind = ConfigKeyKind::Integer,
                              .defaultText = "0",
                              .defaultNumber = 0,
                              .use = ConfigureUse::CheckBox,
                              .controls = {C::CreateLogFile},
                              .option = "log",
                              .help = "write the run log beside the program"};
// Offered in the dialog but not as an option. A compressor chosen on the command line is not
// remembered, whatever is stored here.
const ConfigKey RememberCodec{.name = "RememberCodec",
                              .kind = ConfigKeyKind::Integer,
                              .defaultText = "0",
                              .defaultNumber = 0,
                              .use = ConfigureUse::CheckBox,
                              .controls = {C::RememberCodec}};
// A check box in the dialog, yet the run keeps the number itself because its sign matters: 1
// remembers and quits, -1 remembers without quitting. Reading it as a flag, or giving it a range
// of 0 to 1, would lose the negative case.
const ConfigKey AutoRun{.name = "AutoRun",
                        .kind = ConfigKeyKind::Integer,
                        .defaultText = "0",
                        .defaultNumber = 0,
                        .use = ConfigureUse::CheckBox,
                        .controls = {C::AutoRun}};
// Puts the names inside the video as a stream of their own; WriteSubtitles puts them in a separate
// file. The two are read independently, so both can be on in one run.
const ConfigKey DisplayFileName{.name = "DisplayFileName",
                                .kind = ConfigKeyKind::Integer,
                                .defaultText = "0",
                                .defaultNumber = 0,
                                .use = ConfigureUse::CheckBox,
                                .controls = {C::DisplayFileName},
                                .option = "file-names",
                                .help = "add a text stream with each frame's file name"};
// The slider offers 1 to 32; a stored rate above that up to the highest is used as stored.
const ConfigKey FramesPerSec{.name = "FramesPerSec",
                             .kind = ConfigKeyKind::Integer,
                             .defaultText = "5",
                             .defaultNumber = 5,
                             .low = LowestFramesPerSec,
                             .high = HighestFramesPerSec,
                             .outOfRange = OutOfRange::UseDefault,
                             .use = ConfigureUse::Slider,
                             .controls = {C::FramesPerSec, C::FramesPerSecLabel},
                             .dialogLow = 1,
                             .dialogHigh = 32,
                             .option = "fps",
                             .valueName = "N",
                             .help = "frames per second of the video ({range}; default {default})"};
// Held as text (the dialog shows it as typed), read as its leading number by the run; the
// dialog and the command line take 0 to 441.
const ConfigKey StandardDeviation{
    .name = "StandardDeviation",
    .kind = ConfigKeyKind::Text,
    .defaultText = "0",
    .defaultNumber = 0,
    .low = 0,
    .high = 441,
    .outOfRange = OutOfRange::AsStored,
    .use = ConfigureUse::TextField,
    .controls = {C::Difference},
    .dialogLow = 0,
    .dialogHigh = 441,
    .option = "difference",
    .valueName = "N",
    .help = "leave out pictures closer than N ({range}) to the last written\n"
            "frame; 0 keeps every picture"};
// The upper bound is the largest 32-bit int, so in practice only the lower one turns a value away.
// It matters because the run casts the number to uint32_t: a stored -1 would become 4294967295,
// but being below 1 it gives 32700 and a warning instead.
const ConfigKey MaxFiles{.name = "MaxFiles",
                         .kind = ConfigKeyKind::Integer,
                         .defaultText = "32700",
                         .defaultNumber = 32700,
                         .low = 1,
                         .high = 2147483647,
                         .outOfRange = OutOfRange::UseDefault,
                         .use = ConfigureUse::NumberField,
                         .controls = {C::MaxFiles},
                         .option = "max-files",
                         .valueName = "N",
                         .help = "take at most N pictures (default {default})"};
// On by default, so the command line needs a way to say off; the option therefore takes a word,
// and "ignore" stores the 0 that a plain switch could not express. The run reads the number as a
// flag, with anything but 0 meaning follow.
const ConfigKey FollowOrientation{
    .name = "FollowOrientation",
    .kind = ConfigKeyKind::Integer,
    .defaultText = "1",
    .defaultNumber = 1,
    .use = ConfigureUse::CheckBox,
    .controls = {C::FollowOrientation},
    .option = "orientation",
    .valueName = "HOW",
    .words = {{"follow", "1"}, {"ignore", "0"}},
    .help = "follow (default) or ignore the EXIF orientation of turned pictures"};
// Follows the same pattern as FollowOrientation: on unless the word "fail" or a stored 0 says
// otherwise. A stored number needs no range check, since each one reads as either on or off.
const ConfigKey KeepWarnedPictures{
    .name = "KeepWarnedPictures",
    .kind = ConfigKeyKind::Integer,
    .defaultText = "1",
    .defaultNumber = 1,
    .use = ConfigureUse::CheckBox,
    .controls = {C::KeepWarnedPictures},
    .option = "warnings",
    .valueName = "HOW",
    .words = {{"keep", "1"}, {"fail", "0"}},
    .help = "keep (default) pictures that decode whole with only a warning of\n"
            "extraneous bytes, or fail them"};
// The words must keep mapping to 1 and 0 in this sense, because the run sees only the number:
// "fail" gives 0, which leaves expandGrayscale false.
const ConfigKey ExpandGrayscale{
    .name = "ExpandGrayscale",
    .kind = ConfigKeyKind::Integer,
    .defaultText = "1",
    .defaultNumber = 1,
    .use = ConfigureUse::CheckBox,
    .controls = {C::ExpandGrayscale},
    .option = "grayscale",
    .valueName = "HOW",
    .words = {{"expand", "1"}, {"fail", "0"}},
    .help = "expand (default) one-channel pictures to colour, or fail them"};
// Off by default, so naming the option is enough to turn it on and no words are needed, unlike the
// three settings before it.
const ConfigKey WriteSubtitles{.name = "WriteSubtitles",
                               .kind = ConfigKeyKind::Integer,
                               .defaultText = "0",
                               .defaultNumber = 0,
                               .use = ConfigureUse::CheckBox,
                               .controls = {C::WriteSubtitles},
                               .option = "subtitles",
                               .help =
                                   "write Kinoloom.srt beside the video: each frame's file name"};
// Has neither a use nor controls, so the dialog does not offer it; it comes from the file or the
// option.
const ConfigKey Verbose{.name = "Verbose",
                        .kind = ConfigKeyKind::Integer,
                        .defaultText = "0",
                        .defaultNumber = 0,
                        .option = "verbose",
                        .help = "report failed system calls while decoding"};
// The entries of `values` must be lower case, because checkedWord lowers only the stored text:
// "DJPEG" is accepted, but an entry spelled "Djpeg" would never match. Adding a name here is not
// enough to add a decoder: ReadRunSettings compares with "djpeg" and takes every other accepted
// word as the built-in one. Keep `words` in step with `values`, or the option could hand over a
// name that the reading replaces with the default.
const ConfigKey Decoder{.name = "Decoder",
                        .kind = ConfigKeyKind::Text,
                        .defaultText = "builtin",
                        .defaultNumber = 0,
                        .outOfRange = OutOfRange::UseDefault,
                        .values = {"builtin", "djpeg"},
                        .option = "decoder",
                        .valueName = "NAME",
                        .words = {{"builtin", "builtin"}, {"djpeg", "djpeg"}},
                        .help = "builtin (default: in the program) or djpeg (the djpeg program)"};
// There is no number for "no limit": a stored 0 lies below the range, so the run warns and uses
// 60. The same happens with 3601.
const ConfigKey DecoderTimeLimit{.name = "DecoderTimeLimit",
                                 .kind = ConfigKeyKind::Integer,
                                 .defaultText = "60",
                                 .defaultNumber = 60,
                                 .low = 1,
                                 .high = 3600,
                                 .outOfRange = OutOfRange::UseDefault,
                                 .option = "decoder-time-limit",
                                 .valueName = "SECONDS",
                                 .help =
                                     "end a decode that takes longer ({range}; default {default})"};
// Being text, this is judged by textWorks instead of by `low` and `high`; checkedText replaces a
// refused text with the default and warns, and only then is it parsed. The limits 16 and 16384 are
// written out in both textForm and the help, so a change to what VideoSizeTextWorks accepts must
// be carried into both by hand. The first choice stores the default, which leaves the size to the
// first good picture.
const ConfigKey VideoSize{.name = "VideoSize",
                          .kind = ConfigKeyKind::Text,
                          .defaultText = "",
                          .defaultNumber = 0,
                          .outOfRange = OutOfRange::UseDefault,
                          .textWorks = VideoSizeTextWorks,
                          .textForm = "WIDTHxHEIGHT or WIDTH, each from 16 to 16384",
                          .use = ConfigureUse::SizeList,
                          .controls = {C::VideoSize},
                          .choices = {{"Pictures' own size", ""},
                                      {"3840x2160", "3840x2160"},
                                      {"2560x1440", "2560x1440"},
                                      {"1920x1080", "1920x1080"},
                                      {"1280x720", "1280x720"}},
                          .option = "size",
                          .valueName = "SIZE",
                          .help = "the video's size, WIDTHxHEIGHT, or WIDTH with the height\n"
                                  "following the first picture's shape (each 16 to 16384;\n"
                                  "default: the first good picture's size)"};
// Unlike the plain flags, this has a range and is compared with 1. A stored 2 is therefore
// reported and becomes 0, skip, where a flag would have counted it as on.
const ConfigKey OtherSizes{.name = "OtherSizes",
                           .kind = ConfigKeyKind::Integer,
                           .defaultText = "0",
                           .defaultNumber = 0,
                           .low = 0,
                           .high = 1,
                           .outOfRange = OutOfRange::UseDefault,
                           .use = ConfigureUse::ChoiceList,
                           .controls = {C::OtherSizes},
                           .choices = {{"Skip", "0"}, {"Fit", "1"}},
                           .option = "other-sizes",
                           .valueName = "HOW",
                           .words = {{"skip", "0"}, {"fit", "1"}},
                           .help = "skip (default) pictures of another size than the video's,\n"
                                   "or fit them to it"};
// The stored number is cast straight to the FitMode enum, so the range must cover exactly its
// enumerators. A further mode needs a new enumerator, a higher `high`, a choice and a word, all
// with the same number; if `high` were forgotten, the new number would be refused with a warning
// and letterbox used.
const ConfigKey FitMode{.name = "FitMode",
                        .kind = ConfigKeyKind::Integer,
                        .defaultText = "0",
                        .defaultNumber = 0,
                        .low = 0,
                        .high = 2,
                        .outOfRange = OutOfRange::UseDefault,
                        .use = ConfigureUse::ChoiceList,
                        .controls = {C::FitMode},
                        .choices = {{"Letterbox", "0"}, {"Crop", "1"}, {"Stretch", "2"}},
                        .option = "fit",
                        .valueName = "HOW",
                        .words = {{"letterbox", "0"}, {"crop", "1"}, {"stretch", "2"}},
                        .help = "how a picture of another shape fits the video: letterbox\n"
                                "(default, black bars), crop (the middle) or stretch"};
// Cast to its enum in the same way as FitMode, so the same parts must change together. The
// dialog's label and the option's word may differ, as "Matroska" and "mkv" do, as long as both
// carry the same number. A stored 3 gives AVI and a warning.
const ConfigKey VideoFormat{.name = "VideoFormat",
                            .kind = ConfigKeyKind::Integer,
                            .defaultText = "0",
                            .defaultNumber = 0,
                            .low = 0,
                            .high = 2,
                            .outOfRange = OutOfRange::UseDefault,
                            .use = ConfigureUse::ChoiceList,
                            .controls = {C::VideoFormat},
                            .choices = {{"AVI", "0"}, {"MP4", "1"}, {"Matroska", "2"}},
                            .option = "format",
                            .valueName = "FORMAT",
                            .words = {{"avi", "0"}, {"mp4", "1"}, {"mkv", "2"}},
                            .help = "the video's container: avi (default, Kinoloom.avi), mp4\n"
                                    "(Kinoloom.mp4) or mkv (Matroska, Kinoloom.mkv). For browsers,\n"
                                    "phones and TVs: mp4, whose default compressor is H.264 (it\n"
                                    "takes H264, MJPG and copy); mkv and avi take every compressor"};
// A check box with a range, read like OtherSizes: only 1 turns it on. A stored 5 is refused with a
// warning and the video is made anew, while KeepTempFiles would take a 5 as on.
const ConfigKey AppendPictures{.name = "AppendPictures",
                               .kind = ConfigKeyKind::Integer,
                               .defaultText = "0",
                               .defaultNumber = 0,
                               .low = 0,
                               .high = 1,
                               .outOfRange = OutOfRange::UseDefault,
                               .use = ConfigureUse::CheckBox,
                               .controls = {C::AppendPictures},
                               .option = "append",
                               .help = "add the pictures that are new since the last run to the\n"
                                       "video in the output folder instead of making it again"};
// 0, the default, lets the run choose from the machine's memory; a stored value outside
// 64 to the machine's memory gets that default.
const ConfigKey MemoryLimit{.name = "MemoryLimit",
                            .kind = ConfigKeyKind::Integer,
                            .defaultText = "0",
                            .defaultNumber = 0,
                            .low = SmallestMemoryLimitMB,
                            .highOfMachine = MachineMemoryMB,
                            .outOfRange = OutOfRange::UseDefault,
                            .option = "memory",
                            .valueName = "MB",
                            .help = "the most memory the pictures in flight may take, in MB\n"
                                    "({range}; default: chosen from the machine's memory)"};
} // namespace Config

namespace RunOption {
// The default of 0 lies below `low` on purpose: it marks the option as not given. ReadRunSettings
// reads it without the usual check and puts in the number of usable processors, at most `high`. On
// a machine with 8 usable processors, 0 becomes 8 and a given 3 stays 3.
const ConfigKey Jobs{.name = "Jobs",
                     .kind = ConfigKeyKind::Integer,
                     .defaultText = "0",
                     .defaultNumber = 0,
                     .runOnly = true,
                     .low = 1,
                     .high = 1024,
                     .outOfRange = OutOfRange::UseDefault,
                     .option = "jobs",
                     .valueName = "N",
                     .help = "decode up to N pictures at once ({range}; default: the cores\n"
                             "this process may use)"};
// A path given here both names the log and switches logging on, so the "log" option is not needed
// beside it. Left empty, the log keeps its usual place and CreateLogFile decides whether it is
// written.
const ConfigKey LogFile{.name = "LogFile",
                        .kind = ConfigKeyKind::Text,
                        .defaultText = "",
                        .defaultNumber = 0,
                        .anyLength = true,
                        .runOnly = true,
                        .option = "log-file",
                        .valueName = "FILE",
                        .help = "write the run log to FILE"};
// ReadRunSettings does not read this key. The choice reaches the run as the CodecRequest in the
// settings source, which is copied whole; this entry supplies the option's name and help.
const ConfigKey Codec{.name = "Codec",
                      .kind = ConfigKeyKind::Text,
                      .defaultText = "",
                      .defaultNumber = 0,
                      .runOnly = true,
                      .option = "codec",
                      .valueName = "CODEC",
                      .help = "uncompressed, copy (each picture's own JPEG bytes as a Motion JPEG\n"
                              "frame), or a compressor's four-character code such as MJPG\n"
                              "(see kinoloom codecs). Without it a remembered compressor is used,\n"
                              "else Motion JPEG at quality 75 where installed, else uncompressed.\n"
                              "The choice is not remembered."};
// Travels to the run inside the CodecRequest as well. That struct starts with a quality of 75 of
// its own, and the help of Codec also names 75, so a new default has to be changed in all three
// places.
const ConfigKey Quality{.name = "Quality",
                        .kind = ConfigKeyKind::Integer,
                        .defaultText = "75",
                        .defaultNumber = 75,
                        .runOnly = true,
                        .low = 1,
                        .high = 100,
                        .outOfRange = OutOfRange::UseDefault,
                        .option = "quality",
                        .valueName = "N",
                        .help = "compressor quality {range} (default {default})"};
} // namespace RunOption

// A key left out of this list still works for code that names it directly, but FindOption cannot
// see it, so its option would go unrecognised. Add each new key both above and here.
const std::vector<const ConfigKey*>& SettingsTable() {
    using namespace Config;
    // Built once, on the first call. It holds addresses of constants that live as long as the
    // program, so callers may keep the pointers and must not delete them.
    static const std::vector<const ConfigKey*> table = {
        &JPGPath,
        &OutputPath,
        &JPGSortOrder,
        &KeepTempFiles,
        &CreateLogFile,
        &AutoRun,
        &DisplayFileName,
        &RememberCodec,
        &FramesPerSec,
        &StandardDeviation,
        &MaxFiles,
        &FollowOrientation,
        &KeepWarnedPictures,
        &ExpandGrayscale,
        &WriteSubtitles,
        &VideoSize,
        &OtherSizes,
        &FitMode,
        &VideoFormat,
        &AppendPictures,
        &JPGSuffix,
        &Verbose,
        &Decoder,
        &DecoderTimeLimit,
        &MemoryLimit,
        &RunOption::Jobs,
        &RunOption::LogFile,
        &RunOption::Codec,
        &RunOption::Quality,
    };
    return table;
}

// Compares the whole name, case included and without leading dashes: "fps" finds FramesPerSec,
// "--fps" and "FPS" find nothing. The first match wins, so two keys must not share an option name.
// An unknown name gives nullptr, which the caller has to test for.
const ConfigKey* FindOption(const std::string& option) {
    for (const ConfigKey* key : SettingsTable()) {
        // The null test must come first: a key such as JPGPath has no option, and comparing a
        // string with a null pointer is undefined.
        if (key->option && option == key->option) {
            return key;
        }
    }
    return nullptr;
}

// Uses highest() and not `high`, because MemoryLimit sets no `high` and names a function of the
// machine instead. DecoderTimeLimit gives "1 to 3600".
std::string ConfigKey::rangeText() const {
    return std::to_string(low) + " to " + std::to_string(highest());
}

// Shifting right by 20 bits divides by 1048576 and drops the remainder, so 8589934592 bytes give
// 8192. The result never falls below SmallestMemoryLimitMB, the low end of MemoryLimit, which
// keeps that range from turning upside down when little or no memory is reported; its two ends are
// then equal.
long long MachineMemoryMB() {
    const long long megabytes = static_cast<long long>(PhysicalMemoryBytes() >> 20);
    return megabytes >= SmallestMemoryLimitMB ? megabytes : SmallestMemoryLimitMB;
}
