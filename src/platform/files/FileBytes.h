// A whole (small) file in memory, read through one descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FileBytes {
    bool ok = false;
    int error = 0; // the system's error code when not ok (EFBIG: larger than the limit)
    std::vector<uint8_t> bytes;
};

// Reads a regular file whole; at most `limit` bytes, a larger file is refused. Folders and
// other kinds of file are refused (EISDIR / EINVAL).
FileBytes ReadFileBytes(const std::string& path, uint64_t limit);
// The same into `recycled`'s buffer when it is large enough: a run reading many large
// files touches no fresh pages for each.
FileBytes ReadFileBytes(const std::string& path, uint64_t limit, std::vector<uint8_t> recycled);
// Reads at most `count` bytes from the start of the file (fewer when it is shorter); the
// file's whole length in `fileLength`.
FileBytes ReadFileStart(const std::string& path, uint64_t count, uint64_t& fileLength);
