// A file that takes its name only when complete, created new and never through a link.
#include "platform/files/StagedFile.h"

#include "support/TestTools.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(StagedFile, IsHiddenWhileWrittenAndNamedWhenPublished) {
    ScratchFolder folder;
    StagedFile file;
    ASSERT_TRUE(file.Create(folder / "out.srt"));
    const std::string hidden = file.TemporaryPath();
    // rfind from position 0 can match only at the start, so this asks whether the name begins with
    // ".out.srt." in the same folder.
    EXPECT_EQ(hidden.rfind(folder / ".out.srt.", 0), 0u) << hidden;
    struct stat info {};
    ASSERT_EQ(stat(hidden.c_str(), &info), 0);
    // Only the owner can read or write the unfinished file; publishing gives it the usual rights.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(file.Append("abc", 3));
    ASSERT_TRUE(file.Publish());
    EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"out.srt"});
    EXPECT_EQ(ReadTextFile(folder / "out.srt"), "abc");
    ASSERT_EQ(stat((folder / "out.srt").c_str(), &info), 0);
    // umask can be read only by setting it, so the old mask is put back at once. A mask of 022
    // turns 0666 into 0644.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

TEST(StagedFile, ReplacesALinkAtItsNameAndLeavesItsTargetAlone) {
    ScratchFolder folder;
    WriteTextFile(folder / "target", "precious");
    ASSERT_EQ(symlink((folder / "target").c_str(), (folder / "out.srt").c_str()), 0);
    StagedFile file;
    ASSERT_TRUE(file.Create(folder / "out.srt"));
    ASSERT_TRUE(file.Append("new", 3));
    ASSERT_TRUE(file.Publish());
    EXPECT_EQ(ReadTextFile(folder / "target"), "precious");
    struct stat info {};
    // lstat looks at the name itself; stat would follow a link and report a regular file either
    // way.
    ASSERT_EQ(lstat((folder / "out.srt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadTextFile(folder / "out.srt"), "new");
}

TEST(StagedFile, GivenUpOrDroppedLeavesNothing) {
    ScratchFolder folder;
    {
        StagedFile dropped;
        ASSERT_TRUE(dropped.Create(folder / "a.srt"));
        // The move hands over the open file, so moved alone has to remove the hidden file when the
        // scope ends.
        StagedFile moved = std::move(dropped);
        EXPECT_FALSE(dropped.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
        StagedFile givenUp;
        ASSERT_TRUE(givenUp.Create(folder / "b.srt"));
        givenUp.GiveUp();
        EXPECT_FALSE(givenUp.Append("x", 1));
        EXPECT_FALSE(givenUp.Publish());
    }
    // Must come after the inner scope, because the moved file is removed only by its destructor.
    EXPECT_TRUE(FolderNames(folder.path()).empty());
}

} // namespace
