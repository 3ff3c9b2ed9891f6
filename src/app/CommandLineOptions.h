// The options of the command-line commands, parsed with Qt's parser against the settings
// table: each option of a table row becomes a per-run override of its key, checked against
// the row's range or words before anything runs. `convert` and `analyze` share it.
#pragma once

#include "settings/Config.h"

#include <map>
#include <string>
#include <vector>

// An option that is no setting (--settings FILE).
struct ExtraOption {
    const char* name;      // without the dashes
    const char* valueName; // nullptr: a switch
    const char* help;
};

struct ParsedOptions {
    bool helpAsked = false;                       // -h or --help
    std::string error;                            // not empty: refuse (exit status 2)
    std::vector<std::string> arguments;           // the positional ones, "--" included
    std::map<std::string, std::string> overrides; // "Config/FramesPerSec" -> "12"
    std::map<std::string, std::string> extras;    // extra option -> value ("1" for a switch)
};

// `args` are the words after the command. Options are the rows of `accepted` that have
// one, plus `extras`; "--" ends the options.
ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::vector<const ConfigKey*>& accepted,
                           const std::vector<ExtraOption>& extras = {});

// The --help lines of those options, each "  --name VALUE" padded to 22 columns, then its
// text with the row's range and default filled in.
std::string OptionsHelp(const std::vector<const ConfigKey*>& accepted,
                        const std::vector<ExtraOption>& extras = {});

// The override name of a row: "Config/FramesPerSec", "Run/Jobs".
std::string OverrideName(const ConfigKey& key);
