/*
 * Writes an AVI file's bytes at given offsets through a file descriptor, and opens that descriptor
 * in three ways: truncating a path, updating an existing file under a lock, or creating a hidden
 * file with a random name. Each opener hands the descriptor to a FileOutput, which owns it until
 * close. Errors travel as errno values in return codes, so they are copied before any cleanup call
 * can change them. Creating a hidden file first clears out those left by dead runs, told apart by
 * name, owner, age and lock. A wrapper can cut writes at a byte limit to imitate a full disk.
 */
#include "platform/avifile/AviOutput.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The umask, read without changing it (umask() would, for every thread).
mode_t processUmask() {
    // The kernel prints the mask in octal after the label, so "Umask:" followed by a tab and 0022
    // is parsed from its seventh character, in base 8, to 022.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    // Reached when /proc cannot be read or has no such line; the common default mask then applies.
    return 022;
}

// Shared by randomName and isHiddenName: names made with one length and matched with another would
// never be cleaned up.
constexpr size_t kRandomLetters = 12;

std::string randomName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::string name(kRandomLetters, 'a');
    // The array's size counts its terminating NUL, so one is subtracted: the index runs over 36
    // characters and the NUL is never picked.
    for (char& letter : name)
        letter = kLetters[source() % (sizeof kLetters - 1)];
    return name;
}

// Pieces handed to one pwritev; the writer never passes more than a few.
constexpr int kMaxPieces = 8;

// Owns the descriptor from construction on; closing it also drops the lock an opener took on it.
class FileOutput : public AviOutput {
public:
    explicit FileOutput(int fd) : fd_(fd) {}
    ~FileOutput() override { close(); }

    int writeAt(uint64_t offset, const iovec* pieces, int count, size_t* written) override {
        *written = 0;
        // Hands over the pieces in groups of at most kMaxPieces: 20 pieces go as 8, 8 and 4. Each
        // group starts where the bytes written so far end, so *written stays a count from the
        // start even when a later group fails.
        for (int from = 0; from < count; from += kMaxPieces) {
            const int group = count - from < kMaxPieces ? count - from : kMaxPieces;
            if (const int error = writeGroup(offset + *written, pieces + from, group, written))
                return error;
        }
        return 0;
    }

    int truncate(uint64_t size) override {
        return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }

    int sync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }

    int close() override {
        if (fd_ < 0)
            return 0;
        // The field is cleared before the system call, so a second close, or the destructor after
        // an explicit close, does nothing instead of closing a number the system may have given to
        // another file.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    // Up to kMaxPieces pieces, retried until all are written (no allocation per write).
    int writeGroup(uint64_t offset, const iovec* pieces, int count, size_t* written) {
        // A working copy, since a partial write moves the piece's start and length and the
        // caller's array is const.
        iovec left[kMaxPieces];
        for (int i = 0; i < count; ++i)
            left[i] = pieces[i];
        int first = 0;
        while (first < count) {
            // Empty pieces are stepped over first. A call with nothing but empty pieces would
            // return 0, which is taken below for a full disk.
            if (left[first].iov_len == 0) {
                ++first;
                continue;
            }
            const ssize_t done =
                ::pwritev(fd_, left + first, count - first, static_cast<off_t>(offset));
            if (done < 0) {
                // Interrupted by a signal before any byte was written, so the same call is made
                // again.
                if (errno == EINTR)
                    continue;
                return errno;
            }
            // No progress and no errno to report; answering with an error keeps the loop from
            // spinning forever.
            if (done == 0)
                return ENOSPC;
            offset += static_cast<uint64_t>(done);
            *written += static_cast<size_t>(done);
            auto remaining = static_cast<size_t>(done);
            // Uses up the pieces the kernel took. With pieces of 8 and 100 bytes and 50 written,
            // the first is spent and the second moves on by 42, leaving 58 for the next call.
            while (remaining > 0) {
                iovec& piece = left[first];
                const size_t step = remaining < piece.iov_len ? remaining : piece.iov_len;
                piece.iov_base = static_cast<char*>(piece.iov_base) + step;
                piece.iov_len -= step;
                remaining -= step;
                if (piece.iov_len == 0)
                    ++first;
            }
        }
        return 0;
    }

    int fd_;
};

// Wraps another output and owns it; only writes are limited, while truncate, sync and close pass
// straight through.
class LimitedOutput : public AviOutput {
public:
    LimitedOutput(std::unique_ptr<AviOutput> output, uint64_t limit, int error)
        : output_(std::move(output)), limit_(limit), error_(error) {}

    int writeAt(uint64_t offset, const iovec* pieces, int count, size_t* written) override {
        // Bytes left before the limit, 0 at or past it. With a limit of 100 and a write at 90 of
        // pieces of 8 and 20 bytes, room is 10: the first goes whole, the second is cut to 2, and
        // later pieces shrink to nothing.
        uint64_t room = offset < limit_ ? limit_ - offset : 0;
        std::vector<iovec> allowed;
        bool cut = false;
        for (int i = 0; i < count; ++i) {
            iovec piece = pieces[i];
            if (piece.iov_len > room) {
                piece.iov_len = static_cast<size_t>(room);
                cut = true;
            }
            room -= piece.iov_len;
            allowed.push_back(piece);
        }
        // The allowed part is really written before the limit's error is given, so *written
        // matches the file. A true failure below takes precedence over the simulated one.
        if (const int error =
                output_->writeAt(offset, allowed.data(), static_cast<int>(allowed.size()), written))
            return error;
        return cut ? error_ : 0;
    }
    int truncate(uint64_t size) override { return output_->truncate(size); }
    int close() override { return output_->close(); }
    int sync() override { return output_->sync(); }

private:
    std::unique_ptr<AviOutput> output_;
    uint64_t limit_;
    int error_;
};

} // namespace

OpenedOutput openFileOutput(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return {nullptr, errno};
    return {std::make_unique<FileOutput>(fd), 0};
}

OpenedOutput openFileForUpdate(const char* path, uint64_t* size) {
    // Neither O_CREAT nor O_TRUNC: the file must exist and keeps its content. O_NOFOLLOW refuses a
    // path whose last component is a symbolic link.
    const int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {nullptr, errno};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno != 0 ? errno : EINVAL;
        ::close(fd);
        return {nullptr, error};
    }
    // The writers of new videos hold the same lock on theirs while they run.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close, which may set errno itself. LOCK_NB makes a held lock fail at once
        // rather than wait.
        const int error = errno;
        ::close(fd);
        return {nullptr, error};
    }
    *size = static_cast<uint64_t>(info.st_size);
    return {std::make_unique<FileOutput>(fd), 0};
}

namespace {

// A hidden file this old that no live writer holds was left by a run that died.
constexpr time_t kAbandonedAfterSeconds = 60;

// Matches exactly what createHiddenFileOutput makes. For stem "clip" and suffix ".avi" a name has
// 6 + 12 + 4 = 22 characters. The fixed length and the ban on "-" among the random characters keep
// a hidden file of stem "clip-a" from matching stem "clip".
bool isHiddenName(const std::string& name, const std::string& stem, const std::string& suffix) {
    const std::string start = "." + stem + "-";
    if (name.size() != start.size() + kRandomLetters + suffix.size() ||
        name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (size_t i = start.size(); i < start.size() + kRandomLetters; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Every writer holds a lock on its hidden file until it ends; the lock goes with the
// process, so a file nobody holds, and not just made, is a dead run's.
void removeAbandonedHiddenFiles(const std::string& folder, const std::string& stem,
                                const std::string& suffix) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!isHiddenName(name, stem, suffix))
            continue;
        // Opened relative to the listed folder. O_NONBLOCK keeps a FIFO of that name from blocking
        // the open, and O_NOFOLLOW skips links.
        const int fd = ::openat(::dirfd(listing), name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info {};
        // The age test covers a writer that has created its file but not yet locked it. The lock
        // is tried last, so only a regular file of this user, over 60 seconds unmodified, gets
        // locked, and it is unlinked while that lock is held.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            now - info.st_mtime > kAbandonedAfterSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(listing), name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(listing);
}

} // namespace

OpenedOutput createHiddenFileOutput(const std::string& folder, const std::string& stem,
                                    const std::string& suffix, std::string* path) {
    // The hidden file lies in the target's own folder: "/v" and "clip" give "/v/.clip-", and an
    // empty folder gives ".clip-", relative to the current one.
    const std::string prefix =
        (folder.empty() || folder.back() == '/' ? folder : folder + "/") + "." + stem + "-";
    removeAbandonedHiddenFiles(folder, stem, suffix);
    // Only a name already taken leads to another try; any other error ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + randomName() + suffix;
        const int fd =
            ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Created 0600 so nobody else gets it first; then the mode a video gets.
            if (::fchmod(fd, 0666 & ~processUmask()) != 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(candidate.c_str());
                // The new file is unlinked as well, so a failure here leaves nothing behind.
                return {nullptr, error};
            }
            // Held while this process lives: the mark of a live writer (see above).
            ::flock(fd, LOCK_EX | LOCK_NB);
            *path = candidate;
            return {std::make_unique<FileOutput>(fd), 0};
        }
        if (errno != EEXIST)
            return {nullptr, errno};
    }
    return {nullptr, EEXIST};
}

std::unique_ptr<AviOutput> limitOutput(std::unique_ptr<AviOutput> output, uint64_t limit,
                                       int error) {
    return std::make_unique<LimitedOutput>(std::move(output), limit, error);
}
