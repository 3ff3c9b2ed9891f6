// Directory search over opendir/readdir.
//
// Choices for this platform:
// - "." and ".." are never returned: they are no pictures, and as dot names they would carry
//   the hidden attribute and no longer look like plain directories to the picture list.
// - Symbolic links are followed; an entry that is neither a regular file nor a directory
//   after that (a dangling link, a pipe, a socket, a device) is not returned, since reading
//   one as a picture could block or mislead the decoder.
// - Names and folders have no length limit of their own: whatever the file system holds is
//   listed.
// - Attributes: directory 0x10; read-only 0x01 when the user cannot write the entry or its
//   mode has no write bit at all (so a 0444 file counts as read-only even for root); hidden
//   0x02 for names starting with '.'; archive 0x20 for every regular file.
// - The created time is the birth time where the file system keeps one, else the mtime.
#include "platform/files/DirectorySearch.h"

#include "platform/files/FileTimes.h"
#include "platform/files/Wildcard.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool describe(int folderFd, const char* name, FolderEntry& entry) {
    struct statx info {};
    if (statx(folderFd, name, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        return false;
    }
    const bool isDirectory = S_ISDIR(info.stx_mode);
    if (!isDirectory && !S_ISREG(info.stx_mode)) {
        return false;
    }
    DWORD attributes = isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    const bool noWriteBits = (info.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noWriteBits || faccessat(folderFd, name, W_OK, 0) != 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (name[0] == '.') {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    const auto toFileTime = [](const struct statx_timestamp& t) {
        return UnixTimeToFileTime(t.tv_sec, t.tv_nsec);
    };
    entry.name = name;
    entry.attributes = attributes;
    entry.modified = toFileTime(info.stx_mtime);
    entry.accessed = toFileTime(info.stx_atime);
    entry.created = (info.stx_mask & STATX_BTIME) ? toFileTime(info.stx_btime) : entry.modified;
    entry.size = isDirectory ? 0 : info.stx_size;
    return true;
}

// The folder to open: a trailing separator of either kind ends it; "/" alone stays the
// root; nothing: the current one.
std::string folderToOpen(const std::string& folder) {
    if (folder.empty()) {
        return ".";
    }
    std::string path = folder;
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

} // namespace

std::vector<FolderEntry> SearchFolder(const std::string& folder,
                                      const std::vector<std::string>& patterns) {
    std::vector<FolderEntry> found;
    if (patterns.empty()) {
        return found;
    }
    DIR* directory = opendir(folderToOpen(folder).c_str()); // glibc opens it close-on-exec
    if (directory == nullptr) {
        return found;
    }
    const int folderFd = dirfd(directory);
    while (const dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        const bool matches = std::any_of(patterns.begin(), patterns.end(),
                                         [&](const std::string& p) { return MatchWildcard(p, name); });
        FolderEntry described;
        if (matches && describe(folderFd, name, described)) {
            found.push_back(std::move(described));
        }
    }
    closedir(directory);
    return found;
}
