// Directory search over opendir/readdir.
//
// Choices for this platform:
// - "." and ".." are never returned: they are no pictures, and as dot names they would carry
//   the hidden attribute and no longer look like plain directories to the picture list.
// - Symbolic links are followed; an entry that is neither a regular file nor a directory
//   after that (a dangling link, a pipe, a socket, a device) is not returned, since reading
//   one as a picture could block or mislead the decoder.
// - Names of more than 259 bytes do not fit cFileName and are skipped.
// - Attributes: directory 0x10; read-only 0x01 when the user cannot write the entry or its
//   mode has no write bit at all (so a 0444 file counts as read-only even for root); hidden
//   0x02 for names starting with '.'; archive 0x20 for every regular file.
// - ftCreationTime is the birth time where the file system keeps one, else the mtime.
#include "platform/files/DirectorySearch.h"

#include "platform/files/FileTimes.h"
#include "platform/files/Wildcard.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct DirectorySearch {
    DIR* directory = nullptr;
    std::string pattern;
};

namespace {

constexpr size_t MaxNameLength = 259;

bool fillRecord(int folderFd, const char* name, WIN32_FIND_DATAA* data) {
    struct statx info {};
    if (statx(folderFd, name, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        return false;
    }
    const bool isDirectory = S_ISDIR(info.stx_mode);
    if (!isDirectory && !S_ISREG(info.stx_mode)) {
        return false;
    }
    std::memset(data, 0, sizeof(*data));

    DWORD attributes = isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    const bool noWriteBits = (info.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noWriteBits || faccessat(folderFd, name, W_OK, 0) != 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (name[0] == '.') {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    data->dwFileAttributes = attributes;

    const auto toFileTime = [](const struct statx_timestamp& t) {
        return UnixTimeToFileTime(t.tv_sec, t.tv_nsec);
    };
    data->ftLastWriteTime = toFileTime(info.stx_mtime);
    data->ftLastAccessTime = toFileTime(info.stx_atime);
    data->ftCreationTime =
        (info.stx_mask & STATX_BTIME) ? toFileTime(info.stx_btime) : data->ftLastWriteTime;

    const uint64_t size = isDirectory ? 0 : info.stx_size;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    std::memcpy(data->cFileName, name, std::strlen(name) + 1);
    return true;
}

// The next matching entry into `data`; false at the end of the folder.
bool nextMatch(DirectorySearch* search, WIN32_FIND_DATAA* data) {
    const int folderFd = dirfd(search->directory);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(search->directory);
        if (entry == nullptr) {
            if (errno == 0) {
                errno = ENOENT; // the platform's "no more files"
            }
            return false;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (std::strlen(name) > MaxNameLength || !MatchWildcard(search->pattern, name)) {
            continue;
        }
        if (fillRecord(folderFd, name, data)) {
            return true;
        }
    }
}

} // namespace

HANDLE_FIND FindFirstFileA(const std::string& searchString, WIN32_FIND_DATAA* data) {
    // The separator itself ends the folder; "/" alone stays the root; none: the current one.
    const size_t split = searchString.find_last_of("/\\");
    const bool hasFolder = split != std::string::npos;
    const std::string folder =
        hasFolder ? searchString.substr(0, split == 0 ? 1 : split) : std::string(1, '.');
    const std::string pattern = hasFolder ? searchString.substr(split + 1) : searchString;
    if (pattern.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    DIR* directory = opendir(folder.c_str()); // glibc opens it close-on-exec
    if (directory == nullptr) {
        return nullptr;
    }
    auto* search = new DirectorySearch{directory, pattern};
    if (!nextMatch(search, data)) {
        const int error = errno;
        FindClose(search);
        errno = error;
        return nullptr;
    }
    return search;
}

BOOL FindNextFileA(HANDLE_FIND search, WIN32_FIND_DATAA* data) {
    if (search == nullptr) {
        errno = EBADF;
        return FALSE;
    }
    return nextMatch(search, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE_FIND search) {
    if (search == nullptr) {
        errno = EBADF;
        return FALSE;
    }
    const int result = closedir(search->directory);
    delete search;
    return result == 0 ? TRUE : FALSE;
}
