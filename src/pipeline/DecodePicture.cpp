// Runs the decoder as a child process: `decoder -bmp -outfile BMP PICTURE`, from an argument
// vector, so no name of a picture can add switches or commands. Debian's djpeg takes the
// output file only through -outfile.
//
// Choices here:
// - A picture path that would begin with '-' (a picture in the current folder) is passed
//   as "./name", so the decoder cannot take it for a switch.
// - A folder ending in '\' is taken as ending in a separator, as the directory search does.
// - Read failures other than the end of the output are reported and retried at most
//   MaxReadFailures times in a row; then our end is closed, so a decoder still writing
//   ends on a broken pipe instead of blocking us both.
// - A decoder killed by a signal has failed, like one that exits with a code other than 0.
// - The exit code counts as it is: djpeg's 2 (warnings, BMP complete) is a failure too.
#include "pipeline/DecodePicture.h"

#include "diagnostics/ErrorReporting.h"
#include "pipeline/RunLog.h"
#include "pipeline/RunWindow.h"
#include "platform/files/ExecutablePath.h"
#include "platform/process/ChildProcess.h"
#include "platform/ui/MessageBox.h"
#include "resources/FormatText.h"
#include "resources/StringTable.h"

#include <vector>

std::atomic<bool> DecoderStartFailureShown{false};

namespace {

constexpr unsigned ConversionFailureString = 13;
constexpr unsigned StartFailureString = 14;
constexpr size_t ReadBufferSize = 1024;
constexpr int MaxReadFailures = 8;

std::string picturePath(const std::string& folder, const std::string& fileName) {
    std::string path = folder;
    if (!path.empty() && path.back() == '\\') {
        path.back() = '/';
    }
    path += fileName;
    if (!path.empty() && path.front() == '-') {
        path.insert(0, "./");
    }
    return path;
}

void reportStep(ChildProcessStep step) {
    switch (step) {
    case ChildProcessStep::CreatePipe:
        ReportApiError("CreatePipe");
        break;
    case ChildProcessStep::DuplicateHandle:
        ReportApiError("DuplicateHandle");
        break;
    case ChildProcessStep::CloseHandle:
        ReportApiError("CloseHandle");
        break;
    }
}

// Copies everything the decoder prints into the log (or nowhere) until it closes its end.
void drainOutput(ChildProcess& child, RunLog* log) {
    char buffer[ReadBufferSize];
    int failures = 0;
    for (;;) {
        const ptrdiff_t count = ReadChildOutput(child, buffer, sizeof(buffer));
        if (count == 0) {
            return;
        }
        if (count < 0) {
            ReportApiError("ReadFile");
            if (++failures >= MaxReadFailures) {
                CloseChildProcess(child, reportStep);
                return;
            }
            continue;
        }
        failures = 0;
        WriteRunLog(log, buffer, static_cast<size_t>(count));
    }
}

} // namespace

std::string DecoderPath() {
    PathParts parts = SplitPath(GetModuleFileName());
    parts.baseName = "djpeg";
    parts.extension = ExecutableSuffix;
    return MakePath(parts);
}

int DecodePicture(RunWindow& window, const std::string& folder, const std::string& fileName,
                  const std::string& bmpPath, RunLog* log) {
    return DecodePictureWith(DecoderPath(), window, folder, fileName, bmpPath, log);
}

int DecodePictureWith(const std::string& decoderPath, RunWindow& window, const std::string& folder,
                      const std::string& fileName, const std::string& bmpPath, RunLog* log) {
    const std::vector<std::string> arguments{decoderPath, "-bmp", "-outfile", bmpPath,
                                             picturePath(folder, fileName)};
    WriteRunLog(log, fileName + "\r\n");

    int result = 0;
    std::string failure;
    ChildProcess child;
    if (StartChildProcess(arguments, child, reportStep)) {
        drainOutput(child, log);
        ChildExit exit;
        if (!WaitChildProcess(child, exit)) {
            result = 1; // the exit code cannot be had: taken as success
        } else if (exit.exited && exit.exitCode == 0) {
            result = 1;
        } else {
            failure = FormatText(LoadString(ConversionFailureString).c_str(), folder.c_str(),
                                 fileName.c_str());
        }
    } else {
        failure = FormatText(LoadString(StartFailureString).c_str(), decoderPath.c_str());
        if (!DecoderStartFailureShown.exchange(true)) {
            ShowMessageBox(failure, nullptr, MB_ICONHAND);
        }
    }
    CloseChildProcess(child, reportStep);

    if (result == 0) {
        window.SetStatusLine(failure);
    }
    return result;
}
