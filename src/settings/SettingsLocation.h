// Where the program's files lie: beside the executable, with its base name. When the
// executable's folder cannot be written by the user (an installed copy), the settings go
// to $XDG_CONFIG_HOME/kinoloom/ and the log and system report to $XDG_STATE_HOME/kinoloom/.
#pragma once

#include <string>

// The executable's full path with its extension replaced by `extension` ("ini", "log").
std::string ExecutablePathWithExtension(const std::string& extension);

std::string SettingsFilePath(); // <base>.ini
std::string RunLogPath();       // <base>.log
std::string SystemReportPath(); // CrashInfo.txt
