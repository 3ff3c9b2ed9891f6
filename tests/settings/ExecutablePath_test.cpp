/*
 * Checks taking a path apart into drive, directory, base name and extension, joining such parts
 * again, and swapping the extension to name a file beside the executable. The table tests work on
 * plain strings, so Windows paths are covered on this platform too. The last test compares with
 * the running process as /proc/self/exe names it, so it needs Linux.
 */
#include "platform/files/ExecutablePath.h"
#include "settings/ProgramFilePlacement.h"
#include "settings/SettingsLocation.h"

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

namespace {

TEST(SplitPath, PartsFollowThePlatformRule) {
    struct Case {
        const char* path;
        PathParts parts;
    };
    // Both slashes separate folders, and the directory keeps its last one. The extension starts at
    // the last point of the file name, so the point in /dir.d/name does not count, while .hidden
    // is all extension.
    const Case cases[] = {
        {"C:\\Tools\\Kinoloom.exe", {"C:", "\\Tools\\", "Kinoloom", ".exe"}},
        {"/opt/kinoloom/bin/kinoloom", {"", "/opt/kinoloom/bin/", "kinoloom", ""}},
        {"/opt/my.tool.exe", {"", "/opt/", "my.tool", ".exe"}},
        {"/dir.d/name", {"", "/dir.d/", "name", ""}},
        {"C:/mixed\\seps/x.y", {"C:", "/mixed\\seps/", "x", ".y"}},
        {"plain", {"", "", "plain", ""}},
        {"/home/u/.hidden", {"", "/home/u/", "", ".hidden"}},
        {"x:", {"x:", "", "", ""}},
        {"", {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        const PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.drive, c.parts.drive) << c.path;
        EXPECT_EQ(parts.directory, c.parts.directory) << c.path;
        EXPECT_EQ(parts.baseName, c.parts.baseName) << c.path;
        EXPECT_EQ(parts.extension, c.parts.extension) << c.path;
    }
}

TEST(MakePath, JoinsWithOnePointAndASeparator) {
    EXPECT_EQ(MakePath({"C:", "\\Tools\\", "Kinoloom", "ini"}), "C:\\Tools\\Kinoloom.ini");
    // A point is added only when the extension brings none, and an empty extension gets none at
    // all.
    EXPECT_EQ(MakePath({"", "/opt/", "djpeg", ".exe"}), "/opt/djpeg.exe");
    EXPECT_EQ(MakePath({"", "/opt/", "djpeg", ""}), "/opt/djpeg");
    EXPECT_EQ(MakePath({"", "/opt", "djpeg", ""}), "/opt/djpeg");
}

TEST(ExecutablePathWithExtension, ReplacesTheExtensionByTheRule) {
    struct Case {
        const char* executable;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Tools\\Kinoloom.exe", "ini", "C:\\Tools\\Kinoloom.ini"},
        {"C:\\Tools\\my.tool.exe", "ini", "C:\\Tools\\my.tool.ini"},
        {"/opt/a.b.exe", "ini", "/opt/a.b.ini"},
        {"/opt/kinoloom", "ini", "/opt/kinoloom.ini"},
        {"/opt/kinoloom", ".ini", "/opt/kinoloom.ini"},
        {"/opt/kinoloom.exe", ".log", "/opt/kinoloom.log"},
        {"/dir.d/kinoloom", "log", "/dir.d/kinoloom.log"},
        {"C:\\mixed/folder\\x.exe", "ini", "C:\\mixed/folder\\x.ini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathWithExtension(c.executable, c.extension), c.expected) << c.executable;
    }
}

TEST(ExecutablePath, TheRunningProgramIsThisTest) {
    char expected[PATH_MAX];
    // readlink writes no closing zero, so one byte is held back for the one set below.
    const ssize_t length = ::readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(length, 0);
    expected[length] = '\0';
    ASSERT_LT(length, 260) << "the build folder's path is too long for this check";
    EXPECT_EQ(GetModuleFileName(), expected);
    // This holds while the test program's name has no point in it; otherwise ".ini" would replace
    // an extension instead of being added.
    EXPECT_EQ(ExecutablePathWithExtension("ini"), std::string(expected) + ".ini");
    EXPECT_STREQ(ExecutableSuffix, "");
}

} // namespace
