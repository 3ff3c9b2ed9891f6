// `kinoloom analyze PICTURE_DIR`: what each Difference would do to a folder, as a table,
// a summary per threshold and, with --plot, a chart saved as a PNG file. Needs no display.
#pragma once

#include <string>
#include <vector>

// The arguments after "analyze"; returns the process's exit status (0 analysed, 1 not,
// 2 a wrong command line).
int RunAnalyzeCommand(const std::vector<std::string>& args);

// The lines `kinoloom --help` shows for the command.
extern const char* const AnalyzeUsage;
