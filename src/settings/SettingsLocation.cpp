#include "settings/SettingsLocation.h"

#include "platform/files/ExecutablePath.h"
#include "settings/ProgramFilePlacement.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid())) {
            home = entry->pw_dir ? entry->pw_dir : "";
        }
    }
    return home;
}

PlacementFacts actualFacts(const std::string& executablePath) {
    PlacementFacts facts;
    facts.folderWritable = ::access(ExecutableFolder(executablePath).c_str(), W_OK) == 0;
    if (!facts.folderWritable) {
        facts.configHome = environment("XDG_CONFIG_HOME");
        facts.stateHome = environment("XDG_STATE_HOME");
        facts.home = homeFolder();
    }
    return facts;
}

// mkdir -p of the folder part of `path`; failures show later as a failed write.
void createFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return;
    }
    const std::string folder = path.substr(0, slash);
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string step = folder.substr(0, at);
        if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
        if (at == std::string::npos) {
            return;
        }
    }
}

std::string place(const std::string& fileName, ProgramFileKind kind) {
    const std::string executable = GetModuleFileName();
    const PlacementFacts facts = actualFacts(executable);
    std::string path = PlaceProgramFile(executable, fileName, kind, facts);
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
