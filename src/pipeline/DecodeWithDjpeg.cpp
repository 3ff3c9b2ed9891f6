// The decoder as a child process: `djpeg -bmp -outfile BMP PICTURE` from an argument
// vector, so no name of a picture can add switches or commands.
//
// Choices here:
// - The bitmap goes to a private temporary file of ours, made new for each picture; djpeg
//   gets it as its descriptor 3 ("/dev/fd/3"), so it never opens a name someone could have
//   swapped for a link. Nothing but what this child wrote can be read back: a missing or
//   short bitmap is a failed picture.
// - A picture path that would begin with '-' (a picture in the current folder) is passed
//   as "./name", so the decoder cannot take it for a switch.
// - While the child runs, the stop token and the time limit are looked at every 50 ms; a
//   child that must go is ended with its process group (SIGTERM, then SIGKILL) and
//   waited for.
// - Exit 0 is a decoded picture, 2 (warnings, bitmap whole) is decided by the warnings,
//   anything else (a signal included) failed. djpeg prints only its first warning, so when
//   that one is "extraneous bytes", it is run once more with full tracing to see them all.
// - Read failures other than the end of the output are reported and retried at most
//   MaxReadFailures times in a row; then our end is closed, so a decoder still writing
//   ends on a broken pipe instead of blocking us both.
#include "diagnostics/ErrorReporting.h"
#include "pipeline/DecodeSteps.h"
#include "pipeline/DecoderOutput.h"
#include "platform/BitmapLayout.h"
#include "platform/jpeg/JpegDecoder.h"
#include "platform/process/ChildProcess.h"
#include "resources/FormatText.h"
#include "resources/Messages.h"

#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t ReadBufferSize = 4096;
constexpr int MaxReadFailures = 8;
constexpr int PollMilliseconds = 50;
constexpr int EndGraceMilliseconds = 500;
constexpr size_t TraceOutputLimit = 4 * 1024 * 1024;
constexpr uint64_t LargestBitmapFile = uint64_t{1} << 32;
constexpr const char* ChildBitmapName = "/dev/fd/3";
// What a child may take for a picture whose header we cannot read: it fails on it too.
constexpr uint64_t ChildRoom = 16u << 20;

// The reporter of the child's failed system calls, shown or silent as Verbose says.
ChildProcessReporter stepReporter(bool shown) {
    return [shown](ChildProcessStep step) {
        switch (step) {
        case ChildProcessStep::CreatePipe:
            ReportApiError("CreatePipe", shown);
            break;
        case ChildProcessStep::DuplicateHandle:
            ReportApiError("DuplicateHandle", shown);
            break;
        case ChildProcessStep::CloseHandle:
            ReportApiError("CloseHandle", shown);
            break;
        }
    };
}

std::string pictureArgument(const std::string& picturePath) {
    if (!picturePath.empty() && picturePath.front() == '-') {
        return "./" + picturePath;
    }
    return picturePath;
}

enum class ChildEnd { Exited, Stopped, TimedOut, NotStarted };

struct ChildRun {
    ChildEnd end = ChildEnd::Exited;
    ChildExit exit;
    int startError = 0;
};

// Runs one child to its end, its output into `output`, watching the stop token and the
// deadline.
ChildRun runChild(const std::vector<std::string>& arguments, int bitmapDescriptor,
                  DecoderOutput& output, Clock::time_point deadline, const std::stop_token& stop,
                  bool reportFailures) {
    const ChildProcessReporter reportStep = stepReporter(reportFailures);
    ChildRun run;
    ChildProcess child;
    if (!StartChildProcessWith(arguments, bitmapDescriptor, child, reportStep)) {
        run.startError = errno;
        run.end = ChildEnd::NotStarted;
        CloseChildProcess(child, reportStep);
        return run;
    }
    const auto mustEnd = [&]() -> bool {
        if (stop.stop_requested()) {
            run.end = ChildEnd::Stopped;
            return true;
        }
        if (Clock::now() >= deadline) {
            run.end = ChildEnd::TimedOut;
            return true;
        }
        return false;
    };

    char buffer[ReadBufferSize];
    int failures = 0;
    bool ending = false;
    for (;;) {
        const ChildReadResult read =
            ReadChildOutputWithin(child, buffer, sizeof buffer, PollMilliseconds);
        if (read.status == ChildRead::Ended) {
            break;
        }
        if (read.status == ChildRead::Data) {
            failures = 0;
            output.Append(buffer, read.count);
        } else if (read.status == ChildRead::Failed) {
            errno = read.error;
            ReportApiError("ReadFile", reportFailures);
            if (++failures >= MaxReadFailures) {
                CloseChildProcess(child, reportStep);
                break;
            }
        }
        if (mustEnd()) {
            ending = true;
            break;
        }
    }
    // The output has closed (or we gave up on it); the child may still be running.
    while (!ending && !ChildProcessEnded(child, run.exit, PollMilliseconds)) {
        if (child.pid <= 0) {
            break; // nothing left to wait for
        }
        ending = mustEnd();
    }
    if (ending) {
        EndChildProcess(child, EndGraceMilliseconds, run.exit);
    }
    CloseChildProcess(child, reportStep);
    return run;
}

// djpeg printed only its first warning; the rest decide whether the picture is whole.
bool everyWarningIsExtraneous(const std::string& trace) {
    bool any = false;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos) {
            end = trace.size();
        }
        switch (ClassifyJpegMessage(std::string_view(trace).substr(start, end - start))) {
        case JpegMessageKind::ExtraneousData:
            any = true;
            break;
        case JpegMessageKind::OtherWarning:
        case JpegMessageKind::Error:
            return false;
        case JpegMessageKind::Other:
            break;
        }
        start = end + 1;
    }
    return any;
}

bool firstWarningIsExtraneous(const std::string& output) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        const JpegMessageKind kind =
            ClassifyJpegMessage(std::string_view(output).substr(start, end - start));
        if (kind != JpegMessageKind::Other) {
            return kind == JpegMessageKind::ExtraneousData;
        }
        start = end + 1;
    }
    return false;
}

// What the child said, without the line-erase its progress monitor (on for -maxscans)
// prints when it ends.
std::string wordsOf(const DecoderOutput& output) {
    static constexpr std::string_view Erase = "\r                \r";
    std::string text = output.Text();
    for (size_t at = text.find(Erase); at != std::string::npos; at = text.find(Erase, at)) {
        text.erase(at, Erase.size());
    }
    return text;
}

} // namespace

StoredDecode DecodeStoredWithDjpeg(const std::string& picturePath, const JpegHeaderReading& reading,
                                   const DecodeOptions& options, std::stop_token stop,
                                   const StoredScale& scale, const ReserveBytes& reserve) {
    const unsigned eighths = scale.eighths;
    StoredDecode stored;
    stored.failure = DecodeFailure::Corrupt;
    const std::string decoder = options.djpegPath.empty() ? DecoderPath() : options.djpegPath;

    // The header as the child's libjpeg reads it. One it cannot read is left to the child
    // to fail in its own words, held to the least memory.
    const JpegHeader& header = reading.header;
    // The child's rows at its scale; the header was read at the full size, whose libjpeg
    // buffers are the larger.
    const uint32_t outputWidth = JpegScaledSide(header.info.width, eighths);
    const uint32_t outputHeight = JpegScaledSide(header.info.height, eighths);
    stored.infoRead = reading.ok;
    stored.info = header.info;
    uint64_t childBytes = ChildRoom;
    if (reading.ok) {
        if (header.info.storedSize < header.fewestFileBytes) {
            stored.output = TooSmallForItsBlocksMessage(header.info.storedSize, header) + "\n";
            return stored;
        }
        // The child keeps its own whole frame for the bitmap it writes bottom-up.
        childBytes = header.libraryBytes + FrameBytes(outputWidth, outputHeight);
    }
    DecodeNeed need;
    need.fileBytes = options.keepJpegBytes ? header.info.storedSize : 0;
    need.decoderBytes = childBytes;
    // The bitmap read back, and what it is made into.
    const bool turned = options.followOrientation && header.info.orientation >= 2;
    need.frameBytes = scale.fittedFrameBytes > 0
                          ? FrameBytes(outputWidth, outputHeight) + scale.fittedFrameBytes
                          : PictureFrameBytes(outputWidth, outputHeight, turned);
    const Admission admission = AdmitPicture(header.info, need, options, reserve);
    if (admission.result != DecodeResult::Decoded) {
        stored.result = admission.result;
        stored.failure = admission.failure;
        stored.output = admission.output;
        return stored;
    }
    const JpegInfo& info = header.info;

    TemporaryFile bitmap =
        TemporaryFile::Create(options.temporaryFolder, TemporaryBitmapStem, TemporaryBitmapSuffix);
    if (!bitmap.valid()) {
        stored.failure = DecodeFailure::TemporaryFile;
        stored.reason = FormatText("Cannot create a temporary file in %s: %s",
                                   options.temporaryFolder.c_str(), std::strerror(bitmap.error()));
        return stored;
    }

    // -rgb only for one-channel pictures: djpeg refuses it for CMYK and YCCK ones.
    // The child is held to what was reserved for it (djpeg counts -maxmemory in thousands
    // of bytes), and to libjpeg-turbo's scan limit.
    std::vector<std::string> arguments{decoder,
                                       "-maxscans",
                                       std::to_string(MostJpegScans),
                                       "-maxmemory",
                                       std::to_string((childBytes + 999) / 1000)};
    if (info.components == 1) {
        arguments.push_back("-rgb");
    }
    if (eighths >= 1 && eighths < 8) {
        arguments.insert(arguments.end(), {"-scale", std::to_string(eighths) + "/8"});
    }
    if (options.replicateChroma) {
        arguments.push_back("-nosmooth");
    }
    arguments.insert(arguments.end(),
                     {"-bmp", "-outfile", ChildBitmapName, pictureArgument(picturePath)});

    const int limit = options.timeLimitSeconds > 0 ? options.timeLimitSeconds : 1;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limit);
    DecoderOutput output(DecoderOutputLimit);
    ChildRun run = runChild(arguments, bitmap.descriptor(), output, deadline, stop,
                            options.reportSystemFailures);

    bool warned = false;
    if (run.end == ChildEnd::Exited && run.exit.exited && run.exit.exitCode == 2 &&
        options.keepWarnedPictures && firstWarningIsExtraneous(wordsOf(output))) {
        // Once more with every message; the bitmap is written again, the same.
        std::vector<std::string> traced = arguments;
        traced.insert(traced.begin() + 1, {"-verbose", "-verbose", "-verbose"});
        DecoderOutput trace(TraceOutputLimit);
        if (bitmap.Truncate()) {
            run = runChild(traced, bitmap.descriptor(), trace, deadline, stop,
                           options.reportSystemFailures);
            warned = run.end == ChildEnd::Exited && run.exit.exited && run.exit.exitCode == 2 &&
                     trace.cutBytes() == 0 && everyWarningIsExtraneous(wordsOf(trace));
        }
    }

    switch (run.end) {
    case ChildEnd::NotStarted:
        stored.failure = DecodeFailure::DecoderNotStarted;
        stored.reason = messages::DecoderStartFailure(decoder);
        stored.output = wordsOf(output);
        return stored;
    case ChildEnd::Stopped:
        stored.result = DecodeResult::Stopped;
        stored.failure = DecodeFailure::None;
        stored.output = wordsOf(output);
        return stored;
    case ChildEnd::TimedOut:
        stored.failure = DecodeFailure::TimedOut;
        output.Append(TimeLimitLine(limit));
        stored.output = wordsOf(output);
        stored.reason = TimeLimitReason(limit, picturePath);
        return stored;
    case ChildEnd::Exited:
        break;
    }
    stored.output = wordsOf(output);
    const bool clean = run.exit.exited && run.exit.exitCode == 0;
    if (!clean && !warned) {
        return stored;
    }

    std::vector<uint8_t> bytes;
    if (!bitmap.ReadAll(bytes, LargestBitmapFile)) {
        stored.failure = DecodeFailure::TemporaryFile;
        return stored;
    }
    stored.frame = LoadFrameBitmap(std::span<const BYTE>(bytes));
    if (stored.frame.empty()) {
        stored.failure = DecodeFailure::NoBitmap;
        return stored;
    }
    stored.result = warned ? DecodeResult::DecodedWithWarning : DecodeResult::Decoded;
    stored.failure = DecodeFailure::None;
    if (options.keepBitmapFile) {
        stored.bitmapFile = std::move(bitmap);
    }
    return stored;
}
