// Where a file of the program goes, decided from facts passed in, so the rule can be
// checked without an installed copy.
//
// Beside the executable when its folder can be written. Otherwise settings go to
// <config home>/kinoloom/ and the log and system report to <state home>/kinoloom/, where
// the config home is $XDG_CONFIG_HOME (when set to an absolute path) or ~/.config, and
// the state home $XDG_STATE_HOME or ~/.local/state. Without any home folder the file stays
// beside the executable (a write there then fails, silently).
#pragma once

#include <string>

// The executable's path with its extension replaced: "a.b.exe" with "ini" gives "a.b.ini";
// the point is not doubled for ".ini"; a name without extension gets ".ini" appended.
std::string PathWithExtension(const std::string& executablePath, const std::string& extension);

enum class ProgramFileKind { Settings, State };

struct PlacementFacts {
    bool folderWritable = true; // the executable's folder can be written by the user
    std::string configHome;     // $XDG_CONFIG_HOME, empty when unset
    std::string stateHome;      // $XDG_STATE_HOME, empty when unset
    std::string home;           // the user's home folder
};

// `fileName` is the name without folder, e.g. "kinoloom.ini" or "CrashInfo.txt".
std::string PlaceProgramFile(const std::string& executablePath, const std::string& fileName,
                             ProgramFileKind kind, const PlacementFacts& facts);

// The folder that holds the executable ("./" when the path has none).
std::string ExecutableFolder(const std::string& executablePath);
