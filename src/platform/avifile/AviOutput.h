// Where an AVI file's bytes go: positioned writes of several pieces at once, and
// truncation. Every call answers 0 or the errno of the system call that failed; after a
// failed or short write `written` says how many of the bytes, from the start, reached the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/uio.h>

class AviOutput {
public:
    virtual ~AviOutput() = default;
    virtual int writeAt(uint64_t offset, const iovec* pieces, int count, size_t* written) = 0;
    virtual int truncate(uint64_t size) = 0;
    virtual int close() = 0;
    // Makes what was written durable before what follows (0 or the errno).
    virtual int sync() { return 0; }
};

// An output just made, or the errno of the call that could not make it.
struct OpenedOutput {
    std::unique_ptr<AviOutput> output;
    int error = 0;
};

// Creates or truncates the file at `path`.
OpenedOutput openFileOutput(const char* path);

// Opens an existing file at `path` for reading and writing in place, locked against a
// second writer (flock, exclusive): EWOULDBLOCK when another process holds it. Its size
// goes to *size.
OpenedOutput openFileForUpdate(const char* path, uint64_t* size);

// Creates a new file in `folder` (empty: the current folder) named "." + stem + "-" +
// twelve random letters and digits + suffix, never over an existing file or through a
// link (O_CREAT | O_EXCL | O_NOFOLLOW), with the permissions of any new file (it becomes
// the video once renamed). Its path goes to *path.
OpenedOutput createHiddenFileOutput(const std::string& folder, const std::string& stem,
                                    const std::string& suffix, std::string* path);

// Passes writes through until they reach `limit` bytes into the file; the write that
// crosses it is cut there and fails with `error`, as a full disk would.
std::unique_ptr<AviOutput> limitOutput(std::unique_ptr<AviOutput> output, uint64_t limit,
                                       int error);
