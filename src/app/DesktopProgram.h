#pragma once

// The desktop program: program entry checks, the single-instance rule, the main window.
// Returns the process's exit code (0).
int RunDesktopProgram(int argc, char** argv);
