// Real write faults for tests: a small file system that fills up, and a file-size limit.
#pragma once

#include <cstdint>
#include <string>

// A tmpfs of `bytes` mounted at a fresh folder, in a mount namespace of this test process
// alone, so it goes when the process ends however it ends. Needs the right to mount; when
// that is missing, available() is false and reason() says why (the test then skips).
class SmallDisk {
public:
    explicit SmallDisk(uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool available() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};

// Files written by this process may not grow past `bytes` while it lives (RLIMIT_FSIZE),
// with SIGXFSZ ignored as the program ignores it: the write fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t previous_;
};
