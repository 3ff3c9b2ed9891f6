// Program entry: the command-line commands run without a display (and without the desktop
// libraries); everything else is the desktop program, a module loaded from the program's
// folder.
#include "app/CommandLine.h"
#include "app/DesktopModule.h"
#include "platform/avifile/FileSizeLimit.h"
#include "platform/files/ExecutablePath.h"
#include "platform/sysinfo/LargeBuffers.h"
#include "platform/vcm/libav/BuiltInCompressors.h"
#include "platform/videofile/libav/LibavVideoFiles.h"

int main(int argc, char** argv) {
    IgnoreFileSizeLimitSignal();
    MapLargeBuffersApart();
    // The libavcodec module lies beside the program, wherever it was started from.
    const std::string programFolder = SplitPath(GetModuleFileName()).directory;
    RegisterProgramCompressors(programFolder);
    // MP4 and Matroska come from the same module, loaded only when one is made.
    UseLibavVideoFilesFrom(programFolder);
    if (IsCommandLineInvocation(argc, argv)) {
        return RunCommandLine(argc, argv);
    }
    const DesktopEntries* desktop = LoadDesktopModule();
    return desktop ? desktop->runDesktopProgram(argc, argv) : 1;
}
