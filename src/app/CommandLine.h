// The command-line mode of the program: convert, codecs, sysinfo, --version, --help. It
// runs without a display and creates no QApplication.
#pragma once

// True when the arguments name a command of the command-line mode; anything else goes to
// the desktop program.
bool IsCommandLineInvocation(int argc, char** argv);

// Runs the command; returns the process's exit status.
int RunCommandLine(int argc, char** argv);
