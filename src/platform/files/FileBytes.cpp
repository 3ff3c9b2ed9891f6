/*
 * Turns a path into bytes in memory, reporting system errors as errno values in the result. The
 * public functions differ only in the limit policy and buffer they hand to readPath, which opens
 * and closes the descriptor. In between, readOpen checks kind and size on that same descriptor, so
 * the file examined is the one read.
 */
#include "platform/files/FileBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A short read is no error: the loop goes on until `length` bytes or end of file, so true with
// `done` below `length` means the file ended early. On false, errno still holds read's error.
bool readUpTo(int fd, uint8_t* out, size_t length, size_t& done) {
    done = 0;
    while (done < length) {
        const ssize_t count = read(fd, out + done, length - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

FileBytes readOpen(int fd, uint64_t limit, bool refuseLarger, uint64_t& fileLength,
                   std::vector<uint8_t> recycled) {
    FileBytes result;
    result.bytes = std::move(recycled);
    // Keeps the capacity for reuse but drops the old content, so an early error return carries no
    // stale bytes.
    result.bytes.clear();
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        result.error = errno;
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = EISDIR;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = EINVAL;
        return result;
    }
    fileLength = static_cast<uint64_t>(info.st_size);
    if (refuseLarger && fileLength > limit) {
        result.error = EFBIG;
        return result;
    }
    // With a limit of 100, a 250-byte file gets here only when refuseLarger is false, and 100
    // bytes are wanted.
    const uint64_t wanted = fileLength < limit ? fileLength : limit;
    try {
        result.bytes.resize(static_cast<size_t>(wanted));
    } catch (const std::bad_alloc&) {
        result.error = ENOMEM;
        return result;
    }
    size_t done = 0;
    if (!readUpTo(fd, result.bytes.data(), result.bytes.size(), done)) {
        result.error = errno;
        result.bytes.clear();
        return result;
    }
    result.bytes.resize(done); // the file shrank while we read: what was there
    result.ok = true;
    return result;
}

FileBytes readPath(const std::string& path, uint64_t limit, bool refuseLarger,
                   uint64_t& fileLength, std::vector<uint8_t> recycled = {}) {
    // Stays 0 when open or fstat fails or the path is no regular file.
    fileLength = 0;
    // Non-blocking, so that a named pipe or a device under a picture's name cannot hold us
    // in open(); only regular files are read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        FileBytes result;
        result.error = errno;
        return result;
    }
    FileBytes result = readOpen(fd, limit, refuseLarger, fileLength, std::move(recycled));
    // The error code is already in `result`, so close cannot disturb it by changing errno.
    close(fd);
    return result;
}

} // namespace

FileBytes ReadFileBytes(const std::string& path, uint64_t limit) {
    uint64_t length = 0;
    return readPath(path, limit, true, length);
}

FileBytes ReadFileBytes(const std::string& path, uint64_t limit, std::vector<uint8_t> recycled) {
    uint64_t length = 0;
    return readPath(path, limit, true, length, std::move(recycled));
}

FileBytes ReadFileStart(const std::string& path, uint64_t count, uint64_t& fileLength) {
    return readPath(path, count, false, fileLength);
}
