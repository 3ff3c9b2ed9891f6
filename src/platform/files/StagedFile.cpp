/*
 * Writes a file under a hidden name and renames it into place once its content is complete. Create
 * comes first, then any number of Append and Truncate calls, then Publish or GiveUp. The
 * descriptor carries the state: while it is not negative, this object owns an open hidden file and
 * must remove it, and at -1 the writing calls answer EBADF. A failed Append or Truncate leaves the
 * hidden file open, so the caller may still cut it back or give it up.
 */
#include "platform/files/StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// "/a/b.png" becomes "/a/.b.png.XXXXXX" and "b.png" becomes ".b.png.XXXXXX"; staying in the same
// folder lets the final rename work without copying.
std::string HiddenNameBeside(const std::string& finalPath) {
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    return folder + "." + name + ".XXXXXX";
}

// The process's file-creation mask, read without changing it (umask() would, for every
// thread at once); 022 when the system does not say.
mode_t CurrentUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                break;
            }
        }
        std::fclose(status);
    }
    return static_cast<mode_t>(mask & 0777);
}

} // namespace

StagedFile::~StagedFile() {
    GiveUp();
}

// The source's descriptor becomes -1, so its destructor neither closes nor removes the file that
// now belongs here.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      temporaryPath_(std::move(other.temporaryPath_)), finalPath_(std::move(other.finalPath_)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        GiveUp();
        descriptor_ = std::exchange(other.descriptor_, -1);
        temporaryPath_ = std::move(other.temporaryPath_);
        finalPath_ = std::move(other.finalPath_);
    }
    return *this;
}

FileResult StagedFile::Create(const std::string& finalPath) {
    // An earlier file still being staged is removed first, or its descriptor and hidden name would
    // be lost.
    GiveUp();
    std::string pattern = HiddenNameBeside(finalPath);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp opens with O_CREAT | O_EXCL and mode 0600: an existing file or link of that
    // name makes it try another name, so nothing is ever written through a link.
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return {errno, "mkostemp"};
    }
    descriptor_ = descriptor;
    temporaryPath_ = name.data();
    finalPath_ = finalPath;
    return {};
}

// Continues after short writes and interruptions; on an error, part of the bytes may already be in
// the file.
FileResult StagedFile::Append(const void* bytes, size_t length) {
    if (descriptor_ < 0) {
        return {EBADF, "write"};
    }
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(descriptor_, at, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {errno, "write"};
        }
        at += written;
        length -= static_cast<size_t>(written);
    }
    return {};
}

FileResult StagedFile::Truncate(size_t length) {
    if (descriptor_ < 0) {
        return {EBADF, "ftruncate"};
    }
    const auto end = static_cast<off_t>(length);
    if (::ftruncate(descriptor_, end) != 0) {
        return {errno, "ftruncate"};
    }
    // ftruncate leaves the write position alone. After 100 bytes and a cut to 40, the next write
    // would otherwise land at 100 and leave 60 zero bytes between.
    if (::lseek(descriptor_, end, SEEK_SET) < 0) {
        return {errno, "lseek"};
    }
    return {};
}

FileResult StagedFile::Publish() {
    if (descriptor_ < 0) {
        return {EBADF, "close"};
    }
    // Hidden while written (0600); published with the permissions a new file gets.
    if (::fchmod(descriptor_, 0666 & ~CurrentUmask()) != 0) {
        // Saved before GiveUp, whose close and unlink may change errno.
        const int error = errno;
        GiveUp();
        return {error, "fchmod"};
    }
    // The content is flushed before the rename, so that a crash does not leave the final name on
    // unwritten data. EINVAL is let through because it means the file does not support syncing.
    if (::fsync(descriptor_) != 0 && errno != EINVAL) {
        const int error = errno;
        GiveUp();
        return {error, "fsync"};
    }
    const int closed = ::close(descriptor_);
    // Forgotten whatever close returned, since the number may soon belong to another file. GiveUp
    // therefore no longer acts, and the failure paths below unlink the hidden file themselves.
    descriptor_ = -1;
    if (closed != 0) {
        const int error = errno;
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        return {error, "close"};
    }
    if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        return {error, "rename"};
    }
    temporaryPath_.clear();
    return {};
}

void StagedFile::GiveUp() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
        ::unlink(temporaryPath_.c_str());
    }
    temporaryPath_.clear();
}
