// Program entry: the command-line commands run without a display; everything else is the
// desktop program.
#include "app/CommandLine.h"
#include "app/DesktopProgram.h"
#include "platform/avifile/FileSizeLimit.h"
#include "platform/files/ExecutablePath.h"
#include "platform/vcm/libav/BuiltInCompressors.h"
#include "platform/vcm/libav/ConfigureDialog.h"

int main(int argc, char** argv) {
    IgnoreFileSizeLimitSignal();
    // The libavcodec module lies beside the program, wherever it was started from.
    RegisterProgramCompressors(SplitPath(GetModuleFileName()).directory,
                               &ShowLibavConfigureDialog);
    if (IsCommandLineInvocation(argc, argv)) {
        return RunCommandLine(argc, argv);
    }
    return RunDesktopProgram(argc, argv);
}
