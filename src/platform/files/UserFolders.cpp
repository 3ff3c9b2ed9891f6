/*
 * Asks the environment, the user database and the file system afresh on each call, keeping no
 * state between calls.
 */
#include "platform/files/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string UserHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid())) {
        return entry->pw_dir ? entry->pw_dir : "";
    }
    return "";
}

bool FolderWritable(const std::string& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

void CreatePrivateFolders(const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    // Searching from index 1 skips a root slash: "/a/b" makes "/a", then "/a/b", where npos takes
    // the whole string and ends the loop.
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
