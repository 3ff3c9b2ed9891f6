#include "platform/profile/PrivateProfile.h"

#include "platform/profile/DecimalNumber.h"

#include "platform/profile/IniDocument.h"
#include "platform/profile/ProfileBlanks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the whole file. Nothing when it does not exist; `readable` false when it exists
// but cannot be read (then a write must not replace it with a new file).
std::optional<std::string> readFile(const char* path, bool& readable) {
    readable = true;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        readable = errno == ENOENT;
        return std::nullopt;
    }
    std::string content;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            readable = false;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        content.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    return content;
}

// A null argument, an unreadable file and a missing section or key all give nothing, so callers
// answer each with their default. A key with an empty value is found and gives an empty string.
std::optional<std::string> lookUp(const char* section, const char* key, const char* path) {
    if (!section || !key || !path) {
        return std::nullopt;
    }
    bool readable = true;
    const auto content = readFile(path, readable);
    if (!content) {
        return std::nullopt;
    }
    return IniDocument(*content).Find(section, key);
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take fewer bytes than asked; the next round goes on from there.
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The file a write goes to: a symbolic link is followed, so the link itself stays.
std::string writeTarget(const char* path) {
    struct stat info {};
    if (::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path, resolved)) {
            return resolved;
        }
    }
    return path;
}

// Writes `text` to a new file beside `path` and renames it over `path`.
bool replaceFile(const std::string& path, const std::string& text) {
    static std::atomic<unsigned> counter{0};
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0;
    // The rename would put a plain file in the place of a device or pipe.
    if (existed && !S_ISREG(old.st_mode)) {
        return false;
    }
    // In the same folder because rename cannot cross file systems. Process id and counter keep the
    // names of concurrent writers apart.
    const std::string temp =
        path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, text);
    if (ok && existed) {
        // The mode given to open is cut by the umask, so the old file's permissions are set
        // explicitly. A file that is new keeps what open gave it.
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    // Flushed before the rename, so that after a crash the name does not lead to content that
    // never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

// Read-modify-write of one file must not interleave with another thread's.
std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Null counts as having no line break, which lets the null value that asks for a key's removal
// pass the checks.
bool hasLineBreak(const char* text) {
    return text && (std::strchr(text, '\n') || std::strchr(text, '\r'));
}

// A key line that reads back as the same key: not a section line, not a comment, no '='
// (it would end the key early) and no line break. Its first character is judged after
// the blanks the reader trims, by the reader's own definition of them.
bool isWritableKey(const char* key) {
    const std::string_view name = TrimProfileBlanks(key);
    return (name.empty() || (name.front() != '[' && name.front() != ';')) &&
           !std::strchr(key, '=') && !hasLineBreak(key);
}

} // namespace

bool ProfileEntryWritable(const char* section, const char* key, const char* value) {
    return section && !hasLineBreak(section) && !hasLineBreak(value) &&
           !std::strchr(section, ']') && (!key || isWritableKey(key));
}

std::string ProfileValueText(std::string_view stored) {
    stored = TrimProfileBlanks(stored);
    if (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
        stored.back() == stored.front()) {
        stored = stored.substr(1, stored.size() - 2);
    }
    return std::string(stored);
}

UINT ProfileValueNumber(std::string_view text) {
    // The platform's 32-bit reading: an over-long number wraps.
    const DecimalScan scan = ScanDecimal(text);
    // 4294967297 reads as 1 and -1 as 4294967295. Text after the digits is ignored, so "12abc"
    // reads as 12.
    const auto number = static_cast<UINT>(scan.wrapped);
    return scan.negative ? 0u - number : number;
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultText,
                               char* buffer, DWORD size, const char* fileName) {
    if (!buffer || size == 0) {
        return 0;
    }
    std::string text;
    if (const auto stored = lookUp(section, key, fileName)) {
        text = ProfileValueText(*stored);
    } else {
        text = defaultText ? defaultText : "";
        // A default loses trailing spaces only; its tabs, leading blanks and quotes stay, unlike
        // those of a stored value.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
    }
    // One byte is kept for the terminator: with size 4, "abcdef" is stored as "abc" and 3 is
    // returned. Size 0 was turned away above, so the subtraction cannot wrap.
    const size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<DWORD>(count);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultNumber,
                           const char* fileName) {
    const auto stored = lookUp(section, key, fileName);
    if (!stored) {
        return static_cast<UINT>(defaultNumber);
    }
    const std::string text = ProfileValueText(*stored);
    // An empty value gives the default, while text without digits, such as "abc", goes on and
    // reads as 0.
    if (text.empty()) {
        return static_cast<UINT>(defaultNumber);
    }
    return ProfileValueNumber(text);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    if (!fileName || !*fileName || !ProfileEntryWritable(section, key, value)) {
        return FALSE;
    }
    std::lock_guard lock(writeMutex());
    const std::string path = writeTarget(fileName);
    bool readable = true;
    const auto content = readFile(path.c_str(), readable);
    if (!readable) {
        return FALSE;
    }
    IniDocument document(content.value_or(std::string()));
    if (!key) {
        document.RemoveSection(section);
    } else if (!value) {
        document.RemoveKey(section, key);
    } else {
        document.Set(section, key, value);
    }
    const std::string text = document.Text();
    if (text == content.value_or(std::string())) {
        return TRUE; // nothing changes (this also creates no empty file)
    }
    return replaceFile(path, text) ? TRUE : FALSE;
}
