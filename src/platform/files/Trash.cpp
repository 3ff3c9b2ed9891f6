#include "platform/files/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates each missing folder of an absolute path, like mkdir -p, with private modes.
bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) {
        return {};
    }
    return std::string(folder) + "/" + path;
}

// The Path= value: the path with every byte outside the unreserved set as %XX.
std::string EscapePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return escaped;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int DeleteInstead(const std::string& path) {
    return unlink(path.c_str()) == 0 ? 1 : 0;
}

} // namespace

std::string UserTrashFolder() {
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data = std::string(home) + "/.local/share";
    }
    // A relative data folder would put the trash wherever the program happens to run.
    if (data.empty() || data[0] != '/') {
        return {};
    }
    const std::string trash = data + "/Trash";
    if (!MakeFolders(trash + "/files") || !MakeFolders(trash + "/info")) {
        return {};
    }
    return trash;
}

int MoveFileToTrash(const std::string& path) {
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0) {
        return 0;
    }
    const std::string original = AbsolutePath(path);
    const std::string trash = UserTrashFolder();
    if (original.empty() || trash.empty()) {
        return DeleteInstead(path);
    }

    // Claim a free name by creating its info file exclusively, then move the file there.
    const std::string base = BaseName(original);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = attempt == 0 ? base : base + "." + std::to_string(attempt);
        const std::string infoPath = trash + "/info/" + name + ".trashinfo";
        const std::string target = trash + "/files/" + name;
        struct stat existing {};
        if (lstat(target.c_str(), &existing) == 0) {
            continue; // an orphan without its info file: never overwrite it
        }
        const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return DeleteInstead(path);
        }
        char when[32] = {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
        const std::string text =
            "[Trash Info]\nPath=" + EscapePath(original) + "\nDeletionDate=" + when + "\n";
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        if (written && rename(original.c_str(), target.c_str()) == 0) {
            return 1;
        }
        // Another file system than the trash's, or the info could not be written.
        unlink(infoPath.c_str());
        return DeleteInstead(path);
    }
    return DeleteInstead(path);
}
