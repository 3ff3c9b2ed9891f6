// A temporary file of ours: created new under a hidden unique name in a given folder
// (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600), so it is never an existing file, a link or a
// name someone else chose; and removed when its owner goes, unless it was kept or renamed.
// Kept in the folder where it is used, so that renaming it into place never crosses file
// systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TemporaryFile {
public:
    TemporaryFile() = default; // none
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // A new file in `folder` (empty: the current folder) named "." + stem + "-XXXXXXXXXXXX"
    // + suffix, with twelve random letters and digits. On failure the result is not
    // valid() and error() holds the system's error code.
    static TemporaryFile Create(const std::string& folder, const std::string& stem,
                                const std::string& suffix);

    bool valid() const { return fd_ >= 0; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    // The open descriptor (read and write); the file is reached through it, never again by
    // its name.
    int descriptor() const { return fd_; }

    // Empties the file. False with the error code kept in error().
    bool Truncate();
    // Writes all of `bytes` at the current end; false (error() set) when not all fit.
    bool Append(std::span<const uint8_t> bytes);
    // The whole content, read through the descriptor; false (error() set) on a read error
    // or when the file is larger than `limit` bytes.
    bool ReadAll(std::vector<uint8_t>& bytes, uint64_t limit) const;
    uint64_t Size() const; // 0 when it cannot be had

    // Renames the file to `target` (in the same folder or at least on the same file
    // system), replacing what is there unless it is a folder; from then on the file is
    // no longer removed. False (error() set, file still ours) when the rename failed.
    bool RenameTo(const std::string& target);
    // Removes the file now (the destructor would). Nothing happens for none.
    void Remove();

private:
    void closeDescriptor();

    std::string path_;
    int fd_ = -1;
    mutable int error_ = 0;
};

// Removes from `folder` the files a run that died left behind: names made by Create with
// this stem and suffix, regular files, older than `minimumAgeSeconds`, and held by nobody
// (every TemporaryFile holds a lock on its file for as long as it lives; the lock goes with
// the process). Returns how many it removed.
int RemoveAbandonedTemporaryFiles(const std::string& folder, const std::string& stem,
                                  const std::string& suffix, int minimumAgeSeconds);

// What lies at `path`, looked at without following a link.
enum class PathKind { Missing, RegularFile, Other };
PathKind KindOfPath(const std::string& path);
