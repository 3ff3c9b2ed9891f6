/*
 * Follows a TemporaryFile from Create to its removal or rename, and checks the helpers that
 * classify paths and read bytes. Create makes a hidden file under a name of its own, Append and
 * ReadAll work on it, and the end of the owning object deletes it unless RenameTo has succeeded.
 * Failures show as false from valid() or from the call, with an errno value in error(). The last
 * test clears out files left by earlier runs.
 */
#include "platform/files/FileBytes.h"
#include "platform/files/TemporaryFile.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::vector<uint8_t> Bytes{'a', 'b', 'c'};

} // namespace

TEST(TemporaryFile, IsNewHiddenPrivateAndGoneWithItsOwner) {
    ScratchFolder folder;
    std::set<std::string> paths;
    std::string kept;
    {
        TemporaryFile file = TemporaryFile::Create(folder.path(), "kinoloom", ".bmp");
        ASSERT_TRUE(file.valid()) << file.error();
        kept = file.path();
        const std::string name = kept.substr(kept.find_last_of('/') + 1);
        // rfind with position 0 can match at the start alone, so this is a starts-with test. The
        // length below is 10 + 12 + 4 = 26: prefix, a part that varies, and suffix.
        EXPECT_EQ(name.rfind(".kinoloom-", 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string(".kinoloom-").size() + 12 + 4);
        EXPECT_TRUE(name.ends_with(".bmp"));
        struct stat info {};
        ASSERT_EQ(lstat(kept.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(file.Size(), 0u);

        ASSERT_TRUE(file.Append(Bytes));
        ASSERT_TRUE(file.Append(Bytes));
        std::vector<uint8_t> read;
        // Two appends of three bytes make 6, which fits the limit of 100 here and exceeds the
        // limit of 5 below.
        ASSERT_TRUE(file.ReadAll(read, 100));
        EXPECT_EQ(read.size(), 6u);
        EXPECT_FALSE(file.ReadAll(read, 5)); // larger than the limit
        EXPECT_EQ(file.error(), EFBIG);
        ASSERT_TRUE(file.Truncate());
        EXPECT_EQ(file.Size(), 0u);

        for (int i = 0; i < 50; ++i) {
            // Each object dies at the end of its round, so its file is gone before the next
            // Create; the names must differ even then.
            TemporaryFile other = TemporaryFile::Create(folder.path(), "kinoloom", ".bmp");
            ASSERT_TRUE(other.valid());
            paths.insert(other.path());
        }
        EXPECT_EQ(paths.size(), 50u); // each a name of its own
        // Ownership passes to moved. The file must survive the move itself and go when the block
        // ends.
        TemporaryFile moved = std::move(file);
        EXPECT_FALSE(file.valid());
        EXPECT_TRUE(FileExists(kept));
    }
    EXPECT_FALSE(FileExists(kept));
    for (const std::string& path : paths) {
        EXPECT_FALSE(FileExists(path));
    }
}

TEST(TemporaryFile, RenamedIntoPlaceItStays) {
    ScratchFolder folder;
    const std::string target = folder / "Kinoloom.bmp";
    WriteTextFile(target, "older");
    {
        TemporaryFile file = TemporaryFile::Create(folder.path(), "kinoloom", ".bmp");
        ASSERT_TRUE(file.Append(Bytes));
        // Replaces the older target and gives up ownership, so the end of the block must leave the
        // result alone.
        ASSERT_TRUE(file.RenameTo(target));
        EXPECT_FALSE(file.valid());
    }
    EXPECT_EQ(ReadTextFile(target), "abc");
    // Onto a folder it fails and the file stays ours, then goes.
    const std::string folderTarget = folder / "dir";
    ASSERT_EQ(mkdir(folderTarget.c_str(), 0755), 0);
    std::string path;
    {
        TemporaryFile file = TemporaryFile::Create(folder.path(), "kinoloom", ".bmp");
        path = file.path();
        EXPECT_FALSE(file.RenameTo(folderTarget));
        EXPECT_TRUE(file.valid());
    }
    EXPECT_FALSE(FileExists(path));
}

TEST(TemporaryFile, AFolderThatCannotHoldItSaysWhy) {
    ScratchFolder folder;
    // A failed Create still returns an object, whose error() tells the cause: ENOENT for a missing
    // folder, ENOTDIR where the path is a file.
    const TemporaryFile missing = TemporaryFile::Create(folder / "none", "kinoloom", ".bmp");
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(missing.error(), ENOENT);
    WriteTextFile(folder / "file", "x");
    const TemporaryFile notAFolder = TemporaryFile::Create(folder / "file", "kinoloom", ".bmp");
    EXPECT_FALSE(notAFolder.valid());
    EXPECT_EQ(notAFolder.error(), ENOTDIR);
}

TEST(PathKind, LooksWithoutFollowingLinks) {
    ScratchFolder folder;
    WriteTextFile(folder / "f", "x");
    symlink((folder / "f").c_str(), (folder / "link").c_str());
    symlink((folder / "none").c_str(), (folder / "dangling").c_str());
    EXPECT_EQ(KindOfPath(folder / "f"), PathKind::RegularFile);
    EXPECT_EQ(KindOfPath(folder / "link"), PathKind::Other);
    // The link itself exists although its target does not, so the answer is Other and not Missing.
    EXPECT_EQ(KindOfPath(folder / "dangling"), PathKind::Other);
    EXPECT_EQ(KindOfPath(folder.path()), PathKind::Other);
    EXPECT_EQ(KindOfPath(folder / "none"), PathKind::Missing);
}

TEST(FileBytes, ReadsRegularFilesOnlyAndWithinTheLimit) {
    ScratchFolder folder;
    WriteTextFile(folder / "f", "hello");
    const FileBytes whole = ReadFileBytes(folder / "f", 100);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), "hello");
    EXPECT_EQ(ReadFileBytes(folder / "f", 4).error, EFBIG);
    EXPECT_EQ(ReadFileBytes(folder.path(), 100).error, EISDIR);
    EXPECT_EQ(ReadFileBytes(folder / "none", 100).error, ENOENT);
    // A named pipe under a picture's name neither blocks nor is read.
    ASSERT_EQ(mkfifo((folder / "fifo.jpg").c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    EXPECT_EQ(ReadFileBytes(folder / "fifo.jpg", 100).error, EINVAL);
    uint64_t length = 0;
    // Two bytes come back, but length receives the size of the whole file.
    const FileBytes start = ReadFileStart(folder / "f", 2, length);
    EXPECT_EQ(start.bytes.size(), 2u);
    EXPECT_EQ(length, 5u);
}

TEST(TemporaryFile, FilesOfDeadRunsAreRemovedThoseOfLiveOnesStay) {
    ScratchFolder folder;
    TemporaryFile live = TemporaryFile::Create(folder.path(), "kinoloom", ".bmp");
    ASSERT_TRUE(live.valid());
    // deadrun00000 and freshrun0000 have 12 characters, like the part that Create fills in, so
    // these names have the genuine shape.
    const std::string dead = folder / ".kinoloom-deadrun00000.bmp";
    const std::string fresh = folder / ".kinoloom-freshrun0000.bmp";
    const std::string other = folder / ".kinoloom-deadrun00000.avi";
    const std::string mine = folder / "kinoloom-deadrun00000.bmp";
    for (const std::string& path : {dead, fresh, other, mine}) {
        WriteTextFile(path, "x");
    }
    // The live file is aged as well, so its age alone would condemn it; fresh keeps the time at
    // which it was just written.
    for (const std::string& path : {dead, other, mine, live.path()}) {
        SetModifiedTime(path, 1600000000); // long ago
    }
    EXPECT_EQ(RemoveAbandonedTemporaryFiles(folder.path(), "kinoloom", ".bmp", 60), 1);
    EXPECT_FALSE(FileExists(dead));
    EXPECT_TRUE(FileExists(fresh));       // too new to tell
    EXPECT_TRUE(FileExists(other));       // another suffix
    EXPECT_TRUE(FileExists(mine));        // not a hidden name of ours
    EXPECT_TRUE(FileExists(live.path())); // its owner holds it
}
