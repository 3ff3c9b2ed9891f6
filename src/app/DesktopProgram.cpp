// Placeholder until the main window lands; replaced by the desktop program.
#include "app/DesktopProgram.h"

#include <cstdio>

int RunDesktopProgram(int, char**) {
    std::fprintf(stderr, "kinoloom: the desktop program is not built yet\n");
    return 0;
}
