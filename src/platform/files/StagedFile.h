// A file that appears under its name only once it is complete: it is written under a
// hidden, unique name beside its final name and renamed into place at the end. The hidden
// file is always created new (never opened through a link or over another file) and is
// removed when it is given up or the object goes away unpublished.
#pragma once

#include <cstddef>
#include <string>

// 0 on success, else the system's error number and the call that failed.
struct FileResult {
    int error = 0;
    const char* call = "";
    explicit operator bool() const { return error == 0; }
};

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile(); // gives the file up unless it was published
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates ".<name>.XXXXXX" (mode 0600) in the folder of finalPath.
    FileResult Create(const std::string& finalPath);
    // All of the bytes, or an error.
    FileResult Append(const void* bytes, size_t length);
    // Cuts the file back to its first `length` bytes; later appends go after them.
    FileResult Truncate(size_t length);
    // Gives the file the permissions of a newly created one, flushes, closes and renames
    // it onto finalPath (replacing a file there, or a link itself, never its target).
    FileResult Publish();
    // Closes and removes the hidden file; nothing happens when none is open.
    void GiveUp();

    bool IsOpen() const { return descriptor_ >= 0; }
    const std::string& TemporaryPath() const { return temporaryPath_; }

private:
    int descriptor_ = -1;
    std::string temporaryPath_;
    std::string finalPath_;
};
