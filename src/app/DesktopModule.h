// The desktop program (the windows, the dialogs and the charts, on Qt Widgets, Gui, Charts
// and Network) is the module kinoloom-desktop.so beside the program, loaded when the
// desktop starts or a plot is drawn; the command-line program links Qt Core alone. The
// module is made with the program and binds to the program's own code.
#pragma once

#include "pipeline/Analysis.h"

#include <string>

struct DesktopEntries {
    // The desktop program; returns the process's exit code.
    int (*runDesktopProgram)(int argc, char** argv);
    // Draws the differences with the threshold into a PNG file without any window; false
    // when the file could not be written.
    bool (*saveDifferencePlot)(const DifferenceAnalysis& analysis, const std::string& path);
};

inline constexpr const char* kDesktopModuleFile = "kinoloom-desktop.so";
inline constexpr const char* kDesktopModuleEntry = "KinoloomDesktopEntries";
inline constexpr unsigned kDesktopModuleInterface = 1;

// The module's one export: its entries, or null when `interface` is not its own.
using DesktopModuleEntryFunction = const DesktopEntries*(unsigned interface);

// The module's entries, loaded from the program's folder the first time; null, after one
// line on standard error, when it is missing or broken.
const DesktopEntries* LoadDesktopModule();
