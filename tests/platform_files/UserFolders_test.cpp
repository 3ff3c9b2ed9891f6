/*
 * Checks that private folders get mode 0700 at each level created, that FolderWritable refuses
 * read-only and missing folders, and that HOME decides the home folder when set.
 */
#include "platform/files/UserFolders.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives 0 when the path cannot be examined, so a missing folder fails the comparison with 0700.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The settings and state folders of an installed copy are the user's alone.
TEST(UserFolders, MissingFoldersAreMadeForTheUserAlone) {
    ScratchFolder scratch;
    const std::string deep = scratch / "config/kinoloom/more";
    CreatePrivateFolders(deep);
    EXPECT_EQ(modeOf(scratch / "config"), 0700u);
    EXPECT_EQ(modeOf(scratch / "config/kinoloom"), 0700u);
    EXPECT_EQ(modeOf(deep), 0700u);
    EXPECT_TRUE(FolderWritable(deep));
    CreatePrivateFolders(deep); // already there: nothing changes, nothing fails
    EXPECT_EQ(modeOf(deep), 0700u);
}

TEST(UserFolders, AReadOnlyFolderIsNotWritable) {
    ScratchFolder scratch;
    const std::string folder = scratch / "shut";
    ASSERT_EQ(::mkdir(folder.c_str(), 0500), 0);
    // Root may write whatever the mode bits say, so this check holds for other users only.
    if (::geteuid() != 0) {
        EXPECT_FALSE(FolderWritable(folder));
    }
    EXPECT_FALSE(FolderWritable(scratch / "missing"));
    ::chmod(folder.c_str(), 0700);
}

TEST(UserFolders, HomeComesFromTheEnvironmentFirst) {
    const char* saved = std::getenv("HOME");
    // Copied before setenv runs, since a change to the environment may invalidate the pointer from
    // getenv.
    const std::string before = saved ? saved : "";
    ::setenv("HOME", "/somewhere/else", 1);
    EXPECT_EQ(UserHomeFolder(), "/somewhere/else");
    ::unsetenv("HOME");
    EXPECT_FALSE(UserHomeFolder().empty()) << "the account's own home";
    ::setenv("HOME", before.c_str(), 1);
}

} // namespace
