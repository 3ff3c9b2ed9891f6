// The running executable's path and the platform's splitting of a path into drive,
// directory, base name and extension.
#pragma once

#include <string>

// Full path of the running executable, whole (a cut path would name another folder).
std::string GetModuleFileName();

struct PathParts {
    std::string drive;     // the first two characters when the second is ':'; else empty
    std::string directory; // up to and including the last '\' or '/'
    std::string baseName;  // the rest up to its last '.'
    std::string extension; // from that '.' to the end; empty without one
};

PathParts SplitPath(const std::string& path);
// drive + directory + baseName + '.' + extension (the point not doubled; none when empty).
std::string MakePath(const PathParts& parts);

// The suffix executables carry on this platform: empty here.
extern const char* const ExecutableSuffix;
