/*
 * Checks where the settings, log and report files go: beside the executable when its folder can be
 * written, otherwise into a kinoloom folder under the user's configuration or state folder.
 * PlaceProgramFile takes what it must know as PlacementFacts, so the table can vary it without
 * changing real folders or variables. The last test uses the real surroundings of the test
 * program.
 */
#include "settings/ProgramFilePlacement.h"
#include "settings/SettingsLocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

TEST(PlaceProgramFile, BesideTheExecutableOrInTheUsersFolders) {
    struct Case {
        const char* what;
        bool writable;
        const char* configHome;
        const char* stateHome;
        const char* home;
        const char* fileName;
        ProgramFileKind kind;
        const char* expected;
    };
    using K = ProgramFileKind;
    // The kind picks the base: Settings uses configHome, State uses stateHome. An empty or
    // relative value falls back to a folder under home. With home empty too, the file stays beside
    // the executable although that folder is read-only. The slash at the end of /x/state/ is not
    // doubled.
    const Case cases[] = {
        {"writable: beside", true, "/x/config", "/x/state", "/home/u", "kinoloom.ini", K::Settings,
         "/opt/kl/kinoloom.ini"},
        {"writable: log beside", true, "", "", "/home/u", "kinoloom.log", K::State,
         "/opt/kl/kinoloom.log"},
        {"read-only: settings under XDG_CONFIG_HOME", false, "/x/config", "/x/state", "/home/u",
         "kinoloom.ini", K::Settings, "/x/config/kinoloom/kinoloom.ini"},
        {"read-only: report under XDG_STATE_HOME", false, "/x/config", "/x/state/", "/home/u",
         "CrashInfo.txt", K::State, "/x/state/kinoloom/CrashInfo.txt"},
        {"read-only: default config home", false, "", "", "/home/u", "kinoloom.ini", K::Settings,
         "/home/u/.config/kinoloom/kinoloom.ini"},
        {"read-only: default state home", false, "", "", "/home/u", "kinoloom.log", K::State,
         "/home/u/.local/state/kinoloom/kinoloom.log"},
        {"read-only: relative XDG value ignored", false, "rel/config", "rel/state", "/home/u",
         "kinoloom.ini", K::Settings, "/home/u/.config/kinoloom/kinoloom.ini"},
        {"read-only: no home at all stays beside", false, "", "", "", "kinoloom.ini", K::Settings,
         "/opt/kl/kinoloom.ini"},
    };
    for (const Case& c : cases) {
        PlacementFacts facts;
        facts.folderWritable = c.writable;
        facts.configHome = c.configHome;
        facts.stateHome = c.stateHome;
        facts.home = c.home;
        EXPECT_EQ(PlaceProgramFile("/opt/kl/kinoloom", c.fileName, c.kind, facts), c.expected)
            << c.what;
    }
}

TEST(ExecutableFolder, IsTheDirectoryPart) {
    EXPECT_EQ(ExecutableFolder("/opt/kl/kinoloom"), "/opt/kl/");
    EXPECT_EQ(ExecutableFolder("C:\\Tools\\Kinoloom.exe"), "C:\\Tools\\");
    // A bare name gives "./" and not an empty text, so a file name can be appended directly.
    EXPECT_EQ(ExecutableFolder("kinoloom"), "./");
}

// The test program's own folder is the build folder, which can be written: the files lie
// beside it with its base name.
TEST(SettingsLocation, BesideAWritableExecutable) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // If the folder were read-only, the paths would move to the user's folders and the checks
    // below would fail for the wrong reason.
    ASSERT_EQ(::access(self.parent_path().c_str(), W_OK), 0);
    const std::string folder = self.parent_path().string() + "/";
    EXPECT_EQ(SettingsFilePath(), folder + self.filename().string() + ".ini");
    EXPECT_EQ(RunLogPath(), folder + self.filename().string() + ".log");
    // The report has a fixed name, unlike the two files above, which follow the executable's.
    EXPECT_EQ(SystemReportPath(), folder + "CrashInfo.txt");
}

} // namespace
