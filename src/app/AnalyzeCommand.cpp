/*
 * Measures the JPEG pictures of a folder against each other and prints what each threshold would
 * keep, with a chart on request. RunAnalyzeCommand turns the words after the command into setting
 * overrides, reads the folder and its picture names through ReadAnalysisInput, and leaves the
 * measuring to a worker thread. The calling thread meanwhile waits for stop signals, and it reads
 * the result only after joining the worker. Tables go to standard output and messages to standard
 * error, so the output can be piped. A processor fault does not come back to this flow: its
 * handler ends the process.
 */
#include "app/AnalyzeCommand.h"

#include "app/CommandLineOptions.h"
#include "app/DesktopModule.h"
#include "diagnostics/SystemReport.h"
#include "pipeline/Analysis.h"
#include "pipeline/AnalysisSetup.h"
#include "platform/faults/EndProgram.h"
#include "platform/faults/FaultGuard.h"
#include "platform/process/StopSignals.h"
#include "resources/Messages.h"
#include "settings/Config.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <thread>

namespace {

// These values are also spelled out in the help text below, and the two must agree.
constexpr int ExitAnalysed = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

int UsageError(const std::string& message) {
    std::fprintf(stderr, "kinoloom: %s\n(kinoloom --help lists the commands and options)\n",
                 message.c_str());
    return ExitUsage;
}

// A processor fault while decoding (a hostile picture can make the decoder fault) is
// reported as a run reports one, and the program ends: the faulting thread is parked with
// whatever it was using.
void ReportFaultAndEnd(const EXCEPTION_RECORD& record) {
    WriteSystemReport(&record, nullptr);
    const auto address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
    std::fprintf(stderr, "%s\nkinoloom: a processor fault ended the analysis\n",
                 messages::ProcessorFault(static_cast<unsigned>(record.ExceptionCode), address)
                     .c_str());
    EndProgramNow(ExitFailed);
}

// The options that change what is measured mean what they mean for convert.
std::vector<const ConfigKey*> AnalyzeOptions() {
    // The same list feeds the parser and the help text, so an option cannot be accepted without
    // being described. An option missing here is unknown to analyze even if convert takes it.
    return {&Config::JPGSuffix,         &Config::JPGSortOrder,
            &Config::StandardDeviation, &Config::MaxFiles,
            &Config::Decoder,           &Config::DecoderTimeLimit,
            &Config::FollowOrientation, &Config::KeepWarnedPictures,
            &Config::ExpandGrayscale,   &Config::VideoSize,
            &Config::OtherSizes,        &Config::FitMode,
            &Config::MemoryLimit,       &RunOption::Jobs};
}

// Their values arrive in parsed.extras under these names, not among the setting overrides, and
// RunAnalyzeCommand looks them up by the same strings.
const std::vector<ExtraOption> AnalyzeExtras = {
    {"plot", "FILE.png", "draw the differences with the threshold into FILE.png"},
    {"settings", "FILE", "read the settings from FILE instead"},
};

// The switch has no default, so a compiler that checks switches can point out a verdict without a
// text.
const char* VerdictText(PictureVerdict verdict) {
    switch (verdict) {
    case PictureVerdict::Kept:
        return "kept";
    case PictureVerdict::LeftOut:
        return "left out";
    case PictureVerdict::OtherSize:
        return "another size";
    case PictureVerdict::Failed:
        return "failed";
    }
    return "";
}

// A missing difference shows as a dash, to keep it apart from a measured 0.00; 3.14159 becomes
// "3.14".
std::string Number(const std::optional<double>& value) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *value);
    return text;
}

void PrintAnalysis(const DifferenceAnalysis& analysis) {
    // The column starts at the length of its heading and grows to the longest name:
    // "holiday-001.jpg" makes it 15. Lengths are in bytes, which is also how printf pads.
    size_t width = 7; // "Picture"
    for (const PictureDifference& picture : analysis.pictures) {
        width = std::max(width, picture.name.size());
    }
    // The last heading carries the threshold the verdicts were reached with, for example "At 20".
    const std::string atThreshold = "At " + std::to_string(analysis.threshold);
    std::printf("%-*s  %10s  %12s  %s\n", static_cast<int>(width), "Picture", "Difference",
                "To last kept", atThreshold.c_str());
    for (const PictureDifference& picture : analysis.pictures) {
        std::printf("%-*s  %10s  %12s  %s\n", static_cast<int>(width), picture.name.c_str(),
                    Number(picture.toPrevious).c_str(), Number(picture.toLastKept).c_str(),
                    VerdictText(picture.verdict));
    }
    std::printf("\n");
    for (const ThresholdCount& count : analysis.counts) {
        std::printf("Difference %3d keeps %d frames\n", count.threshold, count.framesKept);
    }
    std::printf("\n%s: %zu pictures, %d frames kept, %d left out, %d of another size, %d "
                "failed at Difference %d\n",
                analysis.stopped ? "Stopped" : "Analysed", analysis.pictures.size(),
                analysis.framesKept, analysis.leftOut, analysis.otherSize, analysis.failed,
                analysis.threshold);
}

// Charts are drawn by the desktop module: a plot is the one command-line use of it.
bool SavePlot(const DifferenceAnalysis& analysis, const std::string& path) {
    // Without the desktop module this is simply false, which the caller reports as a plot that
    // could not be written.
    const DesktopEntries* desktop = LoadDesktopModule();
    return desktop != nullptr && desktop->saveDifferencePlot(analysis, path);
}

} // namespace

const char* const AnalyzeUsage =
    "  kinoloom analyze [options] [--] [PICTURE_DIR]\n"
    "                                what each Difference would leave out, picture by\n"
    "                                picture, without making a video\n";

// Mistakes in the command line return 2 before any setting or picture is read; whatever goes wrong
// later returns 1.
int RunAnalyzeCommand(const std::vector<std::string>& args) {
    ParsedOptions parsed = ParseOptions(args, AnalyzeOptions(), AnalyzeExtras);
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.helpAsked) {
        const std::string help =
            std::string("Usage:\n") + AnalyzeUsage +
            "\nEach picture is measured against the one before it and against the last frame\n"
            "kept at the Difference (--difference, else the settings'), as convert measures\n"
            "them; then, for the Differences 5, 10, ... 50, the frames each would keep.\n\n" +
            OptionsHelp(AnalyzeOptions(), AnalyzeExtras) +
            "\nExit status: 0 analysed, 1 not, 2 for a wrong command line.\n";
        std::fputs(help.c_str(), stdout);
        return ExitAnalysed;
    }
    if (parsed.arguments.size() > 1) {
        return UsageError("only one picture folder can be given (also '" + parsed.arguments[1] +
                          "')");
    }
    const std::string pictureDir = parsed.arguments.empty() ? "" : parsed.arguments[0];
    // The key is counted before it is read because operator[] would add an empty entry, and the
    // next test would then refuse a run without --plot.
    const std::string plotFile = parsed.extras.count("plot") ? parsed.extras["plot"] : "";
    if (parsed.extras.count("plot") && plotFile.empty()) {
        return UsageError("--plot needs a file name such as differences.png");
    }
    const std::string settingsFile =
        parsed.extras.count("settings") ? parsed.extras["settings"] : "";

    // An empty --settings value counts as not given and falls back to the default source.
    SettingsSource settings =
        settingsFile.empty() ? DefaultSettingsSource() : SettingsSource{settingsFile, {}, true};
    if (!pictureDir.empty()) {
        if (!QFileInfo(QString::fromStdString(pictureDir)).isDir()) {
            std::fprintf(stderr, "kinoloom: the picture folder %s does not exist\n",
                         pictureDir.c_str());
            return ExitFailed;
        }
        // The folder joins the overrides under its settings key, so it replaces JPGPath for this
        // run. This has to happen before the overrides are copied into the source below.
        parsed.overrides["Config/JPGPath"] = pictureDir;
    }
    settings.overrides = parsed.overrides;

    AnalysisInput input;
    const AnalysisInputResult read =
        ReadAnalysisInput(settings, QDir::tempPath().toStdString(), input);
    // Warnings are printed before the result is looked at, so they also appear when the input
    // turns out to be unusable.
    for (const std::string& warning : input.warnings) {
        std::fprintf(stderr, "kinoloom: %s\n", warning.c_str());
    }
    switch (read) {
    case AnalysisInputResult::Ready:
        break;
    case AnalysisInputResult::NoPictureFolder:
        std::fprintf(stderr, "kinoloom: no picture folder: give one (kinoloom analyze FOLDER) "
                             "or set JPGPath in the settings\n");
        return ExitFailed;
    case AnalysisInputResult::NoMemory:
        std::fprintf(stderr, "kinoloom: not enough memory for the picture list\n");
        return ExitFailed;
    case AnalysisInputResult::NoPictures:
        std::fprintf(stderr, "kinoloom: no pictures match in the picture folder %s\n",
                     input.folder.c_str());
        return ExitFailed;
    }

    // Ctrl-C and SIGTERM stop the analysis; what was measured by then is still shown.
    DifferenceAnalysis analysis;
    std::stop_source stop;
    StopSignalWatch stopSignals;
    // The worker uses the locals above by reference; they outlive it because the function does not
    // return before the join.
    std::thread worker([&] {
        FaultGuardScope guard(ReportFaultAndEnd); // with one job, pictures decode here
        analysis = AnalyzePictures(input.folder, input.names, input.threshold,
                                   RunFrameDecoder(input), input.jobs, nullptr,
                                   stop.get_token(), RunDecodeLimit(input.decode),
                                   ReportFaultAndEnd);
        // Done comes after the result is stored and ends the wait loop below; without it the main
        // thread would wait on after the last picture.
        stopSignals.Done();
    });
    // A stop signal does not leave the loop, it only asks the worker to finish. Further signals
    // find the stop already requested, so the message appears once.
    while (stopSignals.Wait() == StopSignalWatch::Event::Stop) {
        if (!stop.stop_requested()) {
            std::fputs("kinoloom: stopping the analysis\n", stderr);
        }
        stop.request_stop();
    }
    // The join makes the worker's writes to the analysis visible here; reading it earlier would be
    // a data race.
    worker.join();
    PrintAnalysis(analysis);
    // Flushed so that the table stands before the messages below when both streams go to the same
    // place.
    std::fflush(stdout);
    // A run without a single kept frame counts as failed and gets no plot, even though its table
    // was printed.
    if (analysis.framesKept == 0) {
        std::fprintf(stderr, "kinoloom: no picture could be decoded\n");
        return ExitFailed;
    }
    // A stopped analysis is plotted too, with what was measured. The table is already out, so a
    // failed plot costs only the exit status.
    if (!plotFile.empty() && !SavePlot(analysis, plotFile)) {
        std::fprintf(stderr, "kinoloom: the plot could not be written to %s\n", plotFile.c_str());
        return ExitFailed;
    }
    return ExitAnalysed;
}
