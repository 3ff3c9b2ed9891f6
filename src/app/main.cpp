// Program entry: the command-line commands run without a display; everything else is the
// desktop program.
#include "app/CommandLine.h"
#include "app/DesktopProgram.h"
#include "platform/avifile/FileSizeLimit.h"
#include "platform/vcm/libav/LibavCompressors.h"

int main(int argc, char** argv) {
    IgnoreFileSizeLimitSignal();
    RegisterLibavcodecCompressors();
    if (IsCommandLineInvocation(argc, argv)) {
        return RunCommandLine(argc, argv);
    }
    return RunDesktopProgram(argc, argv);
}
