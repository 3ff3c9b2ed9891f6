/*
 * Feeds mount tables as text to the parser and checks which mounts come back as drives, in which
 * order and of which kind. The probe that would ask the machine about a device or a mount point is
 * replaced by lookups in fixed sets, so these cases do not depend on real disks. A separate table
 * checks the classification alone, with the removable flag given directly. The last test uses the
 * live system, so it compares values with each other rather than with fixed numbers.
 */
#include "platform/sysinfo/SystemInfo.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Disks the table's probe calls removable, and mount points that are files.
DriveProbe tableProbe(std::set<std::string> removable, std::set<std::string> files = {}) {
    // The two functions take different keys: the first is asked by device, the second by mount
    // point. The second also inverts its set, so with `files` left empty each mount point counts
    // as a folder. Both copy their set and so do not depend on the parameters' lifetime.
    return DriveProbe{
        [removable](const std::string& device) { return removable.count(device) != 0; },
        [files](const std::string& mountPoint) { return files.count(mountPoint) == 0; }};
}

struct Expected {
    std::string root;
    UINT driveType;
};

void expectDrives(const std::vector<MountedDrive>& drives, const std::vector<Expected>& want) {
    // This has to be fatal, because the loop indexes `drives` by the size of `want`.
    ASSERT_EQ(drives.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(drives[i].root, want[i].root) << "drive " << i;
        EXPECT_EQ(drives[i].driveType, want[i].driveType) << "drive " << want[i].root;
    }
}

} // namespace

TEST(ParseMountedDrives, KeepsMountOrderAndClassifiesEachKind) {
    // The floppy stands before the root to show that the result follows the table and is not
    // sorted. /dev/sdb1 and /dev/sda1 differ in kind only through the probe. /dev/loop3 has a
    // device path too, yet its squashfs image is no fixed disk.
    const char* mounts = "/dev/sdb1 /media/floppy vfat rw 0 0\n"
                         "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
                         "/dev/sda1 /work xfs rw 0 0\n"
                         "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
                         "proc /proc proc rw 0 0\n"
                         "sysfs /sys sysfs rw 0 0\n"
                         "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                         "tmpfs /run tmpfs rw 0 0\n"
                         "server:/export /mnt/nfs nfs4 rw 0 0\n"
                         "//server/share /mnt/smb cifs rw 0 0\n"
                         "me@host:/ /mnt/ssh fuse.sshfs rw 0 0\n"
                         "/dev/loop3 /snap/core squashfs ro 0 0\n"
                         "/dev/sdc1 /media/dvd udf ro 0 0\n";
    expectDrives(ParseMountedDrives(mounts, tableProbe({"/dev/sdb1"})),
                 {{"/media/floppy", DRIVE_REMOVABLE},
                  {"/", DRIVE_FIXED},
                  {"/work", DRIVE_FIXED},
                  {"/media/cdrom", DRIVE_CDROM},
                  {"/proc", DRIVE_UNKNOWN},
                  {"/sys", DRIVE_UNKNOWN},
                  {"/sys/fs/cgroup", DRIVE_UNKNOWN},
                  {"/run", DRIVE_RAMDISK},
                  {"/mnt/nfs", DRIVE_REMOTE},
                  {"/mnt/smb", DRIVE_REMOTE},
                  {"/mnt/ssh", DRIVE_REMOTE},
                  {"/snap/core", DRIVE_UNKNOWN},
                  {"/media/dvd", DRIVE_CDROM}});
}

TEST(ParseMountedDrives, ContainerRootAndBindMountsOfTheSameDisk) {
    // A typical container: an overlay root, then files and folders of one host disk.
    const char* mounts = "overlay / overlay rw,lowerdir=/a,upperdir=/b 0 0\n"
                         "/dev/sda1 /etc/hosts ext4 rw 0 0\n"
                         "/dev/sda1 /work ext4 rw 0 0\n"
                         "/dev/sda1 /work/cache ext4 rw 0 0\n"
                         "overlay /var/lib/other overlay rw 0 0\n";
    // Of the three /dev/sda1 lines only /work is left: /etc/hosts is a file, and /work/cache
    // mounts a disk that is already listed. The skipped file comes first, so it must not use up
    // the disk's one entry. An overlay counts as fixed only at the root.
    expectDrives(ParseMountedDrives(mounts, tableProbe({}, {"/etc/hosts"})),
                 {{"/", DRIVE_FIXED}, {"/work", DRIVE_FIXED}, {"/var/lib/other", DRIVE_UNKNOWN}});
}

TEST(ParseMountedDrives, DecodesEscapedNamesAndSkipsBrokenLines) {
    // The table writes special characters as a backslash and three octal digits: 040 is 32, a
    // space, and 134 is 92, a backslash. The last line has no newline and must still be read.
    const char* mounts = "/dev/sda2 /media/My\\040Disk\\134x ext4 rw 0 0\n"
                         "\n"
                         "garbage\n"
                         "/dev/mapper/vg-home /home btrfs rw 0 0";
    auto drives = ParseMountedDrives(mounts, tableProbe({}));
    expectDrives(drives, {{"/media/My Disk\\x", DRIVE_FIXED}, {"/home", DRIVE_FIXED}});
    EXPECT_EQ(drives[1].device, "/dev/mapper/vg-home");
    EXPECT_EQ(drives[1].fileSystem, "btrfs");
}

TEST(ClassifyDrive, Table) {
    // The rows also fix which rule wins. /dev/sr0 is flagged removable but is a CD-ROM by its
    // device name, /dev/zram0 is a RAM disk in spite of ext4, and zfs is fixed although its pool
    // name is no device path.
    struct Case {
        const char* device;
        const char* fileSystem;
        const char* mountPoint;
        bool removable;
        UINT expected;
    } cases[] = {
        {"/dev/sda1", "ext4", "/", false, DRIVE_FIXED},
        {"/dev/sdb1", "exfat", "/media/stick", true, DRIVE_REMOVABLE},
        {"/dev/sdd1", "fuseblk", "/mnt/windows", false, DRIVE_FIXED}, // ntfs-3g
        {"/dev/mmcblk0p1", "vfat", "/boot/firmware", false, DRIVE_FIXED},
        {"rpool/ROOT/debian", "zfs", "/", false, DRIVE_FIXED},
        {"/dev/zram0", "ext4", "/var/cache", false, DRIVE_RAMDISK},
        {"ramfs", "ramfs", "/mnt/r", false, DRIVE_RAMDISK},
        {"/dev/sr0", "auto", "/mnt/cd", true, DRIVE_CDROM},
        {"host", "9p", "/mnt/host", false, DRIVE_REMOTE},
        {"portal", "fuse.portal", "/run/user/1000/doc", false, DRIVE_REMOTE},
        {"overlay", "overlay", "/", false, DRIVE_FIXED},
        {"devtmpfs", "devtmpfs", "/dev", false, DRIVE_UNKNOWN},
        {"ext4-image", "ext4", "/mnt/x", false, DRIVE_UNKNOWN}, // not a block device
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyDrive(c.device, c.fileSystem, c.mountPoint, c.removable), c.expected)
            << c.device << " " << c.fileSystem;
    }
}

TEST(LiveDrives, TheRootIsListedAndItsFreeSpaceIsPlausible) {
    auto drives = ListMountedDrives();
    bool rootListed = false;
    for (const MountedDrive& drive : drives) {
        rootListed = rootListed || drive.root == "/";
    }
    ASSERT_TRUE(rootListed);
    EXPECT_NE(GetDriveTypeA("/"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("/no/such/mount/point"), DRIVE_NO_ROOT_DIR);

    uint64_t available = 0, total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExA("/", &available, &total, &free));
    EXPECT_GT(total, 0u);
    // The two can differ because file systems may hold back blocks for root.
    EXPECT_LE(available, free) << "the caller's share never exceeds all free bytes";
    EXPECT_LE(free, total);
    EXPECT_FALSE(GetDiskFreeSpaceExA("/no/such/folder", &available, &total, &free));
}
