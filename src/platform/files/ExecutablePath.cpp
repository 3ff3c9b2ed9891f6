/*
 * Finds the running program's path through the kernel's /proc/self/exe link, and cuts paths into
 * four parts that MakePath can join again.
 */
#include "platform/files/ExecutablePath.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

const char* const ExecutableSuffix = "";

std::string GetModuleFileName() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0) {
        return std::string();
    }
    // Kept whole: a cut path would put the settings, the log and the decoder somewhere else.
    return std::string(path, static_cast<size_t>(std::min<ssize_t>(length, PATH_MAX)));
}

// Works from front to back, so "C:\pics.old\a.tar.gz" becomes "C:", "\pics.old\", "a.tar" and
// ".gz".
PathParts SplitPath(const std::string& path) {
    PathParts parts;
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    const size_t separator = rest.find_last_of("\\/");
    if (separator != std::string::npos) {
        parts.directory = rest.substr(0, separator + 1);
        rest.erase(0, separator + 1);
    }
    // Searched after the folder has been cut off; otherwise the point in "pics.old/readme" would
    // start an extension.
    const size_t point = rest.rfind('.');
    if (point != std::string::npos) {
        parts.extension = rest.substr(point);
        rest.erase(point);
    }
    parts.baseName = rest;
    return parts;
}

std::string MakePath(const PathParts& parts) {
    std::string path = parts.drive + parts.directory;
    // A directory given without its closing separator gets '/', while an empty one gets none, so a
    // bare file name stays relative.
    if (!parts.directory.empty() && parts.directory.back() != '/' &&
        parts.directory.back() != '\\') {
        path += '/';
    }
    path += parts.baseName;
    if (!parts.extension.empty()) {
        if (parts.extension.front() != '.') {
            path += '.';
        }
        path += parts.extension;
    }
    return path;
}
