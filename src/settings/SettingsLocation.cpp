/*
 * Collects what the placement rule needs from the running system and returns ready paths. Each
 * public path function names a file and its kind; place() finds the executable, gathers the facts,
 * asks PlaceProgramFile() and prepares the folder.
 */
#include "settings/SettingsLocation.h"

#include "platform/files/ExecutablePath.h"
#include "platform/files/UserFolders.h"
#include "settings/ProgramFilePlacement.h"

#include <cstdlib>

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty variables look alike from here on.
    return value ? value : "";
}

PlacementFacts actualFacts(const std::string& executablePath) {
    PlacementFacts facts;
    facts.folderWritable = FolderWritable(ExecutableFolder(executablePath));
    // The rule looks at the other facts only when the executable's folder cannot be written, so
    // they stay empty otherwise.
    if (!facts.folderWritable) {
        facts.configHome = environment("XDG_CONFIG_HOME");
        facts.stateHome = environment("XDG_STATE_HOME");
        facts.home = UserHomeFolder();
    }
    return facts;
}

// The folder part of `path`, made when missing; failures show later as a failed write.
void createFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A bare name or a file directly under the root has no folder to make.
    if (slash == std::string::npos || slash == 0) {
        return;
    }
    CreatePrivateFolders(path.substr(0, slash));
}

std::string place(const std::string& fileName, ProgramFileKind kind) {
    const std::string executable = GetModuleFileName();
    const PlacementFacts facts = actualFacts(executable);
    std::string path = PlaceProgramFile(executable, fileName, kind, facts);
    // Asking for a path can therefore create folders on disk, and it must happen before the caller
    // opens the file.
    if (!facts.folderWritable) {
        createFolderOf(path);
    }
    return path;
}

std::string executableBaseName() {
    return SplitPath(GetModuleFileName()).baseName;
}

} // namespace

std::string ExecutablePathWithExtension(const std::string& extension) {
    return PathWithExtension(GetModuleFileName(), extension);
}

std::string SettingsFilePath() {
    return place(executableBaseName() + ".ini", ProgramFileKind::Settings);
}

std::string RunLogPath() {
    return place(executableBaseName() + ".log", ProgramFileKind::State);
}

std::string SystemReportPath() {
    return place("CrashInfo.txt", ProgramFileKind::State);
}
