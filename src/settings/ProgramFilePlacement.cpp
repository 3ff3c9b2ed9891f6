/*
 * Works out a file's full path from the executable's path and the facts it is given.
 * PlaceProgramFile() tries the executable's folder, then the base folder for the kind of file, and
 * an empty result from baseFolder() sends it back to the first.
 */
#include "settings/ProgramFilePlacement.h"

#include "platform/files/ExecutablePath.h"

namespace {

// An XDG base folder: the variable when it is an absolute path (relative ones are
// ignored, as the base-directory rules say), else the default under the home folder.
std::string baseFolder(const std::string& variable, const std::string& home,
                       const char* underHome) {
    if (!variable.empty() && variable.front() == '/') {
        return variable;
    }
    if (home.empty()) {
        // Empty tells PlaceProgramFile() that there is no base; joining on would give "/.config"
        // at the root.
        return std::string();
    }
    return home + "/" + underHome;
}

// Makes "/data/cfg" and "/data/cfg/" give the same path. An empty folder stays empty instead of
// becoming "/".
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

} // namespace

std::string PathWithExtension(const std::string& executablePath, const std::string& extension) {
    PathParts parts = SplitPath(executablePath);
    parts.extension = extension;
    return MakePath(parts);
}

std::string ExecutableFolder(const std::string& executablePath) {
    const PathParts parts = SplitPath(executablePath);
    const std::string folder = parts.drive + parts.directory;
    return folder.empty() ? std::string("./") : folder;
}

std::string PlaceProgramFile(const std::string& executablePath, const std::string& fileName,
                             ProgramFileKind kind, const PlacementFacts& facts) {
    // The name is appended directly, so the folder has to bring its own closing slash.
    const std::string beside = ExecutableFolder(executablePath) + fileName;
    if (facts.folderWritable) {
        return beside;
    }
    const std::string base = kind == ProgramFileKind::Settings
                                 ? baseFolder(facts.configHome, facts.home, ".config")
                                 : baseFolder(facts.stateHome, facts.home, ".local/state");
    if (base.empty()) {
        return beside;
    }
    return withSlash(base) + "kinoloom/" + fileName;
}
