// The system's folders.
#include "platform/sysinfo/SystemInfo.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

std::string GetWindowsDirectory() {
    // The installed system lives under /usr (Debian has merged / into /usr).
    return "/usr";
}

std::string GetSystemDirectory() {
    // Where the system's own libraries are: the folder the C library was loaded from.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&std::fopen), &info) != 0 && info.dli_fname != nullptr) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved) != nullptr) {
            std::string path = resolved;
            size_t slash = path.rfind('/');
            if (slash != std::string::npos && slash > 0) {
                return path.substr(0, slash);
            }
        }
    }
    return "/usr/lib";
}

std::string GetTempPath() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string path =
        fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
    if (path.back() != '/') {
        path += '/';
    }
    return path;
}
