/*
 * Runs the program's commands without the desktop window: making a video, listing compressors,
 * writing the system report, and printing the version or the help. IsCommandLineInvocation tells
 * whether the first word is a command, and RunCommandLine hands the remaining words to the
 * function for it, whose return value is the exit status. Convert does the most: it collects
 * options as overrides, settles container, compressor and size, and only then starts the run on a
 * worker thread while the calling thread waits for stop signals. The overrides must be complete
 * before they are copied into the settings source that the run reads.
 */
#include "app/CommandLine.h"

#include "app/AnalyzeCommand.h"
#include "app/CommandLineOptions.h"
#include "app/TerminalRunWindow.h"
#include "compression/ContainerCompressors.h"
#include "diagnostics/SystemReport.h"
#include "diagnostics/VersionInfo.h"
#include "pipeline/CompressorSizes.h"
#include "pipeline/ConversionRun.h"
#include "pipeline/StartFailureLog.h"
#include "platform/BitmapLayout.h"
#include "platform/avifile/AviFile.h"
#include "platform/faults/EndProgram.h"
#include "platform/process/StopSignals.h"
#include "platform/process/Terminal.h"
#include "platform/profile/DecimalNumber.h"
#include "platform/ui/MessageBox.h"
#include "platform/vcm/Vcm.h"
#include "platform/videofile/libav/LibavVideoFiles.h"
#include "settings/Config.h"
#include "settings/RunSettings.h"

#include <QString>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailed = 1;

// The options of convert, in the order --help lists them.
std::vector<const ConfigKey*> ConvertOptions() {
    // The settings table decides: an entry with an option name is both accepted by convert and
    // listed in its help, with nothing to add here.
    std::vector<const ConfigKey*> options;
    for (const ConfigKey* key : SettingsTable()) {
        if (key->option) {
            options.push_back(key);
        }
    }
    return options;
}

const std::vector<ExtraOption> ConvertExtras = {
    {"settings", "FILE", "read the settings from FILE instead"},
};

std::string Usage() {
    // AnalyzeUsage is a plain pointer, so it is made a string first; two character pointers cannot
    // be joined with +.
    return "Usage:\n"
           "  kinoloom                      start the desktop program\n"
           "  kinoloom convert [options] [--] [PICTURE_DIR]\n"
           "                                make one video (AVI, MP4 or Matroska) of the JPEG pictures\n"
           "                                of a folder\n" +
           std::string(AnalyzeUsage) +
           "  kinoloom codecs [--width W --height H] [--format avi|mp4|mkv]\n"
           "                                list the installed video compressors\n"
           "  kinoloom sysinfo              write the system information report, print its path\n"
           "  kinoloom --version            print the program's version\n"
           "  kinoloom --help               print this text\n"
           "\n"
           "convert reads its settings from the settings file (beside the program, or "
           "--settings);\n"
           "the options below override them for this run only and are never written to the file.\n"
           "Without PICTURE_DIR the picture folder of the settings (JPGPath) is used; after --\n"
           "a folder whose name starts with '-' can be given.\n"
           "\n" +
           OptionsHelp(ConvertOptions(), ConvertExtras) +
           "\n"
           "Ctrl-C (or SIGTERM) stops after the current picture; the video is complete.\n"
           "Exit status: 0 when the video was made (also when stopped), 1 when the run could not\n"
           "start or a write failed, 2 for a wrong command line.\n";
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "kinoloom: %s\n(kinoloom --help lists the commands and options)\n",
                 message.c_str());
    return ExitUsage;
}

// Both bounds are included, and value is left alone on failure: with 1 to 65535, "0" and "65536"
// are refused. The range is checked before the cast to long, so the cast cannot cut a number that
// was accepted.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    const auto number = ParseWholeNumber(text);
    if (!number || *number < low || *number > high) {
        return false;
    }
    value = static_cast<long>(*number);
    return true;
}

// A name of at most `capacity` UTF-16 units, as UTF-8; Qt pairs the surrogates.
std::string Utf8(const char16_t* text, size_t capacity) {
    // A name that fills its whole array has no ending zero, so the capacity is tested before each
    // unit is read.
    size_t length = 0;
    while (length < capacity && text[length]) {
        ++length;
    }
    return QString::fromUtf16(text, static_cast<qsizetype>(length)).toStdString();
}

std::vector<ICINFO> InstalledCompressors() {
    // Compressors are asked for by number from 0 until one is not found. Each round starts from a
    // cleared structure with its size set, so nothing of the previous entry remains in it.
    std::vector<ICINFO> list;
    for (DWORD index = 0;; ++index) {
        ICINFO info{};
        info.dwSize = sizeof info;
        if (!ICInfo(ICTYPE_VIDEO, index, &info)) {
            break;
        }
        list.push_back(info);
    }
    return list;
}

// The registered code for `text`: exact first, then ignoring case; 0 when none.
FOURCC FindCompressor(const std::string& text) {
    // A code is four characters, so longer text cannot name one. Shorter text is padded with
    // spaces: "abc" is looked up as "abc ".
    if (text.empty() || text.size() > 4) {
        return 0;
    }
    std::string padded = text;
    padded.resize(4, ' ');
    return FindCompressorHandler(ICTYPE_VIDEO,
                                 mmioFOURCC(padded[0], padded[1], padded[2], padded[3]));
}

int Convert(const std::vector<std::string>& args) {
    ParsedOptions parsed = ParseOptions(args, ConvertOptions(), ConvertExtras);
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.helpAsked) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (parsed.arguments.size() > 1) {
        return UsageError("only one picture folder can be given (also '" + parsed.arguments[1] +
                          "')");
    }
    // This is a reference, so what the config helper stores below lands in the parsed options and
    // replaces a value given for the same key.
    std::map<std::string, std::string>& overrides = parsed.overrides;
    auto config = [&](const char* key, const std::string& value) {
        overrides[std::string("Config/") + key] = value;
    };
    const std::string pictureDir = parsed.arguments.empty() ? "" : parsed.arguments[0];
    const std::string settingsFile =
        parsed.extras.count("settings") ? parsed.extras["settings"] : "";
    const std::string codecName = OverrideName(RunOption::Codec);
    // Looked up with count first, because operator[] would leave an empty codec override behind
    // for the run to read.
    const std::string codecText = overrides.count(codecName) ? overrides[codecName] : "";
    const std::string qualityName = OverrideName(RunOption::Quality);
    const bool qualityGiven = overrides.count(qualityName) != 0;
    // std::stol throws on text that is not a number, so this relies on ParseOptions having refused
    // such a value.
    const long quality =
        qualityGiven ? std::stol(overrides[qualityName]) : RunOption::Quality.defaultNumber;

    SettingsSource settings =
        settingsFile.empty() ? DefaultSettingsSource() : SettingsSource{settingsFile, {}, true};
    settings.persistCodecChoice = false;

    // A run refused here still leaves the log it was asked for, saying why.
    const auto refuseRun = [&](const std::string& why) {
        // The overrides reach the settings source only further down, so a refusal before that
        // needs a copy that carries them; otherwise the log would be written without regard to the
        // options given.
        SettingsSource refused = settings;
        refused.overrides = overrides;
        LogRunRefusedBeforeStart(refused, why);
        std::fprintf(stderr, "kinoloom: %s\n", why.c_str());
        return ExitFailed;
    };
    if (!pictureDir.empty()) {
        // With an error code the check returns false instead of throwing, so a path that cannot be
        // examined is refused like one that does not exist.
        std::error_code unreadable;
        if (!std::filesystem::is_directory(pictureDir, unreadable)) {
            return refuseRun("the picture folder " + pictureDir + " does not exist");
        }
        config("JPGPath", pictureDir);
    }

    // The container decides which compressors may be asked for, and needs the libavcodec
    // module unless it is AVI: both are settled before anything runs.
    SettingsSource formatSource =
        settingsFile.empty() ? DefaultSettingsSource() : SettingsSource{settingsFile, {}, true};
    // The format is read through a source of its own, because the real one gets its overrides only
    // after the codec choice has added to them.
    formatSource.overrides = overrides;
    const VideoFormat format = ReadVideoFormat(formatSource);
    if (format != VideoFormat::Avi) {
        // Loaded while the run starts and decodes its first picture; a module that is
        // there but cannot be loaded is told when the video is opened.
        const std::string missing = StartLoadingLibavVideoFiles();
        if (!missing.empty()) {
            std::fprintf(stderr,
                         "kinoloom: %s videos need the libavcodec module, which is not "
                         "installed: %s\n",
                         ContainerName(format), missing.c_str());
            return ExitFailed;
        }
    }

    CodecRequest codec;
    codec.quality = static_cast<int>(quality);
    if (!codecText.empty()) {
        // Both spellings are taken because the code itself ends in a space. The comparison minds
        // case, so "dib" goes on to the search among installed compressors.
        if (codecText == "uncompressed" || codecText == "DIB" || codecText == "DIB ") {
            codec.fccHandler = comptypeDIB;
        } else if (codecText == "copy") {
            // "Motion JPEG (pictures as they are)", remembered under its own code.
            codec.fccHandler = mmioFOURCC('M', 'J', 'P', 'C');
            // The search may match a code that differs in case, so the result is compared with the
            // exact code; 0, for none found, fails the same test.
            if (FindCompressor("MJPC") != codec.fccHandler)
                return UsageError("copying needs Motion JPEG, which is not installed");
        } else if (codecText.size() > 4 || !(codec.fccHandler = FindCompressor(codecText))) {
            // Reached for names longer than four characters and for codes the search answers with
            // 0. Otherwise the condition above has already stored the code found.
            return UsageError("no compressor '" + codecText +
                              "' is installed (kinoloom codecs lists them)");
        }
        // This also covers "uncompressed" and "copy", which did not go through the branch for
        // installed names.
        if (!ContainerTakesCompressor(format, codec.fccHandler)) {
            return UsageError(std::string(ContainerName(format)) + " takes only " +
                              ContainerCompressorText(format) + ", not '" + codecText + "'");
        }
        // The option answers the codec question in place of anything remembered.
        config("RememberCodec", "0");
        config("AutoRun", "0");
    } else {
        config("RememberCodec", "1");
        // The container's default compressor, when it is installed.
        const FOURCC wanted = ContainerDefaultCompressor(format);
        std::string wantedText;
        // A code holds its first character in the lowest byte, so shifting by 0, 8, 16 and 24
        // gives the text in order: 0x47504A4D becomes "MJPG".
        for (int shift = 0; shift < 32; shift += 8)
            wantedText.push_back(static_cast<char>((wanted >> shift) & 0xFF));
        // Only the exact code counts as installed; a match that differs in case falls back to
        // uncompressed frames.
        codec.fccHandler = FindCompressor(wantedText) == wanted ? wanted : comptypeDIB;
        // The 75 applies when neither --codec nor --quality was given. With --codec alone the
        // option's own default stays, and a given quality is kept in both cases.
        if (!qualityGiven) {
            codec.quality = 75;
        }
    }
    // A named output folder that does not exist yet is made, as a user of the command
    // line expects (once the choices are known to be good); the settings' OutputPath is
    // taken as it is.
    if (const auto output = overrides.find("Config/OutputPath"); output != overrides.end()) {
        // Missing parent folders are made as well. A failure does not throw and is not reported at
        // this point; the path stays as given.
        std::error_code failed;
        std::filesystem::create_directories(output->second, failed);
    }

    // The copy comes after the last use of the config helper, since later changes to the overrides
    // would not reach the size check, the window or the run.
    settings.overrides = overrides;
    settings.codec = codec;

    // A video size the chosen compressor cannot take is refused before anything is made.
    if (const std::optional<VideoSizeRequest> size = ReadRunSettings(settings).settings.videoSize) {
        const std::string why = WhyCompressorRefusesSize(codec.fccHandler, size->width, size->height);
        if (!why.empty()) {
            // The message names the place to correct: the option when it was given, otherwise the
            // settings file.
            const bool given = overrides.count(OverrideName(Config::VideoSize)) != 0;
            return UsageError((given ? "--size: " : "VideoSize in the settings: ") + why);
        }
    }

    // Asked only now because the folder may come from the command line or from the settings, and
    // the source has both by this point.
    if (ReadConfigText(settings, Config::JPGPath).empty()) {
        LogRunRefusedBeforeStart(settings, "No picture folder is set.");
        std::fprintf(stderr, "%s\n", NoPictureFolderGuidance(settings).c_str());
        return ExitFailed;
    }

    const bool terminal = StandardErrorIsTerminal();
    TerminalRunWindow window(settings, terminal);
    // Message boxes become terminal text. The progress line is cleared first so that the two do
    // not run together.
    SetMessageBoxPresenter([&window](const MessageBoxRequest& request) {
        window.ClearProgressLine();
        return TerminalMessageBoxPresenter(request);
    });

    StopSignalWatch stopSignals;
    // Checked before the worker starts, since returning past a thread that has not been joined
    // would end the process through std::terminate.
    if (!stopSignals.Valid()) {
        std::perror("kinoloom: pipe");
        return ExitFailed;
    }
    RunSummary summary;
    std::thread worker([&] {
        ConversionRun(window, &summary);
        // Wakes the wait loop below, which ends on this event and not on a stop signal.
        stopSignals.Done();
    });
    bool stopAsked = false;
    // Each signal sets the stop event, but the message is printed once. The loop goes on until the
    // worker reports its end, so a second Ctrl-C does not cut the video short.
    while (stopSignals.Wait() == StopSignalWatch::Event::Stop) {
        window.StopEvent().Set();
        if (!stopAsked) {
            stopAsked = true;
            window.ClearProgressLine();
            std::fputs("kinoloom: stopping after the current picture\n", stderr);
        }
    }
    worker.join();
    // The presenter refers to the window, so it is removed while the window still exists, and
    // after the join because the run may show messages until then.
    SetMessageBoxPresenter(nullptr);
    window.ClearProgressLine();

    // The summary is filled by the worker and may be read only after the join above.
    const int status = ReportRunEnd(summary);
    if (summary.outcome == RunOutcome::Fault) {
        // A thread parked by the fault still holds what it was using: nothing may wait for it.
        EndProgramNow(status);
    }
    return status;
}

int Codecs(const std::vector<std::string>& args) {
    long width = 640;
    long height = 480;
    VideoFormat format = VideoFormat::Avi;
    bool formatGiven = false;
    const char* usage = "codecs takes --width W and --height H (1 to 65535) and --format "
                        "avi|mp4|mkv";
    // The options come in pairs: a name, then its value.
    for (size_t i = 0; i < args.size(); i += 2) {
        // A name without a value is refused: "--width 800 --height" has three words, and the
        // second pair lacks its other half.
        if (i + 1 >= args.size())
            return UsageError(usage);
        if (args[i] == "--format") {
            const std::string& word = args[i + 1];
            if (word == "avi")
                format = VideoFormat::Avi;
            else if (word == "mp4")
                format = VideoFormat::Mp4;
            else if (word == "mkv")
                format = VideoFormat::Matroska;
            else
                return UsageError("--format is avi, mp4 or mkv, not '" + word + "'");
            formatGiven = true;
            continue;
        }
        // An unknown name gives a null target, which is refused before it is used. When an option
        // is repeated, the last value holds.
        long* target = args[i] == "--width" ? &width : args[i] == "--height" ? &height : nullptr;
        if (!target || !ParseNumber(args[i + 1], 1, 65535, *target)) {
            return UsageError(usage);
        }
    }
    BITMAPINFOHEADER frame{};
    frame.biSize = sizeof frame;
    frame.biWidth = static_cast<LONG>(width);
    frame.biHeight = static_cast<LONG>(height);
    frame.biPlanes = 1;
    frame.biBitCount = 24;
    frame.biCompression = BI_RGB;
    // Computed last, because the size follows from the fields filled in above.
    frame.biSizeImage = static_cast<DWORD>(BitmapImageBytes(frame));

    if (formatGiven)
        std::printf("Compressors %s takes for %ldx%ld 24-bit frames (use the code with convert "
                    "--codec):\n\n",
                    ContainerName(format), width, height);
    else
        std::printf("Compressors for %ldx%ld 24-bit frames (use the code with convert --codec):\n\n",
                    width, height);
    std::printf("%-6s %-8s %-9s %s\n", "code", "quality", "accepts", "description");
    // An uncompressed frame is written as one sample, which cannot pass 2 GiB.
    const bool wholeFrames = Bgr24FrameBytes(static_cast<int>(width), static_cast<int>(height)) <=
                             static_cast<size_t>(INT32_MAX);
    // Uncompressed frames get a row of their own ahead of the installed compressors. At 640x480 a
    // frame is 921,600 bytes and the row says yes; at 30000x30000 it is 2,700,000,000, above
    // 2,147,483,647, and the row says no.
    if (ContainerTakesCompressor(format, comptypeDIB))
        std::printf("%-6s %-8s %-9s %s\n", "DIB", "-", wholeFrames ? "yes" : "no",
                    "Full Frames (Uncompressed); --codec uncompressed");
    std::vector<ICINFO> listed = InstalledCompressors();
    // A container limited to a few lists them in its own order (MP4: H.264 first).
    const std::vector<FOURCC> order = ContainerCompressors(format);
    // An empty order means the container sets no limit, and the list stays as it was enumerated.
    if (!order.empty()) {
        std::vector<ICINFO> taken;
        // The outer loop runs over the container's codes, which gives the rows its order; a code
        // that is not installed adds no row.
        for (FOURCC code : order)
            for (const ICINFO& info : listed)
                if (info.fccHandler == code)
                    taken.push_back(info);
        listed = taken;
    }
    for (const ICINFO& entry : listed) {
        ICINFO info = entry;
        bool accepts = false;
        // Opened for questions only. A compressor that cannot be opened is still listed, as not
        // accepting, with the details from the enumeration.
        if (HIC compressor = ICOpen(ICTYPE_VIDEO, entry.fccHandler, ICMODE_QUERY)) {
            ICGetInfo(compressor, &info, sizeof info);
            // With no output format given, the question is whether the compressor can take these
            // frames at all.
            accepts = ICCompressQuery(compressor, &frame, nullptr) == ICERR_OK;
            ICClose(compressor);
        }
        std::string description = Utf8(info.szDescription, 128);
        if (description.empty()) {
            description = Utf8(info.szName, 16);
        }
        // The code comes from the enumerated entry, not from the details the opened compressor
        // filled in, so it is the one the compressor was opened by.
        std::printf("%-6s %-8s %-9s %s\n", FourCCText(entry.fccHandler).c_str(),
                    (info.dwFlags & VIDCF_QUALITY) ? "yes" : "no", accepts ? "yes" : "no",
                    description.c_str());
    }
    return 0;
}

int SystemInformation() {
    std::string path;
    WriteSystemReport(nullptr, &path);
    std::error_code unreadable;
    // Success is judged by the file being there. The path is printed alone on standard output, so
    // a script can take it as it is.
    if (path.empty() || !std::filesystem::exists(path, unreadable)) {
        std::fprintf(stderr, "kinoloom: the system report could not be written to %s\n",
                     path.c_str());
        return ExitFailed;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace

// Words are compared exactly, case included, and only the first one counts. A new command must be
// added both here and in RunCommandLine; one known only here would print the help.
bool IsCommandLineInvocation(int argc, char** argv) {
    if (argc < 2) {
        return false;
    }
    const std::string command = argv[1];
    return command == "convert" || command == "analyze" || command == "codecs" ||
           command == "sysinfo" || command == "--version" || command == "--help" ||
           command == "-h" || command == "help";
}

int RunCommandLine(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // Skips the program name and the command; with no command the range is empty.
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : 1), argv + argc);
    if (command == "convert") {
        return Convert(args);
    }
    if (command == "analyze") {
        return RunAnalyzeCommand(args);
    }
    if (command == "codecs") {
        return Codecs(args);
    }
    if (command == "sysinfo") {
        return args.empty() ? SystemInformation() : UsageError("sysinfo takes no options");
    }
    if (command == "--version") {
        VersionInfo version;
        std::string value;
        version.GetValue("FileVersion", value);
        std::printf("Kinoloom %s\n", value.c_str());
        return 0;
    }
    // The help words end here, and so does any word not handled above, with exit status 0.
    std::fputs(Usage().c_str(), stdout);
    return 0;
}
