/*
 * Creates hidden, uniquely named files, works on them through one open descriptor, and cleans up
 * those left by dead runs. Create hands out an object that owns both the name and an advisory lock
 * on the file; RenameTo ends that ownership by keeping the file, Remove and the destructor by
 * deleting it. RemoveAbandonedTemporaryFiles relies on the name pattern and lock that Create sets
 * up, so the two must change together. Methods that fail leave an errno value in error_, and later
 * successes do not reset it, so it has meaning only right after a failure.
 */
#include "platform/files/TemporaryFile.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also used to recognise leftover files by the length of their names; files made with another
// count would no longer be found.
constexpr int NameLetters = 12;
constexpr int CreateAttempts = 100;

std::string randomLetters() {
    static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[NameLetters];
    size_t got = 0;
    while (got < sizeof noise) {
        const ssize_t count = getrandom(noise + got, sizeof noise - got, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        got += static_cast<size_t>(count);
    }
    // Without the system's randomness the name is still unique enough: O_EXCL decides.
    for (size_t i = got; i < sizeof noise; ++i) {
        noise[i] = static_cast<unsigned char>((getpid() * 131 + static_cast<int>(i) * 17) & 0xFF);
    }
    std::string letters;
    for (unsigned char value : noise) {
        // The subtraction leaves out the string's closing zero, giving 36 characters: a byte of
        // 200 picks index 20, 'u'.
        letters += Alphabet[value % (sizeof Alphabet - 1)];
    }
    return letters;
}

} // namespace

TemporaryFile::~TemporaryFile() {
    Remove();
}

// The source is emptied by hand, because a copied descriptor would let its destructor delete the
// file, and a moved string has no guaranteed content.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
    other.path_.clear();
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

// For folder "/a", stem "pic" and suffix ".tmp" the name is "/a/.pic-", twelve characters and
// ".tmp". The folder must already exist, as nothing here creates it.
TemporaryFile TemporaryFile::Create(const std::string& folder, const std::string& stem,
                                    const std::string& suffix) {
    TemporaryFile file;
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/') {
        prefix += '/';
    }
    prefix += '.';
    prefix += stem;
    prefix += '-';
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        const std::string path = prefix + randomLetters() + suffix;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Held while we live, so a later run can tell our file from a dead run's.
            flock(fd, LOCK_EX | LOCK_NB);
            file.fd_ = fd;
            file.path_ = path;
            file.error_ = 0;
            return file;
        }
        // A taken name is worth another try with new letters; other errors, such as a missing
        // folder or no permission, would come back each time.
        if (errno != EEXIST) {
            file.error_ = errno;
            return file;
        }
    }
    file.error_ = EEXIST;
    return file;
}

bool TemporaryFile::Truncate() {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // Cutting the file does not move the position, so it is set back to the start separately.
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool TemporaryFile::Append(std::span<const uint8_t> bytes) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // Seeks first because the descriptor is also handed out through descriptor(), and its user may
    // have moved the position.
    if (lseek(fd_, 0, SEEK_END) < 0) {
        error_ = errno;
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = write(fd_, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing is reported as a full disk, which also keeps the loop from
        // running forever.
        if (count <= 0) {
            error_ = count < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

uint64_t TemporaryFile::Size() const {
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}

// Checks the size against the limit before allocating. pread takes its own offset, so reading
// leaves the descriptor's position unchanged.
bool TemporaryFile::ReadAll(std::vector<uint8_t>& bytes, uint64_t limit) const {
    bytes.clear();
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const uint64_t size = Size();
    if (size > limit) {
        error_ = EFBIG;
        return false;
    }
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        error_ = ENOMEM;
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error_ = errno;
            bytes.clear();
            return false;
        }
        // The file became shorter after its size was taken; the buffer is cut to what was read and
        // the call still succeeds.
        if (count == 0) {
            break;
        }
        done += static_cast<size_t>(count);
    }
    bytes.resize(done);
    return true;
}

// Clearing the descriptor and path after the rename is what stops the destructor from deleting the
// file. On failure both stay, so the caller can try another target.
bool TemporaryFile::RenameTo(const std::string& target) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    if (rename(path_.c_str(), target.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    closeDescriptor();
    path_.clear();
    return true;
}

void TemporaryFile::Remove() {
    if (fd_ < 0) {
        return;
    }
    // The name goes before the descriptor is closed, so the lock is held for as long as the file
    // can be found in the folder.
    unlink(path_.c_str());
    closeDescriptor();
    path_.clear();
}

void TemporaryFile::closeDescriptor() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

int RemoveAbandonedTemporaryFiles(const std::string& folder, const std::string& stem,
                                  const std::string& suffix, int minimumAgeSeconds) {
    const std::string base = folder.empty() ? "." : folder;
    const std::string prefix = "." + stem + "-";
    DIR* dir = opendir(base.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length is compared first, which also keeps the suffix position below from going
        // under zero. With stem "pic" and suffix ".tmp" it must be 5 + 12 + 4 = 21; the twelve
        // middle characters are not examined.
        if (name.size() != prefix.size() + NameLetters + suffix.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string path = base + (base.back() == '/' ? "" : "/") + name;
        // O_NOFOLLOW refuses a link under a matching name, and O_NONBLOCK keeps a named pipe from
        // stalling the scan.
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        // The lock is tried last and without waiting: it fails while a living owner holds its own,
        // even in this process, because locks belong to the separate open() calls. Age counts from
        // the last modification and must exceed the minimum, so with 60 a file changed exactly 60
        // seconds ago stays.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            now - info.st_mtime > minimumAgeSeconds && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removed += unlink(path.c_str()) == 0 ? 1 : 0;
        }
        close(fd);
    }
    closedir(dir);
    return removed;
}

PathKind KindOfPath(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        // Missing also covers a path that runs through something that is not a folder. Other
        // failures, such as denied access, count as Other, so an unknown path is not taken for a
        // free one.
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    }
    return S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}
