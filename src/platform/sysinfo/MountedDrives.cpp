// The drive list: mounted file systems, classified by kind, with their free space.
#include "platform/sysinfo/SystemInfo.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

bool startsWith(const std::string& text, std::string_view prefix) {
    // compare clamps the length to the text's end, so a text shorter than the prefix is unequal
    // rather than an error.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isOneOf(const std::string& text, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// The mounts table writes space, tab, newline and backslash in names as "\ooo".
std::string decodeOctalEscapes(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The third digit sits at i + 3, so that index must exist. A backslash without three octal
        // digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            std::string_view digits = field.substr(i + 1, 3);
            bool octal = std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '7'; });
            if (octal) {
                // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space; "\134" gives 64 + 24 + 4 = 92,
                // the backslash itself.
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                         (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// A file that cannot be opened reads as empty text, which the callers here take as "not removable"
// or as a table without drives.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) {
        text << in.rdbuf();
    }
    return text.str();
}

bool liveIsRemovable(const std::string& device) {
    char resolved[PATH_MAX];
    // Device names may be links, while sysfs knows only the kernel's own name, so links are
    // followed first; if that fails the name is used as given.
    std::string path = realpath(device.c_str(), resolved) != nullptr ? resolved : device;
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty()) {
        return false;
    }
    // A partition's flag is kept by the disk it belongs to, the folder above it in sysfs.
    std::string entry = "/sys/class/block/" + name;
    // The entry in /sys/class/block is itself a link. It has to be resolved, because only the real
    // path has the disk's folder above the partition's.
    if (realpath(entry.c_str(), resolved) == nullptr) {
        return false;
    }
    std::string disk = resolved;
    struct stat info {};
    // Only a partition's folder holds a "partition" file: ".../block/sdb/sdb1" is cut to
    // ".../block/sdb", while a whole disk keeps its path.
    if (stat((disk + "/partition").c_str(), &info) == 0) {
        disk = disk.substr(0, disk.rfind('/'));
    }
    return readWholeFile(disk + "/removable").substr(0, 1) == "1";
}

bool liveIsFolder(const std::string& mountPoint) {
    struct stat info {};
    return stat(mountPoint.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/work/" becomes "/work", the form the mounts table uses; "/" alone is kept.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

// The first matching test decides, so the order matters: "fuse.fuse-overlayfs" must be caught
// before the general "fuse." prefix makes it remote, and zfs before the test that demands a
// "/dev/" device.
UINT ClassifyDrive(const std::string& device, const std::string& fileSystem,
                   const std::string& mountPoint, bool removable) {
    if (isOneOf(fileSystem, {"tmpfs", "ramfs"})) {
        return DRIVE_RAMDISK;
    }
    if (isOneOf(fileSystem, {"iso9660", "udf"}) || startsWith(device, "/dev/sr") ||
        startsWith(device, "/dev/scd") || startsWith(device, "/dev/cdrom")) {
        return DRIVE_CDROM;
    }
    // A container's root: the disk its programs write to.
    if (isOneOf(fileSystem, {"overlay", "aufs", "fuse.fuse-overlayfs"})) {
        return mountPoint == "/" ? DRIVE_FIXED : DRIVE_UNKNOWN;
    }
    if (isOneOf(fileSystem, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph",
                             "glusterfs", "9p", "virtiofs", "lustre", "davfs", "sshfs"}) ||
        startsWith(fileSystem, "fuse.")) {
        return DRIVE_REMOTE;
    }
    if (fileSystem == "zfs") {
        return DRIVE_FIXED; // its "device" is a pool's dataset name
    }
    bool diskFileSystem =
        isOneOf(fileSystem,
                {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3",
                 "fuseblk", "f2fs", "jfs", "reiserfs", "hfs", "hfsplus", "nilfs2", "bcachefs"});
    if (!diskFileSystem || !startsWith(device, "/dev/")) {
        return DRIVE_UNKNOWN;
    }
    // Reached only by disk file systems: an iso9660 image on a loop device has already been
    // classed as optical above.
    if (startsWith(device, "/dev/loop")) {
        return DRIVE_UNKNOWN; // a file mounted as a disk image, not a disk
    }
    if (startsWith(device, "/dev/ram") || startsWith(device, "/dev/zram")) {
        return DRIVE_RAMDISK;
    }
    return removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

std::vector<MountedDrive> ParseMountedDrives(std::string_view text, const DriveProbe& probe) {
    std::vector<MountedDrive> drives;
    std::set<std::string> devicesSeen;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fileSystem;
        // Fields beyond the third are ignored and a line with fewer is skipped. Splitting must
        // come before decoding, or a mount point with a space in it would break into two fields.
        if (!(fields >> device >> mountPoint >> fileSystem)) {
            continue;
        }
        MountedDrive drive;
        drive.device = decodeOctalEscapes(device);
        drive.root = decodeOctalEscapes(mountPoint);
        drive.fileSystem = decodeOctalEscapes(fileSystem);
        // Tested before the device is recorded as seen: if /dev/sda1 is first mounted over a file
        // and later at /data, the file mount must not use up the device and hide /data.
        if (probe.isFolder && !probe.isFolder(drive.root)) {
            continue;
        }
        // A device mounted again (a bind mount, a second subvolume) is the same drive.
        if (startsWith(drive.device, "/") && !devicesSeen.insert(drive.device).second) {
            continue;
        }
        // Either probe function may be left empty; calling an empty std::function would throw.
        // Without isRemovable no drive counts as removable, without isFolder no mount is dropped.
        bool removable = probe.isRemovable && startsWith(drive.device, "/dev/") &&
                         probe.isRemovable(drive.device);
        drive.driveType = ClassifyDrive(drive.device, drive.fileSystem, drive.root, removable);
        drives.push_back(std::move(drive));
    }
    return drives;
}

std::vector<MountedDrive> ListMountedDrives() {
    // Both members have the same signature, so the compiler would not notice if these two were
    // swapped.
    DriveProbe probe{liveIsRemovable, liveIsFolder};
    return ParseMountedDrives(readWholeFile("/proc/self/mounts"), probe);
}

UINT GetDriveTypeA(const std::string& root) {
    std::string wanted = withoutTrailingSlash(root);
    // The table is read afresh on each call, so new mounts are seen. Only an exact mount point
    // matches: with a drive at /work, "/work/" finds it but "/work/sub" gives DRIVE_NO_ROOT_DIR.
    for (const MountedDrive& drive : ListMountedDrives()) {
        if (drive.root == wanted) {
            return drive.driveType;
        }
    }
    return DRIVE_NO_ROOT_DIR;
}

BOOL GetDiskFreeSpaceExA(const std::string& root, uint64_t* freeBytesAvailableToCaller,
                         uint64_t* totalNumberOfBytes, uint64_t* totalNumberOfFreeBytes) {
    struct statvfs info {};
    if (statvfs(root.c_str(), &info) != 0) {
        return FALSE;
    }
    // statvfs counts blocks in units of f_frsize; f_bsize stands in only when that is 0. Counts
    // are widened to 64 bits before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000
    // bytes, too many for 32 bits. Null outputs are skipped.
    uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (freeBytesAvailableToCaller != nullptr) {
        *freeBytesAvailableToCaller = uint64_t{info.f_bavail} * unit;
    }
    if (totalNumberOfBytes != nullptr) {
        *totalNumberOfBytes = uint64_t{info.f_blocks} * unit;
    }
    if (totalNumberOfFreeBytes != nullptr) {
        *totalNumberOfFreeBytes = uint64_t{info.f_bfree} * unit;
    }
    return TRUE;
}
