// The log of a run that could not start, when one was asked for (CreateLogFile or
// --log-file): whatever was known by then, so the log the user asked for is always there.
#pragma once

#include "pipeline/RunLog.h"
#include "settings/RunSettings.h"
#include "settings/SettingsSource.h"

#include <string>
#include <vector>

// Where the run's log goes: --log-file's path, else the usual place beside the program.
std::string RunLogPathFor(const RunSettings& choices);

// Writes the log at `path` afresh: the settings' warnings, `known` (what the run saw, as
// its log lines), and `why` on a line of its own. The log stays open for what follows.
RunLogFile WriteStartFailureLog(const std::string& path, const std::vector<SettingsWarning>& warnings,
                          const std::string& known, const std::string& why);

// For a run refused before it could begin (a picture folder that is missing or not set, a
// compressor that is not installed): the settings are read from `settings` as the run
// would read them, and the log is written when they ask for one.
void LogRunRefusedBeforeStart(const SettingsSource& settings, const std::string& why);
