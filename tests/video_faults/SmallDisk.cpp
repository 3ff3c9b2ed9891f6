/*
 * Makes real write failures by mounting a size-capped tmpfs or lowering the process's file-size
 * limit, each undone by its object's destructor. A mount set-up failure is kept as text in
 * `reason_` instead of thrown.
 */
#include "SmallDisk.h"

#include "platform/avifile/FileSizeLimit.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Once per process: later mounts are seen by this process and its children only.
std::string PrivateMounts() {
    static const std::string failure = []() -> std::string {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        // A new namespace can inherit shared propagation; without this, the tmpfs mount could
        // spread back to the host.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        return "";
    }();
    return failure;
}

} // namespace

SmallDisk::SmallDisk(uint64_t bytes) {
    reason_ = PrivateMounts();
    if (!reason_.empty())
        return;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kinoloom-disk-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        reason_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    // Set before mounting, so the destructor removes the folder even if the mount fails.
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // Detaching works even with files still open, and must precede rmdir, which fails on a mount
    // point.
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        rmdir(path_.c_str());
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    IgnoreFileSizeLimitSignal();
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_ = limit.rlim_cur;
    // Only the soft limit drops; the untouched hard limit lets the destructor raise it again
    // without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_;
    setrlimit(RLIMIT_FSIZE, &limit);
}
